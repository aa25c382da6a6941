#include "platform/win32/environment_options.hpp"

namespace tessivo::win32 {
namespace {

HRESULT store(LPCWSTR value, std::wstring& field)
{
    field = value ? value : L"";
    return S_OK;
}

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> EnvironmentOptions::create(std::wstring browser_arguments,
                                                                   std::wstring language,
                                                                   std::wstring target_runtime_version)
{
    auto* options = new EnvironmentOptions();
    options->browser_arguments_ = std::move(browser_arguments);
    options->language_ = std::move(language);
    options->target_runtime_version_ = std::move(target_runtime_version);
    return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(options);
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::QueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ICoreWebView2EnvironmentOptions) {
        *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        AddRef();
        return S_OK;
    }
    // Later option sets are left out, so the engine keeps its defaults for them.
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE EnvironmentOptions::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE EnvironmentOptions::Release()
{
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value)
{
    return copy_to_co_task_memory(browser_arguments_, value);
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value)
{
    return store(value, browser_arguments_);
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_Language(LPWSTR* value)
{
    return copy_to_co_task_memory(language_, value);
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_Language(LPCWSTR value) { return store(value, language_); }

HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value)
{
    return copy_to_co_task_memory(target_runtime_version_, value);
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value)
{
    return store(value, target_runtime_version_);
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow)
{
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow)
{
    single_sign_on_ = allow;
    return S_OK;
}

}  // namespace tessivo::win32
