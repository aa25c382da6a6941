#include "platform/win32/com.hpp"
#include "platform/win32/environment_options.hpp"
#include "platform/win32/page_rules.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessivo::win32 {
namespace {

TEST(Text, Utf8AndUtf16RoundTrip)
{
    const std::vector<std::pair<std::string_view, std::wstring_view>> cases = {
        {"", L""},
        {"tessivo", L"tessivo"},
        {"\xe9\xab\x98\xe7\xba\xa7 Markdown \xe7\xbc\x96\xe8\xbe\x91\xe5\x99\xa8",
         L"\u9ad8\u7ea7 Markdown \u7f16\u8f91\u5668"},
        {"\xf0\x9f\x93\x9d", L"\xd83d\xdcdd"},  // outside the basic plane: a surrogate pair
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(widen(utf8), utf16) << utf8;
        EXPECT_EQ(narrow(utf16), utf8) << utf8;
    }
}

TEST(Text, HresultTextNamesTheCode)
{
    const std::string text = hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(text.find("(0x80070002)"), std::string::npos) << text;
    EXPECT_GT(text.size(), std::string("(0x80070002)").size()) << "the system's own text comes first: " << text;
    EXPECT_NE(text.back(), '\n');
}

TEST(Handlers, InvokeCallsTheFunctionAndReleaseFreesIt)
{
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    HRESULT seen = S_OK;
    ICoreWebView2Environment* seen_environment = reinterpret_cast<ICoreWebView2Environment*>(1);
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [&seen, &seen_environment, alive](HRESULT result, ICoreWebView2Environment* environment) {
            seen = result;
            seen_environment = environment;
            return E_ABORT;
        });
    alive.reset();

    EXPECT_EQ(handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr), E_ABORT);
    EXPECT_EQ(seen, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(seen_environment, nullptr);

    ComPtr<IUnknown> unknown;
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    auto same = query<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        handler.Get(), IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
    EXPECT_EQ(same.Get(), handler.Get());
    EXPECT_FALSE((query<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        handler.Get(), IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)));

    unknown.Reset();
    same.Reset();
    EXPECT_FALSE(watch.expired());
    handler.Reset();
    EXPECT_TRUE(watch.expired()) << "the last Release frees the handler and what it holds";
}

std::wstring read(HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*),
                  ICoreWebView2EnvironmentOptions* options)
{
    CoTaskString value;
    EXPECT_EQ((options->*getter)(value.put()), S_OK);
    return std::wstring(value.view());
}

TEST(EnvironmentOptionsObject, HandsTheEngineItsStartValues)
{
    const auto options = EnvironmentOptions::create(widen(browser_arguments), L"zh-CN", L"134.0.3124.44");
    EXPECT_EQ(read(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments, options.Get()),
              widen(browser_arguments));
    EXPECT_EQ(read(&ICoreWebView2EnvironmentOptions::get_Language, options.Get()), L"zh-CN");
    EXPECT_EQ(read(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion, options.Get()),
              L"134.0.3124.44");
    BOOL single_sign_on = TRUE;
    EXPECT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on), S_OK);
    EXPECT_FALSE(single_sign_on);

    EXPECT_EQ(options->put_Language(L"en-US"), S_OK);
    EXPECT_EQ(read(&ICoreWebView2EnvironmentOptions::get_Language, options.Get()), L"en-US");
    EXPECT_EQ(options->put_Language(nullptr), S_OK);
    EXPECT_EQ(read(&ICoreWebView2EnvironmentOptions::get_Language, options.Get()), L"");
    EXPECT_EQ(options->get_Language(nullptr), E_POINTER);
}

TEST(EnvironmentOptionsObject, OffersOnlyTheFirstOptionSet)
{
    const auto options = EnvironmentOptions::create({}, {}, {});
    EXPECT_TRUE((query<ICoreWebView2EnvironmentOptions>(options.Get(), IID_ICoreWebView2EnvironmentOptions)));
    EXPECT_TRUE((query<IUnknown>(options.Get(), IID_IUnknown)));
    // Later sets (exclusive data folder access, custom schemes, ...) keep the engine's defaults.
    EXPECT_FALSE((query<ICoreWebView2EnvironmentOptions2>(options.Get(), IID_ICoreWebView2EnvironmentOptions2)));
    EXPECT_FALSE((query<ICoreWebView2EnvironmentOptions4>(options.Get(), IID_ICoreWebView2EnvironmentOptions4)));
}

}  // namespace
}  // namespace tessivo::win32
