#include "core/kept_text.hpp"

#include "core/page_names.hpp"
#include "core/script_text.hpp"

namespace tessivo {

std::optional<PageTextMessage> parse_page_text_message(std::string_view message)
{
    const std::size_t line_end = message.find('\n');
    const std::string_view state = message.substr(0, line_end);
    PageTextMessage parsed;
    if (state == page_names::text_unsaved) {
        parsed.unsaved = true;
    } else if (state != page_names::text_saved) {
        return std::nullopt;
    }
    if (line_end != std::string_view::npos) parsed.text = message.substr(line_end + 1);
    return parsed;
}

KeptText::KeptText(std::optional<DraftStore> store, DraftWriter::Report report)
{
    if (!store) return;
    // A draft taken over from an earlier run is the text to show, unsaved, and stays on
    // disk until the page says otherwise.
    if (store->restored()) {
        copy_ = *store->restored();
        unsaved_ = true;
        draft_on_disk_ = true;
    }
    writer_ = std::make_unique<DraftWriter>(std::move(*store), std::move(report));
}

KeptText KeptText::in_profile(const std::optional<std::filesystem::path>& profile, DraftWriter::Report report)
{
    std::optional<DraftStore> store;
    if (profile) {
        if (auto opened = DraftStore::open(drafts_folder(*profile))) {
            store.emplace(std::move(opened).value());
        } else {
            report("unsaved text cannot be kept on disk: " + opened.error().message);
        }
    }
    return KeptText(std::move(store), std::move(report));
}

bool KeptText::take_page_message(std::string_view message)
{
    const auto parsed = parse_page_text_message(message);
    if (!parsed) return false;
    if (discarded_) return true;
    unsaved_ = parsed->unsaved;
    if (parsed->text) copy_ = std::string(*parsed->text);
    if (!writer_) return true;
    if (unsaved_ && parsed->text) {
        writer_->keep(*copy_);
        draft_on_disk_ = true;
    } else if (!unsaved_ && draft_on_disk_) {
        writer_->discard();
        draft_on_disk_ = false;
    }
    return true;
}

std::optional<std::string> KeptText::restore_script(bool after_crash) const
{
    if (!copy_) return std::nullopt;
    return std::string("globalThis.") + page_names::host_kept_text + " = { text: " + js_string_literal(*copy_) +
           ", unsaved: " + (unsaved_ ? "true" : "false") + ", afterCrash: " + (after_crash ? "true" : "false") +
           " };";
}

void KeptText::discard()
{
    discarded_ = true;
    unsaved_ = false;
    if (!writer_) return;
    writer_->discard();
    writer_->flush();
    draft_on_disk_ = false;
}

void KeptText::flush()
{
    if (!writer_) return;
    if (unsaved_ && copy_ && !draft_on_disk_) {
        writer_->keep(*copy_);
        draft_on_disk_ = true;
    }
    writer_->flush();
}

std::optional<std::filesystem::path> KeptText::draft_file() const
{
    if (!writer_) return std::nullopt;
    return writer_->store().file();
}

}  // namespace tessivo
