/*
 * Turns changes in the drafts' health, and two failures met at closing or after engine trouble,
 * into Chinese texts that the caller shows. Reports must reach one DraftNotices in order, as each
 * is compared with the last.
 */
#include "core/draft_notices.hpp"

#include <utility>

namespace tessivo {

std::optional<WindowNotice> DraftNotices::reported(bool failing, const std::string& detail)
{
    if (failing == failing_) return std::nullopt;
    failing_ = failing;
    if (!failing) return WindowNotice{"草稿又能保存到磁盘了", std::nullopt};
    WindowNotice notice{"草稿无法保存到磁盘：文本只在内存中，请用“保存”保存", std::nullopt};
    // The exchange sets the flag while testing it: failing, working, failing gives a dialog with
    // the first notice only.
    if (!std::exchange(dialog_shown_, true)) {
        notice.dialog = "无法把未保存的文本作为草稿保存到磁盘。\n\n原因：" + detail +
                        "\n\n现在文本只在内存中：程序意外结束时它会丢失。请用“保存”把它保存为文件。";
    }
    return notice;
}

std::string draft_not_removed_message(const std::string& detail)
{
    return "无法删除未保存文本的草稿，下次启动时它会再次出现。\n\n原因：" + detail;
}

std::string engine_given_up_message(bool has_text)
{
    std::string message = "编辑器的网页引擎反复意外退出，已不再重新载入。";
    if (has_text) message += "\n\n最后的文本仍在程序中：可以把它保存为文件，然后关闭窗口并重新打开 tessivo。";
    else message += "\n\n请关闭窗口，然后重新打开 tessivo。";
    return message;
}

}  // namespace tessivo
