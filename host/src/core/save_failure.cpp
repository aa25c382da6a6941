#include "save_failure.hpp"

#include "core/path_utf8.hpp"
#include "core/page_calls.hpp"

#include <utility>

namespace tessivo {

std::string save_error_reason(const std::error_code& error)
{
    const std::pair<std::errc, const char*> known[] = {
        {std::errc::read_only_file_system, "文件夹所在的磁盘是只读的"},
        {std::errc::permission_denied, "没有在此文件夹中创建文件的权限"},
        {std::errc::operation_not_permitted, "没有在此文件夹中创建文件的权限"},
        {std::errc::no_space_on_device, "磁盘空间不足"},
        {std::errc::file_exists, "同名的文件太多"},
        {std::errc::not_a_directory, "这个路径不是文件夹"},
        {std::errc::no_such_file_or_directory, "文件夹不存在"},
        {std::errc::filename_too_long, "路径太长"},
        {std::errc::too_many_symbolic_link_levels, "路径中的符号链接形成了循环"},
    };
    for (const auto& [condition, words] : known) {
        if (error == condition) return words;
    }
    return "系统错误（" + error.message() + "）";
}

SaveFailureMessage save_failure_message(std::string_view file_name, const std::vector<SaveAttempt>& attempts)
{
    SaveFailureMessage message;
    message.title = "保存失败";
    message.heading = "“" + std::string(file_name) + "”没有保存。";
    if (attempts.empty()) {
        message.details = "没有可以保存文件的下载文件夹。\n";
    } else {
        for (const auto& attempt : attempts) {
            message.details += "无法写入文件夹 " + path_utf8(attempt.folder) + "：" + attempt.reason + "。\n";
        }
    }
    message.details += "\n编辑器中的文本没有改变。请腾出空间或修正文件夹的权限，然后再次保存。";
    return message;
}

std::string save_failure_status(const std::vector<SaveAttempt>& attempts)
{
    if (attempts.empty()) return "保存失败: 没有可用的下载文件夹";
    return "保存失败: 无法写入 " + path_utf8(attempts.back().folder);
}

std::string save_failure_log_line(std::string_view file_name, const std::vector<SaveAttempt>& attempts)
{
    std::string line = "tessivo: " + std::string(file_name) + " was not saved";
    if (attempts.empty()) return line + ": no download folder is known";
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        line += (i == 0 ? ": " : "; ") + path_utf8(attempts[i].folder) + ": " + attempts[i].reason;
    }
    return line;
}

std::string show_status_script(std::string_view message) { return page_calls::show_status(message); }

}  // namespace tessivo
