#include "platform/win32/drop_target.hpp"

#include <shellapi.h>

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

FileDropTarget::FileDropTarget(HWND window, DragListener listener) : window_(window), listener_(std::move(listener)) {}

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

HRESULT STDMETHODCALLTYPE FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect)
{
    if (!effect) return E_INVALIDARG;
    paths_ = dragged_files(data);
    *effect = paths_.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    if (!paths_.empty()) report(DragEvent::Kind::enter, point);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragOver(DWORD, POINTL point, DWORD* effect)
{
    if (!effect) return E_INVALIDARG;
    *effect = paths_.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    if (!paths_.empty()) report(DragEvent::Kind::over, point);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragLeave()
{
    if (!paths_.empty()) report(DragEvent::Kind::leave, POINTL{0, 0});
    paths_.clear();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect)
{
    if (!effect) return E_INVALIDARG;
    paths_ = dragged_files(data);
    *effect = paths_.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    // The files go no further than this report: nothing is opened or inserted.
    if (!paths_.empty()) report(DragEvent::Kind::drop, point);
    paths_.clear();
    return S_OK;
}

void FileDropTarget::report(DragEvent::Kind kind, POINTL point)
{
    if (!listener_) return;
    POINT position{point.x, point.y};
    if (kind != DragEvent::Kind::leave) ScreenToClient(window_, &position);
    listener_(DragEvent{kind, paths_, position});
}

namespace {

struct Replacement {
    IDropTarget* target;
    std::vector<HWND> replaced;
};

BOOL CALLBACK replace_one(HWND child, LPARAM data)
{
    auto* replacement = reinterpret_cast<Replacement*>(data);
    if (SUCCEEDED(RevokeDragDrop(child)) && SUCCEEDED(RegisterDragDrop(child, replacement->target))) {
        replacement->replaced.push_back(child);
    }
    return TRUE;
}

}  // namespace

std::vector<HWND> replace_child_drop_targets(HWND container, IDropTarget* target)
{
    Replacement replacement{target, {}};
    EnumChildWindows(container, replace_one, reinterpret_cast<LPARAM>(&replacement));
    return replacement.replaced;
}

}  // namespace tessivo::win32
