#include "platform/win32/launch_thread.hpp"

#include "platform/win32/com.hpp"

namespace tessivo::win32 {
namespace {

struct ThreadStart {
    std::function<void()> work;
};

DWORD WINAPI thread_main(LPVOID argument)
{
    static_cast<ThreadStart*>(argument)->work();
    return 0;
}

// SetThreadDescription exists from Windows 10 1607 on; older systems keep no name.
void describe_thread(HANDLE thread, const std::string& name)
{
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto* set_description =
        kernel
            ? reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
            : nullptr;
    if (set_description) set_description(thread, widen(name).c_str());
}

Error system_error(DWORD code)
{
    const std::string message = system_message(code);
    return Error{(message.empty() ? "error" : message) + " (os error " + std::to_string(code) + ")"};
}

}  // namespace

Result<void> launch_and_join_thread(std::size_t stack_bytes, const std::string& name, std::function<void()> work)
{
    ThreadStart start{std::move(work)};
    HANDLE thread = CreateThread(nullptr, stack_bytes, thread_main, &start,
                                 CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return system_error(GetLastError());
    describe_thread(thread, name);
    if (ResumeThread(thread) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        TerminateThread(thread, 1);
        CloseHandle(thread);
        return system_error(error);
    }
    const DWORD waited = WaitForSingleObject(thread, INFINITE);
    const DWORD error = waited == WAIT_OBJECT_0 ? ERROR_SUCCESS : GetLastError();
    CloseHandle(thread);
    if (error != ERROR_SUCCESS) return system_error(error);
    return {};
}

}  // namespace tessivo::win32
