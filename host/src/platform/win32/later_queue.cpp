#include "platform/win32/later_queue.hpp"

namespace tessivo::win32 {
namespace {

constexpr UINT run_next_message = WM_APP + 1;
constexpr wchar_t class_name[] = L"tessivo.later-queue";

void register_class_once(HINSTANCE instance)
{
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    if (GetClassInfoExW(instance, class_name, &window_class)) return;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name;
    RegisterClassExW(&window_class);
}

}  // namespace

LaterQueue::LaterQueue()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    register_class_once(instance);
    window_ = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window_) return;
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LaterQueue::window_procedure));
}

LaterQueue::~LaterQueue()
{
    if (window_) DestroyWindow(window_);
}

bool LaterQueue::post(std::function<void()> work)
{
    if (!window_) return false;
    // One wake-up for each piece of work, posted while the work is queued: a failed post
    // takes back exactly its own piece.
    const std::scoped_lock lock(mutex_);
    work_.push_back(std::move(work));
    if (PostMessageW(window_, run_next_message, 0, 0)) return true;
    work_.pop_back();
    return false;
}

LRESULT CALLBACK LaterQueue::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != run_next_message) return DefWindowProcW(window, message, wparam, lparam);
    if (auto* self = reinterpret_cast<LaterQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->run_next();
    return 0;
}

void LaterQueue::run_next()
{
    std::function<void()> work;
    {
        const std::scoped_lock lock(mutex_);
        if (work_.empty()) return;
        work = std::move(work_.front());
        work_.pop_front();
    }
    // Unlocked: the work may post more.
    work();
}

}  // namespace tessivo::win32
