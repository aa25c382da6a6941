#include "engine.hpp"

#include <algorithm>

namespace stand_in {
namespace {

constexpr UINT run_task_message = WM_APP + 1;
constexpr wchar_t task_window_class[] = L"tessivo.stand-in-engine.tasks";

std::filesystem::path own_folder()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&own_folder), &module);
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    return std::filesystem::path(path).parent_path();
}

}  // namespace

namespace {
// Never destroyed: the tally of objects left is written while the process ends, after
// static objects may already be gone.
Engine* the_engine = nullptr;
}  // namespace

Engine& Engine::get()
{
    if (!the_engine) the_engine = new Engine();
    return *the_engine;
}

Engine* Engine::started() { return the_engine; }

void Engine::note_pictures_address(std::wstring_view script)
{
    const auto start = script.find(L"\"/.pictures/");
    if (start == std::wstring_view::npos) return;
    const auto end = script.find(L'"', start + 1);
    if (end != std::wstring_view::npos) pictures_address = script.substr(start + 1, end - start - 1);
}

Engine::Engine() : folder_(own_folder())
{
    recording_ = CreateFileW((folder_ / L"stand-in-recording.jsonl").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    script_ = read_script(folder_ / L"stand-in-script.txt");

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Engine::task_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = task_window_class;
    RegisterClassExW(&window_class);
    task_window_ = CreateWindowExW(0, task_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   window_class.hInstance, nullptr);
}

void Engine::record(const Record& record)
{
    const std::string line = record.line();
    DWORD written = 0;
    WriteFile(recording_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

HRESULT Engine::result_for(const std::string& call)
{
    const auto found = script_.failures.find(call);
    if (found == script_.failures.end() || found->second.empty()) return S_OK;
    const HRESULT result = found->second.front();
    found->second.erase(found->second.begin());
    return result;
}

void Engine::post(std::function<void()> task)
{
    tasks_.push_back(std::move(task));
    PostMessageW(task_window_, run_task_message, 0, 0);
}

LRESULT CALLBACK Engine::task_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != run_task_message) return DefWindowProcW(window, message, wparam, lparam);
    get().run_next_task();
    return 0;
}

void Engine::run_next_task()
{
    if (tasks_.empty()) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
}

EventRegistrationToken Engine::add_handler(const std::string& event, IUnknown* handler)
{
    add_ref(handler);
    const EventRegistrationToken token{next_token_++};
    handlers_[event].emplace_back(token.value, handler);
    return token;
}

void Engine::remove_handler(const std::string& event, EventRegistrationToken token)
{
    auto& list = handlers_[event];
    const auto found = std::ranges::find(list, token.value, &std::pair<INT64, IUnknown*>::first);
    if (found == list.end()) return;
    release_ref(found->second);
    list.erase(found);
}

std::vector<IUnknown*> Engine::handlers(const std::string& event) const
{
    std::vector<IUnknown*> result;
    if (const auto found = handlers_.find(event); found != handlers_.end()) {
        for (const auto& [token, handler] : found->second) result.push_back(handler);
    }
    return result;
}

void Engine::release_all_handlers()
{
    auto all = std::move(handlers_);
    handlers_.clear();
    for (auto& [event, list] : all) {
        for (auto& [token, handler] : list) release_ref(handler);
    }
}

void Engine::untrack(ObjectHeader* header) { std::erase(alive_, header); }

void Engine::record_objects_left()
{
    std::string left = "[";
    for (const ObjectHeader* header : alive_) {
        if (left.size() > 1) left += ", ";
        left += "{\"kind\": " + Record::quoted(header->kind) + ", \"references\": " +
                std::to_string(header->references) + "}";
    }
    record(Record("process-end").raw("objects_left", left + "]"));
}

HRESULT called(const std::string& call, Record record)
{
    Engine& engine = Engine::get();
    const HRESULT result = engine.result_for(call);
    if (FAILED(result)) record.hresult("failed_with", result);
    engine.record(record);
    return result;
}

HRESULT hand_out(const std::wstring& text, LPWSTR* out)
{
    if (!out) return E_POINTER;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
    return S_OK;
}

std::wstring widen(const std::string& utf8)
{
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

// The bookkeeping every object shares.

void record_unexpected_call(void* object, std::size_t slot)
{
    Engine::get().record(Record("unexpected")
                             .text("object", static_cast<ObjectHeader*>(object)->kind)
                             .number("slot", static_cast<long long>(slot)));
}

HRESULT STDMETHODCALLTYPE query_interface(void* object, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    auto* header = static_cast<ObjectHeader*>(object);
    if (IsEqualIID(iid, IID_IUnknown) ||
        std::ranges::any_of(header->answers, [&](const IID* answer) { return IsEqualIID(iid, *answer); })) {
        *out = object;
        ++header->references;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE add_reference(void* object) { return ++static_cast<ObjectHeader*>(object)->references; }

ULONG STDMETHODCALLTYPE release(void* object)
{
    auto* header = static_cast<ObjectHeader*>(object);
    const ULONG left = --header->references;
    if (left == 0) {
        Engine::get().untrack(header);
        header->destroy(header);
    }
    return left;
}

void track(ObjectHeader* header) { Engine::get().track(header); }

}  // namespace stand_in

// The loader's entry point, under its name: the program finds this DLL as it would find
// the real loader, beside itself.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    using namespace stand_in;
    Engine& engine = Engine::get();

    Record call("CreateCoreWebView2EnvironmentWithOptions");
    call.text("browser_folder", browser_folder).text("user_data_folder", user_data_folder);
    call.number("thread", GetCurrentThreadId());
    if (options) {
        LPWSTR arguments = nullptr;
        LPWSTR language = nullptr;
        LPWSTR version = nullptr;
        options->lpVtbl->get_AdditionalBrowserArguments(options, &arguments);
        options->lpVtbl->get_Language(options, &language);
        options->lpVtbl->get_TargetCompatibleBrowserVersion(options, &version);
        call.text("browser_arguments", arguments).text("language", language).text("target_version", version);
        CoTaskMemFree(arguments);
        CoTaskMemFree(language);
        CoTaskMemFree(version);
    }
    // The loader's own overrides, as the process has them when the engine starts.
    std::string overrides = "{";
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            const std::string text = Record::utf8(entry);
            if (!text.starts_with("WEBVIEW2_")) continue;
            const auto equals = text.find('=');
            if (overrides.size() > 1) overrides += ", ";
            overrides += Record::quoted(text.substr(0, equals)) + ": " + Record::quoted(text.substr(equals + 1));
        }
        FreeEnvironmentStringsW(block);
    }
    call.raw("webview2_variables", overrides + "}");
    const HRESULT result = called("CreateCoreWebView2EnvironmentWithOptions", call);
    if (FAILED(result)) return result;
    if (!handler) return E_POINTER;

    // The reply comes later, through the message loop, as the documentation says. The
    // environment is lent to the handler, which takes its own reference to keep it (as
    // COM's rules for in-parameters say; how long the real engine holds one is a guess).
    add_ref(handler);
    engine.post([handler] {
        const HRESULT completed = called("environment-completed");
        ICoreWebView2Environment* environment = SUCCEEDED(completed) ? make_environment() : nullptr;
        const HRESULT returned = handler->lpVtbl->Invoke(handler, completed, environment);
        Engine::get().record(Record("environment-handler-returned").hresult("result", returned));
        if (environment) release_ref(environment);  // the host keeps its own reference
        release_ref(handler);
    });
    return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_DETACH) {
        if (auto* engine = stand_in::Engine::started()) engine->record_objects_left();
    }
    return TRUE;
}
