/*
 * Opens a document, keeps what is needed to write it back in the same form, and tells whether its
 * file has changed since. open decodes the bytes and stores path, encoding, line ends and loss in
 * the DocumentFile; save encodes with these and replaces the file. Both then take the state on
 * disk as seen, and on_disk compares a fresh stamp with that. The free functions below hold no
 * state: they pick documents from the command line, word the messages and choose file names and
 * titles.
 */
#include "core/document_file.hpp"

#include "core/accept_list.hpp"
#include "core/document_files.hpp"
#include "core/path_utf8.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tessivo {
namespace {

namespace fs = std::filesystem;

}  // namespace

Result<std::pair<DocumentFile, DocumentText>> DocumentFile::open(const fs::path& path)
{
    std::error_code error;
    // The absolute path is what the document keeps, so a later change of the working directory
    // does not move where it is saved.
    const fs::path absolute = fs::absolute(path, error);
    if (error) return Error{"cannot open " + path_utf8(path) + ": " + error.message()};
    const fs::file_status status = fs::status(absolute, error);
    // Looked at before `error`, since a missing file may set that too. It opens as an empty UTF-8
    // document and no stamp is taken, so on_disk will not call it gone.
    if (status.type() == fs::file_type::not_found) {
        return std::pair{DocumentFile(absolute, TextEncoding::utf8, false, false), DocumentText{}};
    }
    if (error) return Error{"cannot open " + path_utf8(absolute) + ": " + error.message()};
    if (!fs::is_regular_file(status)) return Error{path_utf8(absolute) + " is not a file"};
    // The limit is checked before anything is read. If the size cannot be told, the check is
    // passed over and the read decides.
    const auto size = fs::file_size(absolute, error);
    if (!error && size > document_size_limit) return Error{path_utf8(absolute) + " is larger than 256 MB"};

    std::ifstream in(absolute, std::ios::binary);
    std::ostringstream bytes;
    // Only `in` is tested afterwards: for an empty file this insertion sets the fail bit of
    // `bytes`, and testing that would refuse empty documents.
    if (in) bytes << in.rdbuf();
    if (!in || in.bad()) return Error{"cannot read " + path_utf8(absolute) + ": " + std::generic_category().message(errno)};
    DocumentText text = decode_document(bytes.view());
    DocumentFile file(absolute, text.encoding, text.crlf, text.lossy);
    file.take_disk_as_seen();
    return std::pair{std::move(file), std::move(text)};
}

std::string DocumentFile::name() const { return path_utf8(path_.filename()); }

std::string DocumentFile::note() const
{
    // Stays empty for plain UTF-8 read without loss. A damaged GB18030 file gives "GB18030
    // 编码，部分字节无法识别".
    std::string note;
    if (encoding_ != TextEncoding::utf8) note = std::string(encoding_name(encoding_)) + " 编码";
    if (lossy_) note += std::string(note.empty() ? "" : "，") + "部分字节无法识别";
    return note;
}

Result<void> DocumentFile::save(std::string_view text)
{
    // The whole text is encoded in memory first, so a character the encoding lacks ends the save
    // before the file is touched.
    const auto bytes = encode_document(text, encoding_, crlf_);
    if (!bytes) return Error{"the text cannot be written in " + std::string(encoding_name(encoding_))};
    if (auto written = replace_document(path_, *bytes); !written) return written;
    // Reached only once the file is written. Any U+FFFD in the text is now an ordinary character
    // of the file, so nothing unreadable is left; the new stamp keeps on_disk from taking this
    // save for another program's change.
    lossy_ = false;
    take_disk_as_seen();
    return {};
}

std::optional<DocumentFile::Stamp> DocumentFile::stamp_of(const fs::path& path)
{
    std::error_code error;
    // Through a symbolic link, to the file that is saved.
    const auto size = fs::file_size(path, error);
    if (error) return std::nullopt;
    // Size and time go into the stamp together; if either cannot be read there is no stamp at all.
    const auto written = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return Stamp{size, written};
}

DocumentFile::OnDisk DocumentFile::on_disk() const
{
    std::error_code error;
    const bool there = fs::exists(path_, error);
    if (error) return OnDisk::as_left;  // cannot be told now (a slow mount): nothing to say
    // A file that was never seen cannot be gone: a new document not yet saved stays as_left.
    if (!there) return seen_ ? OnDisk::gone : OnDisk::as_left;
    // Both sides are optional, so a file that appears where none was seen counts as changed.
    return stamp_of(path_) == seen_ ? OnDisk::as_left : OnDisk::changed;
}

std::vector<fs::path> documents_on_command_line(std::span<const std::string> arguments, const fs::path& working_folder)
{
    std::vector<fs::path> documents;
    bool options = true;
    // Starts at 1 to pass over the program's name. With the working folder /w, the arguments "-x",
    // "a.md", "--", "-b.md" give /w/a.md and /w/-b.md, because after "--" a leading dash is part
    // of a name.
    for (std::size_t k = 1; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (options && argument == "--") {
            options = false;
            continue;
        }
        if (argument.empty() || (options && argument.starts_with("-"))) continue;
        const fs::path path = fs::path(std::u8string(argument.begin(), argument.end()));
        documents.push_back(path.is_absolute() ? path : working_folder / path);
    }
    return documents;
}

// DocumentFile::save does not consult on_disk, so this has to be asked before it is called.
std::string changed_on_disk_save_question(const std::string& name)
{
    return name + " 在其他程序中被修改过。\n\n保存会用编辑器中的文本覆盖那些修改。仍要保存吗？";
}

std::string changed_on_disk_question(const std::string& name)
{
    return name + " 在其他程序中被修改过，而编辑器中的文本有未保存的更改。";
}

std::string gone_from_disk_status(const std::string& name)
{
    return name + " 已被删除或移走：文本仍在编辑器中，尚未保存";
}

// Also to be asked before the save, which does not look at the loss flag and clears it on success.
std::string lossy_save_question(const std::string& name)
{
    return name + " 中有无法识别的字节，编辑器里显示为“�”。\n\n保存会用它们永久替换这些字节。仍要保存吗？";
}

// The wording says the file is as it was, so it fits only a failure that left the file untouched.
std::string save_back_failure_message(const std::string& name, const std::string& reason)
{
    return "无法保存 " + name + "。\n\n原因：" + reason + "\n\n文件保持原样，文本仍在编辑器中，尚未保存。";
}

std::string suggested_file_name(const std::optional<std::string>& document_name, std::string_view text,
                                const std::string& dated_name)
{
    // A document that has a name keeps it; the text is searched only for an unnamed one.
    if (document_name) return *document_name;
    // The first ATX heading ("# Title", up to six marks), without its closing marks and
    // without what a file name cannot hold.
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Moved on before any `continue`, so a rejected line cannot be read again. After the last
        // line it lies beyond the end and the loop stops.
        at = end + 1;
        const std::size_t indent = line.find_first_not_of(' ');
        // Four or more spaces make an indented code block in Markdown, not a heading.
        if (indent == std::string_view::npos || indent > 3) continue;
        line.remove_prefix(indent);
        const std::size_t marks = line.find_first_not_of('#');
        // No mark, more than six, or a line of nothing but marks is passed over. The last case
        // also keeps line[marks] below inside the line; "#tag" then fails there for want of a
        // space.
        if (marks == 0 || marks > 6 || marks == std::string_view::npos) continue;
        if (line[marks] != ' ' && line[marks] != '\t') continue;
        std::string title;
        for (const char c : line.substr(marks + 1)) {
            // Forbidden characters become spaces, so words stay apart: "## Plan: A/B ##" ends as
            // "Plan  A B.md".
            if (static_cast<unsigned char>(c) < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
                title += ' ';
            } else {
                title += c;
            }
        }
        while (!title.empty() && (title.back() == '#' || title.back() == ' ' || title.back() == '\r')) title.pop_back();
        const std::size_t start = title.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        title.erase(0, start);
        // Leading dots would hide the file; very long titles make unwieldy names.
        while (!title.empty() && title.front() == '.') title.erase(0, 1);
        // The limit is in bytes. The cut steps back to the start of a character: after one ASCII
        // letter and then three-byte characters, byte 120 is inside a character and the cut moves
        // to 118.
        if (title.size() > 120) {
            std::size_t cut = 120;
            while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
            title.resize(cut);
        }
        // A title of dots alone is empty by now, and the search goes on with the next heading.
        if (!title.empty()) return title + ".md";
    }
    return dated_name;
}

fs::path with_document_extension(fs::path path)
{
    // "notes" becomes "notes.md", while "notes.v2" already counts as having an extension and
    // stays.
    if (!path.has_extension()) path += ".md";
    return path;
}

bool is_document_file_name(const fs::path& path)
{
    std::string extension = path_utf8(path.extension());
    // tolower is undefined for negative values, hence the cast for bytes of non-ASCII names.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Binding the reference to a member of the returned temporary keeps the whole list alive until
    // the function ends. It is the chooser's own list, so both accept the same extensions.
    const auto& listed = parse_accept_list(document_accept_list).extensions;
    return std::find(listed.begin(), listed.end(), extension) != listed.end();
}

std::string window_title(const std::optional<std::string>& document_name, bool unsaved)
{
    // Without a name the unsaved mark is not shown, whatever `unsaved` says.
    if (!document_name) return "tessivo";
    return *document_name + (unsaved ? " ● — tessivo" : " — tessivo");
}

}  // namespace tessivo
