#pragma once

// What the host keeps of the editor's text: the latest copy the page sent, whether it is
// unsaved, and a draft on disk while it is. The page's copy loads the editor again after
// its engine has gone; the draft brings an unsaved text back at the next start after an end
// that could not ask (a kill, a crash, a logout). Platform-free: each backend hands it the
// page's messages and asks it what to do at closing and at loading the page.

#include "core/draft_store.hpp"
#include "core/draft_writer.hpp"
#include "core/page_message.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo {

class KeptText {
public:
    // Told whether drafts are failing (and why) or work again: from the writer's thread,
    // or at once when the drafts folder cannot be used at all. Must not call back in.
    using Report = DraftWriter::Report;

    // Without a draft store (the profile folder could not be used), the text is kept in
    // memory only.
    KeptText(std::optional<DraftStore> store, Report report);

    // Takes a message from the page (page_message.hpp); false when it is not one.
    bool take_page_message(std::string_view message);
    // Takes a message already read: its state, and its text (a save's too).
    void take(PageMessage message);
    // The window's document was read from the file `name`: its text is the page's, saved.
    // The first page shows it as opened, with `note` (the encoding, when it is not UTF-8).
    void opened(std::string text, std::string name, std::string note);
    // The page's own word on its state, as its answer to a save's report.
    void take_page_state(bool unsaved);
    // The text is the document in `file` (or in none): a draft says whose it is.
    void document_is(std::optional<std::filesystem::path> file);

    // A draft left by an earlier run was taken over, and the file whose text it was.
    bool restored_draft() const { return restored_draft_; }
    const std::optional<std::filesystem::path>& restored_document() const { return restored_document_; }

    // The page has unsaved text, as it last said.
    bool unsaved() const { return unsaved_; }
    // The text as the page last sent it (or as restored), if the host has it.
    const std::optional<std::string>& text() const { return copy_; }

    // The script that gives a page loaded from now on the text to show in place of the
    // starting document (page_names::host_kept_text), or nothing when the host has no text.
    // `after_crash`: the page is loaded again after its engine went away.
    std::optional<std::string> restore_script(bool after_crash) const;

    // The window closes and the user gave up the unsaved text: no draft remains, and
    // nothing the page still sends makes one. The error says why a draft is still there.
    Result<void> discard();
    // The program is being ended from outside (logout, shutdown, a termination signal):
    // returns once the draft of an unsaved text is on disk.
    void flush();

    // Where the draft is written; nothing without a store.
    std::optional<std::filesystem::path> draft_file() const;

    // The kept text of a window whose drafts go into `profile`'s drafts folder; in memory
    // only without a profile folder or where the drafts folder cannot be used (reported).
    // What the folder held that is no usable draft goes to `log`.
    // `restore`: a draft left by an earlier run is taken over; with `document`, only a draft
    // of that file's text (the others wait for their file, or a start without one).
    static KeptText in_profile(const std::optional<std::filesystem::path>& profile, Report report,
                               const std::function<void(const std::string&)>& log, bool restore = true,
                               const std::optional<std::filesystem::path>& document = std::nullopt);

private:
    std::unique_ptr<DraftWriter> writer_;
    std::optional<std::string> copy_;  // the text as the page last sent it
    std::optional<std::filesystem::path> undecodable_kept_at_;
    std::optional<std::pair<std::string, std::string>> opened_;  // the file's name and note
    std::optional<std::filesystem::path> document_;  // the file the text is the document of
    std::optional<std::filesystem::path> restored_document_;
    bool restored_draft_ = false;
    bool unsaved_ = false;
    bool draft_on_disk_ = false;
    bool discarded_ = false;
};

}  // namespace tessivo
