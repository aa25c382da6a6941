#pragma once

// The file a window's document lives in: where it is, what it is called, and the encoding
// and line ends it was read with, which saving writes again. A new document has none until
// its first save.

#include "core/document_encoding.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo {

// Documents larger than this are not opened: the editor is a text area.
inline constexpr std::uintmax_t document_size_limit = 256u << 20;

class DocumentFile {
public:
    // Reads `path` (made absolute); a path where nothing is yet is a new, empty document
    // that saving creates there.
    static Result<std::pair<DocumentFile, DocumentText>> open(const std::filesystem::path& path);

    // A document first saved at `path` (absolute): UTF-8 without a byte-order mark, LF.
    static DocumentFile new_at(std::filesystem::path path) { return {std::move(path), TextEncoding::utf8, false, false}; }
    // The same document saved at another place, in its encoding and line ends.
    DocumentFile moved_to(std::filesystem::path path) const { return {std::move(path), encoding_, crlf_, false}; }

    const std::filesystem::path& path() const { return path_; }
    // The file's name as the window and the status line show it.
    std::string name() const;
    TextEncoding encoding() const { return encoding_; }
    // Some bytes could not be read and stand as U+FFFD: saving would replace them for good,
    // so the user is asked first.
    bool lossy() const { return lossy_; }

    // What the status line adds when the file is shown: its encoding where it is not UTF-8,
    // and that some bytes stood for no character; empty for a plain UTF-8 file.
    std::string note() const;

    // Writes `text` (UTF-8, LF) back in the file's encoding and line ends, whole or not at
    // all (core/document_files.hpp). Once written, nothing is lost any more.
    Result<void> save(std::string_view text);

    // What became of the file on disk since it was read or last saved here: another
    // program wrote it, or it was deleted or moved away.
    enum class OnDisk { as_left, changed, gone };
    OnDisk on_disk() const;
    // The file as it is on disk now counts as the one last read or saved.
    void take_disk_as_seen() { seen_ = stamp_of(path_); }

private:
    // What tells one version of the file from another without reading it.
    struct Stamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type written{};
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    static std::optional<Stamp> stamp_of(const std::filesystem::path& path);

    DocumentFile(std::filesystem::path path, TextEncoding encoding, bool crlf, bool lossy)
        : path_(std::move(path)), encoding_(encoding), crlf_(crlf), lossy_(lossy)
    {
    }

    std::filesystem::path path_;
    TextEncoding encoding_ = TextEncoding::utf8;
    bool crlf_ = false;
    bool lossy_ = false;
    std::optional<Stamp> seen_;  // nothing: no file there yet
};

// The documents the command line names, made absolute against `working_folder`: every
// argument after the program's name but options ("-x", "--name"); "--" ends the options.
std::vector<std::filesystem::path> documents_on_command_line(std::span<const std::string> arguments,
                                                             const std::filesystem::path& working_folder);

// Asked before a file that another program changed since it was read or saved is written over.
std::string changed_on_disk_save_question(const std::string& name);
// Asked when the document's file changed on disk while its text has unsaved changes.
std::string changed_on_disk_question(const std::string& name);
// Said when the document's file was deleted or moved away.
std::string gone_from_disk_status(const std::string& name);

// Asked before a file read with bytes that stood for no character is written over.
std::string lossy_save_question(const std::string& name);
// Told when the document's file could not be written.
std::string save_back_failure_message(const std::string& name, const std::string& reason);

// The name 另存为 suggests: the document's own, else its first heading's text, else the
// dated name of a new document's save.
std::string suggested_file_name(const std::optional<std::string>& document_name, std::string_view text,
                                const std::string& dated_name);
// A name the user typed without an extension gets ".md".
std::filesystem::path with_document_extension(std::filesystem::path path);
// Whether `path` names a file 打开 offers (.md, .markdown, .txt, in any letter case).
bool is_document_file_name(const std::filesystem::path& path);

// The window's title: "notes.md — tessivo", with "●" after the name while unsaved; a new
// document's window is "tessivo".
std::string window_title(const std::optional<std::string>& document_name, bool unsaved);

}  // namespace tessivo
