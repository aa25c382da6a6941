#include "core/document_session.hpp"

#include "core/added_pictures.hpp"
#include "core/close_question.hpp"
#include "core/download_naming.hpp"
#include "core/page_calls.hpp"
#include "core/page_message.hpp"
#include "core/path_utf8.hpp"

#include <chrono>
#include <system_error>
#include <utility>

namespace tessivo {
namespace {

namespace fs = std::filesystem;

// The three answers of a question about unsaved text, as the close question has them.
enum Answer : std::size_t { discard_answer = 0, cancel_answer = 1, save_answer = 2 };

Question unsaved_text_question(std::string heading, std::string details)
{
    const auto button = [](const close_question::Button& b) { return Question::Button{b.label, b.key}; };
    return Question{MessageKind::warning,
                    std::move(heading),
                    std::move(details),
                    {button(close_question::discard), button(close_question::cancel), button(close_question::save)},
                    save_answer,
                    cancel_answer};
}

constexpr const char* open_heading = "文档有未保存的更改。打开其他文件前要保存吗？";
constexpr const char* open_details = "如果不保存，这些更改不会写入文件（撤销可以找回它们）。";

// A picture is copied beside its document: one without a file is saved first, or declined,
// gets only the reference.
enum PictureAnswer : std::size_t { picture_reference_only = 0, picture_cancel = 1, picture_save = 2 };
const Question save_for_pictures_question{
    MessageKind::warning,
    "插入图片前要先保存文档吗？",
    "图片会复制到文档旁边的“文档名.assets”文件夹中，预览才能显示它。如果不保存，只插入图片的引用，图片不会复制，预览中也不会显示。",
    {{"不保存", 'N'}, {"取消", 0}, {"保存", 'S'}},
    picture_save,
    picture_cancel};

std::int64_t milliseconds_now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// As a document's file is known: absolute, the way drafts remember it.
std::optional<fs::path> absolute(const std::optional<fs::path>& path)
{
    if (!path) return std::nullopt;
    std::error_code error;
    fs::path made = fs::absolute(*path, error);
    return error ? *path : made;
}

std::optional<fs::path> folder_of(const std::optional<DocumentFile>& document)
{
    if (!document) return std::nullopt;
    return document->path().parent_path();
}

}  // namespace

// Callbacks handed to the window run only while this session is there.
template <typename Work>
auto guard(const std::shared_ptr<bool>& alive, Work work)
{
    return [alive = std::weak_ptr<bool>(alive), work = std::move(work)](auto&&... arguments) mutable {
        if (!alive.expired()) work(std::forward<decltype(arguments)>(arguments)...);
    };
}

DocumentSession::DocumentSession(DocumentWindow& window, const std::optional<fs::path>& profile,
                                 const std::optional<fs::path>& document)
    : window_(window),
      kept_(KeptText::in_profile(
          profile,
          // From the draft writer's thread: the window hears of it on its own loop.
          [&window, alive = std::weak_ptr<bool>(alive_), this](bool failing, const std::string& detail) {
              window.log(failing ? "cannot keep a draft of the unsaved text: " + detail
                                 : "the drafts folder can be written again (" + detail + ")");
              window.post([alive, this, failing, detail] {
                  if (!alive.expired()) drafts_reported(failing, detail);
              });
          },
          [&window](const std::string& line) { window.log(line); }, true, absolute(document)))
{
    // A draft of the file's text left by an earlier run is shown in place of the file's;
    // without a file named, the newest draft comes back as the document it was.
    const auto path = document ? absolute(document) : kept_.restored_document();
    if (path) {
        if (auto opened = DocumentFile::open(*path)) {
            auto& [file, text] = opened.value();
            if (!kept_.restored_draft()) kept_.opened(std::move(text.text), file.name(), file.note());
            document_ = std::move(file);
            pictures_ = pictures_beside(document_->path());
        } else if (document) {
            window_.log(opened.error().message);
            pending_failure_ = "无法打开 " + path_utf8(*path) + "：" + opened.error().message;
        }
    }
    kept_.document_is(document_ ? std::optional<fs::path>(document_->path()) : std::nullopt);
    refresh_start_scripts(false);
    update_title();
}

DocumentSession::~DocumentSession() { alive_.reset(); }

void DocumentSession::take_page_message(std::string_view json)
{
    auto message = parse_page_message(json);
    if (!message) return;
    const PageMessage::Kind kind = message->kind;
    if (kind == PageMessage::Kind::save || kind == PageMessage::Kind::save_as) {
        // The text to save is the newest copy too. It is written from the window's loop,
        // out of the page's call: saving may ask, and tells a failure, in windows of its own.
        auto text = std::make_shared<const std::string>(*message->text);
        std::string id = message->id;
        kept_.take(std::move(*message));
        window_.post(guard(alive_, [this, kind, id = std::move(id), text] {
            if (kind == PageMessage::Kind::save) save_to_document(id, *text);
            else save_as(id, *text);
        }));
    } else if (kind == PageMessage::Kind::insert_picture || kind == PageMessage::Kind::paste_picture) {
        auto pasted = std::make_shared<const std::optional<std::string>>(std::move(message->data));
        std::string name = std::move(message->name);
        kept_.take(std::move(*message));
        window_.post(guard(alive_, [this, pasted, name = std::move(name)] {
            if (!pasted->has_value()) return choose_picture_to_insert();
            with_a_file_for_pictures(guard(alive_, [this, pasted, name] { insert_picture_file(name, {}, *pasted); }));
        }));
    } else if (kind == PageMessage::Kind::open) {
        kept_.take(std::move(*message));
        window_.post(guard(alive_, [this] {
            after_asking(open_heading, open_details, [this](bool) { choose_and_open(); });
        }));
    } else {
        // Saving no longer goes to a file the page's own chooser replaced.
        if (kind == PageMessage::Kind::detach && document_) adopt(std::nullopt);
        kept_.take(std::move(*message));
    }
    update_title();
}

void DocumentSession::page_loaded()
{
    page_loaded_ = true;
    if (auto status = std::exchange(pending_status_, std::nullopt)) show_status(*status);
    if (auto failure = std::exchange(pending_failure_, std::nullopt)) {
        window_.show_message(MessageKind::error, *failure, [] {});
    }
}

void DocumentSession::page_gone(bool coming_back)
{
    page_loaded_ = false;
    // The new page shows the text as the host last had it.
    if (coming_back) refresh_start_scripts(true);
}

void DocumentSession::engine_given_up()
{
    page_loaded_ = false;
    given_up_ = true;
    const std::string message = engine_given_up_message(kept_.text().has_value());
    if (!kept_.text()) return window_.show_message(MessageKind::error, message, [] {});
    // Not now: the text stays with the host, and closing the window asks about it again.
    const Question offer{MessageKind::error, message, "", {{"暂不保存", 'N'}, {"保存文本…", 'S'}}, 1, 0};
    window_.ask(offer, guard(alive_, [this](std::size_t answer) {
        if (answer != 1) return;
        save_kept_text(true, guard(alive_, [this](bool saved) {
            if (saved) kept_.take_page_state(false);
            update_title();
        }));
    }));
}

void DocumentSession::download_finished(const std::string& address, const std::optional<fs::path>& file, bool written)
{
    std::optional<DocumentFile> saved;
    if (written && file) {
        saved = DocumentFile::new_at(*file);
        // As the web view wrote it: the version the text was saved as.
        saved->take_disk_as_seen();
    }
    save_finished(address, written, std::move(saved));
}

bool DocumentSession::may_close()
{
    if (closing_ || !kept_.unsaved()) return true;
    after_asking(close_question::heading, close_question::details, [this](bool discarded) {
        if (discarded) discard_and_close();
        else window_.destroy();
    });
    return false;
}

void DocumentSession::file_dropped(const fs::path& file)
{
    if (given_up_) return;
    if (is_picture_file_name(file)) {
        const std::string name = path_utf8(file.filename());
        return with_a_file_for_pictures(guard(alive_, [this, name, file] { insert_picture_file(name, file, std::nullopt); }));
    }
    if (!is_document_file_name(file)) {
        show_status("只能打开 .md、.markdown 或 .txt 文件：" + path_utf8(file.filename()));
        return;
    }
    after_asking(open_heading, open_details, [this, file](bool) { open_file(file); });
}

void DocumentSession::choose_picture_to_insert()
{
    with_a_file_for_pictures(guard(alive_, [this] {
        const auto folder = document_ ? std::optional<fs::path>(document_->path().parent_path()) : std::nullopt;
        window_.choose_picture(folder, guard(alive_, [this](std::optional<fs::path> chosen) {
            if (chosen) insert_picture_file(path_utf8(chosen->filename()), *chosen, std::nullopt);
        }));
    }));
}

void DocumentSession::with_a_file_for_pictures(std::function<void()> then)
{
    if (document_ || given_up_) return then();
    if (asking_) return;
    asking_ = true;
    window_.ask(save_for_pictures_question, guard(alive_, [this, then](std::size_t answer) {
        asking_ = false;
        if (answer == picture_reference_only) return then();
        if (answer != picture_save) return;
        // The toolbar's own save: a new document's goes to the download folder and is its
        // file from then on; a failed or declined save inserts nothing.
        after_save_ = [this, then] {
            if (document_) then();
        };
        window_.call_page(page_calls::save(), [](const std::optional<std::string>&) {});
    }));
}

void DocumentSession::insert_picture_file(const std::string& chosen_name, const fs::path& source,
                                          const std::optional<std::string>& bytes)
{
    const std::int64_t now = milliseconds_now();
    if (!document_) {
        // Only the reference, as a page on its own makes it: the picture is copied nowhere.
        const std::string name = generated_picture_name(chosen_name, now);
        window_.call_page(page_calls::insert_picture(chosen_name, name,
                                                     "已插入图片: " + name + "（文档尚未保存，图片没有复制）"),
                          [](const std::optional<std::string>&) {});
        return;
    }
    auto added = add_picture(document_->path(), chosen_name, now, source, bytes);
    if (!added) {
        window_.log("cannot add the picture " + chosen_name + ": " + added.error().message);
        show_status("无法插入图片: " + chosen_name);
        window_.show_message(MessageKind::error,
                             "无法插入图片“" + chosen_name + "”。\n\n原因：" + added.error().message +
                                 "\n\n文档没有改动。",
                             [] {});
        return;
    }
    window_.call_page(page_calls::insert_picture(chosen_name, added.value().reference, "已插入图片: " + added.value().name),
                      [](const std::optional<std::string>&) {});
}

void DocumentSession::window_activated()
{
    if (!document_ || given_up_ || asking_ || !page_loaded_) return;
    const std::string name = document_->name();
    switch (document_->on_disk()) {
    case DocumentFile::OnDisk::as_left: gone_told_ = false; return;
    case DocumentFile::OnDisk::gone:
        if (std::exchange(gone_told_, true)) return;
        // Nothing on disk holds the text any more.
        window_.call_page(page_calls::text_is_unsaved(), [](const std::optional<std::string>&) {});
        show_status(gone_from_disk_status(name));
        return;
    case DocumentFile::OnDisk::changed: break;
    }
    gone_told_ = false;
    const std::string reloaded = "已重新载入：文件在其他程序中被修改";
    if (!kept_.unsaved()) return open_file(document_->path(), reloaded);
    asking_ = true;
    const Question question{MessageKind::warning,
                            changed_on_disk_question(name),
                            "载入磁盘上的版本会替换编辑器中的文本（撤销可以找回它）。",
                            {{"保留我的修改", 'K'}, {"载入磁盘上的版本", 'L'}},
                            0,
                            0};
    window_.ask(question, guard(alive_, [this, reloaded](std::size_t answer) {
        asking_ = false;
        if (!document_) return;
        if (answer == 1) return open_file(document_->path(), reloaded);
        // Kept: this version of the file is not asked about again, and saving replaces it.
        document_->take_disk_as_seen();
    }));
}

void DocumentSession::end_now(const std::optional<std::string>& message)
{
    if (message) kept_.take_page_message(*message);
    kept_.flush();
}

void DocumentSession::show_status(const std::string& status)
{
    if (!page_loaded_) {
        pending_status_ = status;
        return;
    }
    window_.call_page(page_calls::show_status(status), [](const std::optional<std::string>&) {});
}

std::optional<std::string> DocumentSession::document_name() const
{
    return document_ ? std::optional<std::string>(document_->name()) : std::nullopt;
}

std::optional<std::string> DocumentSession::pictures_address() const
{
    return pictures_ ? std::optional<std::string>(pictures_->address()) : std::nullopt;
}

void DocumentSession::update_title() { window_.set_title(window_title(document_name(), kept_.unsaved())); }

void DocumentSession::refresh_start_scripts(bool after_crash)
{
    window_.set_start_script(StartScript::kept_text, kept_.restore_script(after_crash));
    window_.set_start_script(StartScript::document, page_calls::document_start_script(document_name(), pictures_address()));
}

void DocumentSession::adopt(std::optional<DocumentFile> file)
{
    document_ = std::move(file);
    // A new token for every document: a page that knew the last one reads nothing of this one.
    pictures_ = document_ ? std::optional<PictureFolder>(pictures_beside(document_->path())) : std::nullopt;
    kept_.document_is(document_ ? std::optional<fs::path>(document_->path()) : std::nullopt);
    window_.call_page(page_calls::document_is(document_name(), pictures_address()), [](const std::optional<std::string>&) {});
    window_.set_start_script(StartScript::document, page_calls::document_start_script(document_name(), pictures_address()));
    update_title();
}

void DocumentSession::after_asking(const std::string& heading, const std::string& details,
                                   std::function<void(bool discarded)> then)
{
    if (!kept_.unsaved()) return then(false);
    if (asking_) return;  // the question on screen answers this one too
    asking_ = true;
    window_.ask(unsaved_text_question(heading, details),
                guard(alive_, [this, heading, details, then](std::size_t answer) {
                    asking_ = false;
                    switch (answer) {
                    case discard_answer: return then(true);
                    case save_answer:
                        if (given_up_) {
                            // No page to save it: the host's own copy is saved.
                            return save_kept_text(false, guard(alive_, [this, then](bool saved) {
                                if (!saved) return;
                                kept_.take_page_state(false);
                                update_title();
                                then(false);
                            }));
                        }
                        // The toolbar's own save; once it has left nothing unsaved, on. Typed
                        // on meanwhile, what is unsaved then is asked about anew.
                        after_save_ = [this, heading, details, then] { after_asking(heading, details, then); };
                        window_.call_page(page_calls::save(), [](const std::optional<std::string>&) {});
                        return;
                    default: return;
                    }
                }));
}

bool DocumentSession::write(DocumentFile& file, const std::string& text)
{
    auto written = file.save(text);
    if (written) return true;
    window_.log("cannot save " + path_utf8(file.path()) + ": " + written.error().message);
    show_status("保存失败");
    window_.show_message(MessageKind::error, save_back_failure_message(file.name(), written.error().message), [] {});
    return false;
}

std::string DocumentSession::suggested_name(std::string_view text) const
{
    const auto name = document_ ? std::optional<std::string>(document_->name()) : std::nullopt;
    return suggested_file_name(name, text, dated_document_name(std::chrono::system_clock::now()));
}

DocumentFile DocumentSession::file_at(const fs::path& chosen) const
{
    const fs::path path = with_document_extension(chosen);
    return document_ ? document_->moved_to(path) : DocumentFile::new_at(path);
}

void DocumentSession::save_to_document(const std::string& id, const std::string& text)
{
    if (!document_) return save_finished(id, false);
    auto kept = std::make_shared<const std::string>(text);
    const auto save_back = [this, id, kept] {
        if (!document_ || !write(*document_, *kept)) return save_finished(id, false);
        gone_told_ = false;
        show_status("已保存: " + document_->name());
        save_finished(id, true);
    };
    // Asks `question` (cancel first, then save) when `needed`, then goes on with `next`.
    const auto confirm = [this, id](bool needed, const std::string& question, std::function<void()> next) {
        if (!needed) return next();
        const Question asked{MessageKind::warning, question, "", {{"取消", 'C'}, {"保存", 'S'}}, 0, 0};
        window_.ask(asked, guard(alive_, [this, id, next](std::size_t answer) {
            if (answer == 1) next();
            else save_finished(id, false);
        }));
    };
    const std::string name = document_->name();
    const bool changed = document_->on_disk() == DocumentFile::OnDisk::changed;
    const bool lossy = document_->lossy();
    confirm(changed, changed_on_disk_save_question(name),
            [confirm, lossy, name, save_back] { confirm(lossy, lossy_save_question(name), save_back); });
}

void DocumentSession::save_as(const std::string& id, const std::string& text)
{
    auto kept = std::make_shared<const std::string>(text);
    window_.choose_file_to_save(folder_of(document_), suggested_name(text), guard(alive_, [this, id, kept](std::optional<fs::path> chosen) {
        if (!chosen) return save_finished(id, false);
        DocumentFile file = file_at(*chosen);
        if (!write(file, *kept)) return save_finished(id, false);
        show_status("已保存: " + file.name());
        save_finished(id, true, std::move(file));
    }));
}

void DocumentSession::choose_and_open()
{
    window_.choose_file_to_open(folder_of(document_), guard(alive_, [this](std::optional<fs::path> chosen) {
        if (chosen) open_file(*chosen);
    }));
}

void DocumentSession::open_file(const fs::path& path, const std::optional<std::string>& status)
{
    auto opened = DocumentFile::open(path);
    if (!opened) {
        window_.log(opened.error().message);
        show_status("无法打开 " + path_utf8(path.filename()));
        window_.show_message(MessageKind::error, "无法打开 " + path_utf8(path) + "：" + opened.error().message, [] {});
        return;
    }
    // Named, not bound: a lambda takes it by copy.
    const DocumentFile file = opened.value().first;
    auto text = std::make_shared<std::string>(std::move(opened.value().second.text));
    const std::string script = page_calls::open_text(*text, file.name(), file.note(), status);
    // The host's copy and the document's file change once the page holds the text.
    window_.call_page(script, guard(alive_, [this, file, text](const std::optional<std::string>& done) {
        if (!done) return;
        kept_.opened(std::move(*text), file.name(), file.note());
        adopt(file);
    }));
}

void DocumentSession::save_finished(const std::string& id, bool written, std::optional<DocumentFile> file)
{
    window_.call_page(page_calls::save_finished(id, written),
                      guard(alive_, [this, written, file](const std::optional<std::string>& answer) {
                          // Null: none of the page's saves (the engine's "save link as").
                          if (!answer || (*answer != "true" && *answer != "false")) return;
                          if (written && file) adopt(*file);
                          // The page's answer is the newest word on its state.
                          kept_.take_page_state(*answer == "true");
                          update_title();
                          auto then = std::exchange(after_save_, nullptr);
                          // A failure is on screen; the window stays with the text.
                          if (then && written) then();
                      }));
}

void DocumentSession::discard_and_close()
{
    closing_ = true;
    if (auto discarded = kept_.discard(); !discarded) {
        // The draft comes back at the next start: the user hears of it now.
        window_.log("cannot remove the draft of the unsaved text: " + discarded.error().message);
        window_.show_message(MessageKind::warning, draft_not_removed_message(discarded.error().message),
                             guard(alive_, [this] { window_.destroy(); }));
        return;
    }
    window_.destroy();
}

void DocumentSession::save_kept_text(bool ask_where, std::function<void(bool saved)> done)
{
    const std::string text = kept_.text().value_or("");
    const auto save_to = [this, done](DocumentFile file, const std::string& kept) {
        if (!write(file, kept)) return done(false);
        adopt(std::move(file));
        done(true);
    };
    if (!ask_where && document_ && !document_->lossy()) return save_to(*document_, text);
    auto kept = std::make_shared<const std::string>(text);
    window_.choose_file_to_save(folder_of(document_), suggested_name(text),
                                guard(alive_, [this, save_to, kept, done](std::optional<fs::path> chosen) {
                                    if (!chosen) return done(false);
                                    save_to(file_at(*chosen), *kept);
                                }));
}

void DocumentSession::drafts_reported(bool failing, const std::string& detail)
{
    // Once the text is given up, what becomes of its draft is told by the closing itself.
    if (closing_) return;
    const auto notice = draft_notices_.reported(failing, detail);
    if (!notice) return;
    show_status(notice->status);
    if (notice->dialog) window_.show_message(MessageKind::warning, *notice->dialog, [] {});
}

}  // namespace tessivo
