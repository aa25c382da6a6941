#pragma once

// The life of one window's document, written once for every platform: the file it lives
// in (opened, saved back, saved as another), whether its text is saved, the window's title,
// the questions before closing and before opening over unsaved text, the host's copy of the
// text and its draft (kept_text.hpp), and what the window tells the user of all of it. The
// backend shows what the session asks it to (document_window.hpp) and hands it what the
// page and the engine say.

#include "core/document_file.hpp"
#include "core/document_pictures.hpp"
#include "core/document_window.hpp"
#include "core/draft_notices.hpp"
#include "core/kept_text.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo {

class DocumentSession {
public:
    // The session of a window in `window`, whose drafts go into `profile`'s drafts folder;
    // with `document`, the window edits that file (a draft left by an earlier run then waits
    // for a start without one).
    DocumentSession(DocumentWindow& window, const std::optional<std::filesystem::path>& profile,
                    const std::optional<std::filesystem::path>& document);
    DocumentSession(const DocumentSession&) = delete;
    DocumentSession& operator=(const DocumentSession&) = delete;
    ~DocumentSession();

    // --- What the page and the engine say.

    // A message the page sent (page_message.hpp); anything else is ignored.
    void take_page_message(std::string_view json);
    // A page is shown and runs scripts: what was held back for it (a status, a failure) is
    // shown now.
    void page_loaded();
    // The page went with its engine; `coming_back`: it is loaded again, with the host's copy.
    void page_gone(bool coming_back);
    // The engine is not started again: the user is told, and offered to save the host's copy.
    void engine_given_up();
    // The web view finished saving the data at `address` into `file` (a download), or not.
    // A page's save of a new document makes that file the document's.
    void download_finished(const std::string& address, const std::optional<std::filesystem::path>& file,
                           bool written);

    // --- What the user does to the window.

    // Closing: true when the window may close now; otherwise the question is asked and the
    // session closes the window itself once the answer allows.
    bool may_close();
    // A file dropped on the window: opened here, asking first over unsaved text. Anything
    // but a document opens nothing.
    void file_dropped(const std::filesystem::path& file);
    // The window came to the front: a document whose file changed on disk meanwhile is
    // loaded again (asking first over unsaved changes); one whose file went away stays,
    // unsaved, and the user is told.
    void window_activated();
    // The program is being ended from outside: returns once an unsaved text is on disk.
    // `message`: the page's latest, when it answered in time.
    void end_now(const std::optional<std::string>& message);

    bool unsaved() const { return kept_.unsaved(); }
    const std::optional<DocumentFile>& document() const { return document_; }
    // Where the document's own pictures are answered from: its folder, under a token of its
    // own; nothing for a document without a file.
    const std::optional<PictureFolder>& pictures() const { return pictures_; }

private:
    void show_status(const std::string& status);
    void update_title();
    // The document's name and the address of its pictures, for the page.
    std::optional<std::string> document_name() const;
    std::optional<std::string> pictures_address() const;
    void refresh_start_scripts(bool after_crash);
    // The document's file is now `file` (or none); the page and every later page hear of it.
    void adopt(std::optional<DocumentFile> file);

    // Runs `then` once the text is saved or given up: asks (heading and details) while it is
    // unsaved. Saved by the page's own save, `then` runs when that has left nothing unsaved;
    // given up (不保存), it is told so.
    void after_asking(const std::string& heading, const std::string& details,
                      std::function<void(bool discarded)> then);
    // Writes `text` to `file`; a failure is logged, said in the status line and a message.
    bool write(DocumentFile& file, const std::string& text);
    // What 另存为 suggests for `text`.
    std::string suggested_name(std::string_view text) const;
    // The document saved at a place the user chose, in its encoding and line ends.
    DocumentFile file_at(const std::filesystem::path& chosen) const;
    void save_to_document(const std::string& id, const std::string& text);
    void save_as(const std::string& id, const std::string& text);
    void choose_and_open();
    // Pictures the user adds: chosen through the window (插入图片), pasted (`bytes`) or dropped
    // (`source`); copied beside the document and referred to from the text. A document
    // without a file is offered a save first; declined, only the reference goes in.
    void choose_picture_to_insert();
    void with_a_file_for_pictures(std::function<void()> then);
    void insert_picture_file(const std::string& chosen_name, const std::filesystem::path& source,
                             const std::optional<std::string>& bytes);
    // Opens `path` as the document; the status line says `status`, or that it was opened.
    void open_file(const std::filesystem::path& path, const std::optional<std::string>& status = std::nullopt);
    // Tells the page how its save ended; `file`: the place a new document was saved to.
    void save_finished(const std::string& id, bool written, std::optional<DocumentFile> file = std::nullopt);
    void discard_and_close();
    // Saves the host's copy of the text (no page to save it): to the document's file, or
    // with `ask_where` or without one through a save dialog; `done` is told whether it was
    // saved.
    void save_kept_text(bool ask_where, std::function<void(bool saved)> done);
    void drafts_reported(bool failing, const std::string& detail);

    DocumentWindow& window_;
    // Callbacks handed to the window check it: they may come after the session has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    KeptText kept_;
    std::optional<DocumentFile> document_;
    std::optional<PictureFolder> pictures_;         // follows document_ (adopt)
    DraftNotices draft_notices_;
    bool page_loaded_ = false;
    std::optional<std::string> pending_status_;     // for the page once it is there
    std::optional<std::string> pending_failure_;    // a file that could not be opened at start
    bool given_up_ = false;                         // no page any more: the host's copy is all
    bool asking_ = false;                           // a question is on screen
    bool closing_ = false;                          // 不保存 was answered: the window goes
    bool gone_told_ = false;                        // the user heard that the file went away
    // What runs once a save the page was asked for has been written.
    std::function<void()> after_save_;
};

}  // namespace tessivo
