#pragma once

// The host's own drop target for the web view's windows. It takes up drags that carry
// files, offers to copy them and reports what happens; a drop opens nothing.

#include "platform/win32/webview2_sdk.hpp"

#include <oleidl.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace tessivo::win32 {

struct DragEvent {
    enum class Kind { enter, over, leave, drop };
    Kind kind;
    std::vector<std::wstring> paths;  // the dragged files
    POINT position;                   // in the client coordinates of the window
};
using DragListener = std::function<void(const DragEvent&)>;

// The files a drag carries in the shell's drop format; empty for a drag without files.
std::vector<std::wstring> dragged_files(IDataObject* data);

class FileDropTarget final : public IDropTarget {
public:
    // `window` gives the client coordinates; `listener` may be empty.
    FileDropTarget(HWND window, DragListener listener);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

private:
    ~FileDropTarget() = default;
    void report(DragEvent::Kind kind, POINTL point);

    HWND window_;
    DragListener listener_;
    std::vector<std::wstring> paths_;  // of the drag in progress; empty when it carries no files
    std::atomic<ULONG> references_{1};
};

// Puts `target` in place of the drop target of every child window of `container`. A
// child window without a drop target of its own is left alone. Returns the windows
// whose drop target was replaced.
std::vector<HWND> replace_child_drop_targets(HWND container, IDropTarget* target);

}  // namespace tessivo::win32
