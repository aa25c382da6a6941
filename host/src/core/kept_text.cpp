#include "core/kept_text.hpp"

#include "core/page_names.hpp"
#include "core/script_text.hpp"

namespace tessivo {

KeptText::KeptText(std::optional<DraftStore> store, Report report)
{
    if (!store) return;
    // A draft taken over from an earlier run is the text to show, unsaved, and stays on
    // disk until the page says otherwise.
    if (const auto& restored = store->restored()) {
        copy_ = restored->text;
        undecodable_kept_at_ = restored->undecodable_kept_at;
        restored_draft_ = true;
        restored_document_ = restored->document;
        document_ = restored->document;
        unsaved_ = true;
        // Bytes kept aside leave no draft behind: the decoded text is written anew.
        draft_on_disk_ = !undecodable_kept_at_;
    }
    writer_ = std::make_unique<DraftWriter>(std::move(*store), std::move(report));
    if (unsaved_ && !draft_on_disk_) {
        writer_->keep(*copy_, document_);
        draft_on_disk_ = true;
    }
}

KeptText KeptText::in_profile(const std::optional<std::filesystem::path>& profile, Report report,
                              const std::function<void(const std::string&)>& log, bool restore,
                              const std::optional<std::filesystem::path>& document)
{
    std::optional<DraftStore> store;
    if (profile) {
        if (auto opened = DraftStore::open(drafts_folder(*profile), restore, document)) {
            store.emplace(std::move(opened).value());
            for (const auto& entry : store->passed_over()) log("not a usable draft, left as it is: " + entry);
        } else {
            report(true, opened.error().message);
        }
    }
    return KeptText(std::move(store), std::move(report));
}

bool KeptText::take_page_message(std::string_view message)
{
    auto parsed = parse_page_message(message);
    if (!parsed) return false;
    take(std::move(*parsed));
    return true;
}

void KeptText::take(PageMessage message)
{
    if (discarded_) return;
    const bool text_came = message.text.has_value();
    if (text_came) copy_ = std::move(message.text);
    unsaved_ = message.unsaved;
    if (!writer_) return;
    if (unsaved_ && text_came) {
        writer_->keep(*copy_, document_);
        draft_on_disk_ = true;
    } else if (!unsaved_ && draft_on_disk_) {
        writer_->discard();
        draft_on_disk_ = false;
    }
}

void KeptText::opened(std::string text, std::string name, std::string note)
{
    copy_ = std::move(text);
    unsaved_ = false;
    opened_.emplace(std::move(name), std::move(note));
}

void KeptText::take_page_state(bool unsaved)
{
    if (discarded_) return;
    unsaved_ = unsaved;
    if (writer_ && !unsaved_ && draft_on_disk_) {
        writer_->discard();
        draft_on_disk_ = false;
    }
}

void KeptText::document_is(std::optional<std::filesystem::path> file)
{
    if (file == document_) return;
    document_ = std::move(file);
    // A draft on disk says at once whose text it is now.
    if (writer_ && !discarded_ && unsaved_ && draft_on_disk_ && copy_) writer_->keep(*copy_, document_);
}

std::optional<std::string> KeptText::restore_script(bool after_crash) const
{
    if (!copy_) return std::nullopt;
    std::string script = std::string("globalThis.") + page_names::host_kept_text + " = { text: " +
                         js_string_literal(*copy_) + ", unsaved: " + (unsaved_ ? "true" : "false") +
                         ", afterCrash: " + (after_crash ? "true" : "false");
    if (opened_ && !after_crash) {
        script += ", opened: " + js_string_literal(opened_->first);
        if (!opened_->second.empty()) script += ", note: " + js_string_literal(opened_->second);
    }
    if (restored_draft_ && document_ && !after_crash) {
        const std::u8string name = document_->filename().u8string();
        script += ", draftOf: " + js_string_literal(std::string(name.begin(), name.end()));
    }
    if (undecodable_kept_at_ && !after_crash) {
        const std::u8string place = undecodable_kept_at_->u8string();
        script += ", bytesKeptAt: " + js_string_literal(std::string(place.begin(), place.end()));
    }
    return script + " };";
}

Result<void> KeptText::discard()
{
    discarded_ = true;
    unsaved_ = false;
    if (!writer_) return {};
    writer_->discard();
    writer_->flush();
    draft_on_disk_ = false;
    if (auto failure = writer_->failure()) return Error{*failure};
    return {};
}

void KeptText::flush()
{
    if (!writer_) return;
    if (unsaved_ && copy_ && !draft_on_disk_) {
        writer_->keep(*copy_, document_);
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
