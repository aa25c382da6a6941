/*
 * Checks the language, folder and thread helpers against the running Windows system instead of
 * fakes. The language tests compare fixed identifiers and the user's own setting with locale
 * names, and the folder test looks at the real disk. The thread tests let the worker describe
 * itself from inside, and the calling thread compares the results after the join.
 */
#include "platform/win32/launch_thread.hpp"
#include "platform/win32/system_info.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessivo::win32 {
namespace {

TEST(Language, LocaleNamesWithNeutralNamesAllowed)
{
    // The neutral rows matter because Windows can also resolve a language to a specific locale,
    // which would turn "en" into "en-US".
    const std::vector<std::pair<LANGID, std::wstring>> cases = {
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), L"en-US"},
        {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), L"zh-CN"},
        {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), L"de-DE"},
        {MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), L"ja-JP"},
        // Neutral languages keep their neutral names.
        {MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL), L"en"},
        {MAKELANGID(LANG_GERMAN, SUBLANG_NEUTRAL), L"de"},
    };
    for (const auto& [language, name] : cases) EXPECT_EQ(locale_name(language), name) << language;
}

TEST(Language, TheUsersLanguageIsALocaleName)
{
    const std::wstring language = user_interface_language();
    EXPECT_EQ(language, locale_name(GetUserDefaultUILanguage()));
    EXPECT_FALSE(language.empty());
    EXPECT_EQ(language.find(L'_'), std::wstring::npos) << "locale names use hyphens";
}

TEST(Folders, LocalAppDataIsAnExistingAbsoluteFolder)
{
    const auto folder = local_app_data_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->is_absolute()) << folder->string();
    EXPECT_TRUE(std::filesystem::is_directory(*folder)) << folder->string();
}

// The thread's description, read the way debuggers do (the function is newer than the
// headers of mingw-w64).
std::wstring thread_description(HANDLE thread)
{
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time, so the test builds without the declaration. The step through void*
    // avoids the compiler's warning about casting between function types.
    const auto get_description = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (!get_description) return L"(no GetThreadDescription)";
    PWSTR text = nullptr;
    std::wstring description;
    if (SUCCEEDED(get_description(thread, &text)) && text) description = text;
    // The system allocates the text and the caller frees it. LocalFree accepts null, so the
    // failure path needs no check.
    LocalFree(text);
    return description;
}

TEST(SettingsThread, RunsOnItsOwnThreadWithAReservedStackAndAName)
{
    struct Case {
        std::size_t stack_bytes;
        std::string name;
    };
    for (const Case& test : std::vector<Case>{{std::size_t{8} << 20, "build-settings"}, {std::size_t{1} << 20, "x"}}) {
        DWORD worker = 0;
        ULONG_PTR low = 0;
        ULONG_PTR high = 0;
        std::wstring description;
        // The work writes to locals by reference, which is sound only because the call joins the
        // thread before it returns.
        const auto launched = launch_and_join_thread(test.stack_bytes, test.name, [&] {
            worker = GetCurrentThreadId();
            GetCurrentThreadStackLimits(&low, &high);
            description = thread_description(GetCurrentThread());
        });
        ASSERT_TRUE(launched.ok()) << launched.error().message;
        EXPECT_NE(worker, 0u) << "the work ran before the call returned";
        EXPECT_NE(worker, GetCurrentThreadId());
        // For the first case this is 8 << 20, or 8388608 bytes.
        EXPECT_EQ(high - low, test.stack_bytes) << "the whole reservation is the thread's stack";
        // Widens byte by byte, which is right only for ASCII names like these.
        EXPECT_EQ(description, std::wstring(test.name.begin(), test.name.end()));
    }
}

TEST(SettingsThread, AThreadThatCannotStartIsAnError)
{
    // More address space than a 64-bit process has to give.
    bool ran = false;
    // 2^62 bytes is far beyond the 2^47 of user address space on 64-bit Windows, so the
    // reservation must fail.
    const auto launched = launch_and_join_thread(std::size_t{1} << 62, "too-big", [&] { ran = true; });
    ASSERT_FALSE(launched.ok());
    EXPECT_FALSE(ran);
    EXPECT_NE(launched.error().message.find("os error"), std::string::npos) << launched.error().message;
}

}  // namespace
}  // namespace tessivo::win32
