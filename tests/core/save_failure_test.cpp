#include "core/save_failure.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

using namespace tessivo;

TEST(SaveFailure, ReasonsInTheUsersWords)
{
    const std::vector<std::pair<std::error_code, std::string>> cases = {
        {std::make_error_code(std::errc::read_only_file_system), "文件夹所在的磁盘是只读的"},
        {std::make_error_code(std::errc::permission_denied), "没有在此文件夹中创建文件的权限"},
        {std::make_error_code(std::errc::no_space_on_device), "磁盘空间不足"},
        {std::make_error_code(std::errc::file_exists), "同名的文件太多"},
    };
    for (const auto& [error, words] : cases) EXPECT_EQ(save_error_reason(error), words) << error.message();
    // Anything else keeps the system's own words.
    const std::error_code other = std::make_error_code(std::errc::device_or_resource_busy);
    EXPECT_EQ(save_error_reason(other), "系统错误（" + other.message() + "）");
}

TEST(SaveFailure, TheMessageNamesEveryFolderAndItsReason)
{
    const std::vector<SaveAttempt> attempts = {{"/media/ro/Downloads", "文件夹所在的磁盘是只读的"},
                                               {"/home/u", "磁盘空间不足"}};
    const SaveFailureMessage message = save_failure_message("markdown-2026-12-16.md", attempts);
    EXPECT_EQ(message.title, "保存失败");
    EXPECT_EQ(message.heading, "“markdown-2026-12-16.md”没有保存。");
    EXPECT_NE(message.details.find("无法写入文件夹 /media/ro/Downloads：文件夹所在的磁盘是只读的。\n"), std::string::npos)
        << message.details;
    EXPECT_NE(message.details.find("无法写入文件夹 /home/u：磁盘空间不足。\n"), std::string::npos) << message.details;
    EXPECT_NE(message.details.find("编辑器中的文本没有改变"), std::string::npos);

    EXPECT_EQ(save_failure_status(attempts), "保存失败: 无法写入 /home/u");
    EXPECT_EQ(save_failure_log_line("a.md", attempts),
              "tessivo: a.md was not saved: /media/ro/Downloads: 文件夹所在的磁盘是只读的; /home/u: 磁盘空间不足");

    // No folder known at all.
    EXPECT_NE(save_failure_message("a.md", {}).details.find("没有可以保存文件的下载文件夹"), std::string::npos);
    EXPECT_EQ(save_failure_status({}), "保存失败: 没有可用的下载文件夹");
}

TEST(SaveFailure, TheStatusScriptQuotesAnyText)
{
    EXPECT_EQ(show_status_script("保存失败: 无法写入 /x"),
              "if (typeof tessivo === 'object') tessivo.showStatus(\"保存失败: 无法写入 /x\");");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\nnext\t", "\"line\\u000anext\\u0009\""},
        {"</script>", "\"</script>\""},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "\"a\\u2028b\\u2029\""},
        {"\xE2\x80\x94", "\"\xE2\x80\x94\""},  // an em dash, untouched
    };
    for (const auto& [text, literal] : cases) {
        EXPECT_EQ(show_status_script(text), "if (typeof tessivo === 'object') tessivo.showStatus(" + literal + ");") << text;
    }
}
