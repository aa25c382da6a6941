#include "platform/win32/drop_target.hpp"

#include <shellapi.h>

#include <utility>

namespace tessivo::win32 {

std::vector<std::wstring> dragged_files(IDataObject* data)
{
    std::vector<std::wstring> paths;
    if (!data) return paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return paths;

    if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(length, L'\0');
            DragQueryFileW(drop, i, path.data(), length + 1);
            paths.push_back(std::move(path));
        }
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return paths;
}

ComPtr<IDropTarget> registered_drop_target(HWND window)
{
    // No OLE function hands out a window's target, but RegisterDragDrop keeps it in this
    // window property: not in Microsoft's reference, yet what Windows' ole32 and Wine's
    // both do. The pointer means something only in this process.
    DWORD process = 0;
    if (!GetWindowThreadProcessId(window, &process) || process != GetCurrentProcessId()) return {};
    return ComPtr<IDropTarget>(static_cast<IDropTarget*>(GetPropW(window, L"OleDropTargetInterface")));
}

FileDropTarget::FileDropTarget(HWND window, ComPtr<IDropTarget> next, DragListener listener)
    : window_(window), next_(std::move(next)), listener_(std::move(listener))
{
}

HRESULT STDMETHODCALLTYPE FileDropTarget::QueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDropTarget) {
        *out = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FileDropTarget::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE FileDropTarget::Release()
{
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect)
{
    if (!effect) return E_INVALIDARG;
    paths_ = dragged_files(data);
    if (!paths_.empty()) {
        drag_ = Drag::files;
        *effect = DROPEFFECT_COPY;
        report(DragEvent::Kind::enter, point);
        return S_OK;
    }
    if (!next_) {
        drag_ = Drag::none;
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    // The engine's own answer, whatever it is, goes back to the drag's source.
    drag_ = Drag::passed_on;
    return next_->DragEnter(data, keys, point, effect);
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragOver(DWORD keys, POINTL point, DWORD* effect)
{
    if (!effect) return E_INVALIDARG;
    switch (drag_) {
        case Drag::files:
            *effect = DROPEFFECT_COPY;
            report(DragEvent::Kind::over, point);
            return S_OK;
        case Drag::passed_on: return next_->DragOver(keys, point, effect);
        case Drag::none: break;
    }
    *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragLeave()
{
    const Drag drag = std::exchange(drag_, Drag::none);
    HRESULT result = S_OK;
    if (drag == Drag::files) report(DragEvent::Kind::leave, POINTL{0, 0});
    if (drag == Drag::passed_on) result = next_->DragLeave();
    end_drag();
    return result;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect)
{
    if (!effect) return E_INVALIDARG;
    const Drag drag = std::exchange(drag_, Drag::none);
    paths_ = dragged_files(data);
    if (!paths_.empty()) {
        // Files never reach the engine, even when its drag began without them: it is
        // told the drag has left.
        if (drag == Drag::passed_on) next_->DragLeave();
        *effect = DROPEFFECT_COPY;
        // The files go no further than this report: nothing is opened or inserted.
        report(DragEvent::Kind::drop, point);
        end_drag();
        return S_OK;
    }
    end_drag();
    if (drag == Drag::passed_on) return next_->Drop(data, keys, point, effect);
    *effect = DROPEFFECT_NONE;
    return S_OK;
}

void FileDropTarget::report(DragEvent::Kind kind, POINTL point)
{
    if (!listener_) return;
    POINT position{point.x, point.y};
    if (kind != DragEvent::Kind::leave) ScreenToClient(window_, &position);
    listener_(DragEvent{kind, paths_, position});
}

void FileDropTarget::end_drag()
{
    drag_ = Drag::none;
    paths_.clear();
}

namespace {

BOOL CALLBACK collect_child(HWND child, LPARAM data)
{
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
    return TRUE;
}

}  // namespace

DropTakeover::DropTakeover(HWND container, const DragListener& listener)
{
    std::vector<HWND> children;
    EnumChildWindows(container, collect_child, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
        // Read before revoking, which lets go of the window's reference to it.
        ComPtr<IDropTarget> own = registered_drop_target(child);
        // A window without a drop target of its own is left alone.
        if (FAILED(RevokeDragDrop(child))) continue;
        auto host = ComPtr<IDropTarget>::adopt(new FileDropTarget(container, own, listener));
        if (FAILED(RegisterDragDrop(child, host.Get()))) {
            if (own) RegisterDragDrop(child, own.Get());
            continue;
        }
        taken_.push_back(Taken{child, std::move(own), std::move(host)});
    }
}

DropTakeover::DropTakeover(DropTakeover&& other) noexcept : taken_(std::exchange(other.taken_, {})) {}

DropTakeover& DropTakeover::operator=(DropTakeover&& other) noexcept
{
    if (this != &other) {
        give_back();
        taken_ = std::exchange(other.taken_, {});
    }
    return *this;
}

std::vector<HWND> DropTakeover::windows() const
{
    std::vector<HWND> windows;
    for (const Taken& taken : taken_) windows.push_back(taken.window);
    return windows;
}

void DropTakeover::give_back()
{
    for (const Taken& taken : std::exchange(taken_, {})) {
        if (!IsWindow(taken.window)) continue;
        // A target someone put there since is not the host's to take off.
        const ComPtr<IDropTarget> now = registered_drop_target(taken.window);
        if (now && now.Get() != taken.host.Get()) continue;
        RevokeDragDrop(taken.window);
        if (taken.own) RegisterDragDrop(taken.window, taken.own.Get());
    }
}

}  // namespace tessivo::win32
