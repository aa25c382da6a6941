#pragma once

// The host's own drop targets for the web view's windows. A drag that carries files is
// the host's: it offers to copy them, reports what happens, and the engine sees none of
// it; a drop opens nothing. Every other drag (text moved within the editor, say) goes on
// to the engine's own target of that window, call for call.

#include "platform/win32/com.hpp"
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

// The drop target RegisterDragDrop put on `window`, with a reference of its own; empty
// when the window has none or belongs to another process.
ComPtr<IDropTarget> registered_drop_target(HWND window);

class FileDropTarget final : public IDropTarget {
public:
    // `window` gives the client coordinates of the reports. Drags without files go to
    // `next`, unchanged; without one they are refused. `listener` may be empty.
    FileDropTarget(HWND window, ComPtr<IDropTarget> next, DragListener listener);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

private:
    // Whose the drag in progress is.
    enum class Drag { none, files, passed_on };

    ~FileDropTarget() = default;
    void report(DragEvent::Kind kind, POINTL point);
    void end_drag();

    HWND window_;
    ComPtr<IDropTarget> next_;
    DragListener listener_;
    Drag drag_ = Drag::none;
    std::vector<std::wstring> paths_;  // of the drag in progress, when it carries files
    std::atomic<ULONG> references_{1};
};

// The drop targets of a window's children while the host has taken them over: each
// child window with a drop target of its own gets a FileDropTarget in its place, which
// passes the drags without files on to the one it replaced. Each window gets its own
// target back when this goes (or on give_back).
class DropTakeover {
public:
    DropTakeover() = default;
    // Takes over the children of `container`, whose client coordinates the reports use.
    DropTakeover(HWND container, const DragListener& listener);
    DropTakeover(DropTakeover&& other) noexcept;
    DropTakeover& operator=(DropTakeover&& other) noexcept;
    DropTakeover(const DropTakeover&) = delete;
    DropTakeover& operator=(const DropTakeover&) = delete;
    ~DropTakeover() { give_back(); }

    // The windows that carry the host's target now.
    [[nodiscard]] std::vector<HWND> windows() const;
    // Puts each window's own target back, where the window is still there, and lets go
    // of every target held.
    void give_back();

private:
    struct Taken {
        HWND window;
        ComPtr<IDropTarget> own;   // the window's target before; may be empty
        ComPtr<IDropTarget> host;  // the host's target in its place
    };
    std::vector<Taken> taken_;
};

}  // namespace tessivo::win32
