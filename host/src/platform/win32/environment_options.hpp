#pragma once

// The options the WebView2 engine starts with: browser arguments, language and the
// oldest runtime that will do.

#include "platform/win32/com.hpp"

#include <atomic>
#include <string>

namespace tessivo::win32 {

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
public:
    static ComPtr<ICoreWebView2EnvironmentOptions> create(std::wstring browser_arguments, std::wstring language,
                                                          std::wstring target_runtime_version);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

private:
    EnvironmentOptions() = default;
    ~EnvironmentOptions() = default;

    std::wstring browser_arguments_;
    std::wstring language_;
    std::wstring target_runtime_version_;
    BOOL single_sign_on_ = FALSE;
    std::atomic<ULONG> references_{1};
};

}  // namespace tessivo::win32
