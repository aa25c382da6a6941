// Dragging and dropping on the engine's window: the engine's own drop target, which
// records what reaches it and answers as the engine would, and the test's drags, played
// the way OLE plays them on whatever target the window has registered.

#include "engine.hpp"

#include <shlobj.h>

#include <cstring>

namespace stand_in {
namespace {

// Where RegisterDragDrop keeps a window's target; OLE finds it there during a drag.
constexpr wchar_t drop_target_property[] = L"OleDropTargetInterface";

// The data a drag carries: a file list in the shell's drop format, text, or both.
struct DragData {
    bool files = false;
    bool text = false;
};

// No document: a drop of it opens nothing. A step may name another file.
constexpr wchar_t usual_dragged_file[] = L"C:\\notes\\dragged.pdf";
std::wstring dragged_file = usual_dragged_file;
constexpr wchar_t dragged_text[] = L"dragged words";

HGLOBAL file_list()
{
    const std::size_t characters = dragged_file.size() + 2;  // the name's end and the list's
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(drop + 1, dragged_file.c_str(), (characters - 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    return memory;
}

HGLOBAL text_copy()
{
    const std::size_t bytes = (std::wcslen(dragged_text) + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    std::memcpy(GlobalLock(memory), dragged_text, bytes);
    GlobalUnlock(memory);
    return memory;
}

bool offers(const DragData& data, const FORMATETC* format)
{
    if (!format || !(format->tymed & TYMED_HGLOBAL)) return false;
    return (format->cfFormat == CF_HDROP && data.files) || (format->cfFormat == CF_UNICODETEXT && data.text);
}

const IDataObjectVtbl* data_vtable()
{
    static const IDataObjectVtbl vtable = [] {
        auto v = make_vtable<IDataObjectVtbl>();
        v.QueryGetData = [](IDataObject* self, FORMATETC* format) -> HRESULT {
            return offers(state_of<DragData>(self), format) ? S_OK : DV_E_FORMATETC;
        };
        v.GetData = [](IDataObject* self, FORMATETC* format, STGMEDIUM* medium) -> HRESULT {
            if (!medium) return E_POINTER;
            if (!offers(state_of<DragData>(self), format)) return DV_E_FORMATETC;
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = format->cfFormat == CF_HDROP ? file_list() : text_copy();
            medium->pUnkForRelease = nullptr;
            return S_OK;
        };
        return v;
    }();
    return &vtable;
}

bool has_format(IDataObject* data, CLIPFORMAT format)
{
    FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return data && data->lpVtbl->QueryGetData(data, &wanted) == S_OK;
}

// The engine's own drop target: what reaches it is recorded, with the engine's answer.
struct TargetState {
    bool from_page = false;  // the drag in progress is the page's own
};

// What the engine answers. A drag the page started (a selection moved within the
// editor) moves the text, or copies it while Ctrl is held. One from outside the web view
// is taken only while AllowExternalDrop is true, its default; ICoreWebView2Controller4:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller4
// When it is false the engine's drop handling fails the drag with E_FAIL, as
// ICoreWebView2CompositionController3::DragEnter says of the same property:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2compositioncontroller3
HRESULT answer(const TargetState& state, DWORD keys, DWORD* effect)
{
    const WebViewState* view = Engine::get().view.get();
    if (!state.from_page && !(view && view->allow_external_drop)) {
        *effect = DROPEFFECT_NONE;
        return E_FAIL;
    }
    const DWORD wanted = !state.from_page || (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    *effect &= wanted;
    return S_OK;
}

Record reached(const char* method, DWORD keys, POINTL point, DWORD offered)
{
    return Record(std::string("EngineDropTarget.") + method)
        .number("keys", keys)
        .number("x", point.x)
        .number("y", point.y)
        .number("offered", offered);
}

HRESULT answered(Record record, const TargetState& state, DWORD keys, DWORD* effect)
{
    if (!effect) return E_INVALIDARG;
    const HRESULT result = answer(state, keys, effect);
    Engine::get().record(record.flag("from_page", state.from_page).number("effect", *effect).hresult("result", result));
    return result;
}

const IDropTargetVtbl* drop_target_vtable()
{
    static const IDropTargetVtbl vtable = [] {
        auto v = make_vtable<IDropTargetVtbl>();
        v.DragEnter = [](IDropTarget* self, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) -> HRESULT {
            auto& state = state_of<TargetState>(self);
            const WebViewState* view = Engine::get().view.get();
            state.from_page = view && data && data == view->page_drag;
            Record record = reached("DragEnter", keys, point, effect ? *effect : 0);
            record.flag("files", has_format(data, CF_HDROP)).flag("text", has_format(data, CF_UNICODETEXT));
            return answered(std::move(record), state, keys, effect);
        };
        v.DragOver = [](IDropTarget* self, DWORD keys, POINTL point, DWORD* effect) -> HRESULT {
            return answered(reached("DragOver", keys, point, effect ? *effect : 0), state_of<TargetState>(self), keys,
                            effect);
        };
        v.DragLeave = [](IDropTarget* self) -> HRESULT {
            state_of<TargetState>(self) = {};
            Engine::get().record(Record("EngineDropTarget.DragLeave"));
            return S_OK;
        };
        v.Drop = [](IDropTarget* self, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) -> HRESULT {
            auto& state = state_of<TargetState>(self);
            Record record = reached("Drop", keys, point, effect ? *effect : 0);
            record.flag("files", has_format(data, CF_HDROP)).flag("text", has_format(data, CF_UNICODETEXT));
            const HRESULT result = answered(std::move(record), state, keys, effect);
            state = {};
            return result;
        };
        return v;
    }();
    return &vtable;
}

// One call of a drag as OLE makes it on the target under the pointer, and the answer the
// drag's source gets.
void record_answer(const char* method, DWORD keys, POINTL point, DWORD offered, DWORD effect, HRESULT result)
{
    Engine::get().record(Record("drag-answer")
                             .text("method", method)
                             .number("keys", keys)
                             .number("x", point.x)
                             .number("y", point.y)
                             .number("offered", offered)
                             .number("effect", effect)
                             .hresult("result", result));
}

}  // namespace

IDropTarget* make_drop_target(const std::string& kind)
{
    return as<IDropTarget>(make_object(drop_target_vtable(), kind, {&IID_IDropTarget}, TargetState{}));
}

void play_drag(const std::string& from, const std::string& carries, const std::string& ends, const std::wstring& file)
{
    dragged_file = file.empty() ? usual_dragged_file : file;
    Engine& engine = Engine::get();
    Record summary("drag");
    summary.text("from", from).text("carries", carries).text("ends", ends);
    IDropTarget* target = engine.view ? static_cast<IDropTarget*>(GetPropW(engine.view->child, drop_target_property))
                                      : nullptr;
    if (!target) return engine.record(summary.flag("no_target", true));

    const DragData carried{.files = carries.find("files") != std::string::npos,
                           .text = carries.find("text") != std::string::npos};
    auto* data = as<IDataObject>(make_object(data_vtable(), "DragData", {&IID_IDataObject}, carried));
    const bool from_page = from == "page";
    // The page's own drags offer to move their text; other programs' to copy, move or link.
    const DWORD offered = from_page ? DROPEFFECT_COPY | DROPEFFECT_MOVE
                                    : DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    if (from_page) engine.view->page_drag = data;

    RECT place{};
    GetWindowRect(engine.view->child, &place);
    const POINTL enter{place.left + 10, place.top + 10};
    const POINTL over{place.left + 20, place.top + 15};
    const POINTL end{place.left + 30, place.top + 20};

    add_ref(target);
    DWORD effect = offered;
    HRESULT result = target->lpVtbl->DragEnter(target, data, MK_LBUTTON, enter, &effect);
    record_answer("DragEnter", MK_LBUTTON, enter, offered, effect, result);
    effect = offered;
    result = target->lpVtbl->DragOver(target, MK_LBUTTON | MK_CONTROL, over, &effect);
    record_answer("DragOver", MK_LBUTTON | MK_CONTROL, over, offered, effect, result);
    if (ends == "drop") {
        // The button is up by the drop; no key held.
        effect = offered;
        result = target->lpVtbl->Drop(target, data, 0, end, &effect);
        record_answer("Drop", 0, end, offered, effect, result);
    } else {
        result = target->lpVtbl->DragLeave(target);
        record_answer("DragLeave", 0, POINTL{0, 0}, 0, 0, result);
    }
    release_ref(target);

    if (engine.view) engine.view->page_drag = nullptr;
    release_ref(data);
    engine.record(summary);
}

}  // namespace stand_in
