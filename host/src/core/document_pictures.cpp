/*
 * Turns the address of a document's relative picture into an HTTP-like answer holding the
 * picture's bytes, or a 404 with a short reason. A request passes through narrowing steps: the
 * token in the URL must match, the decoded path is judged as text alone, and then the file system
 * resolves links and the result is compared with the folder again. Only after that is the file
 * measured, read and identified by its bytes. The first step that fails decides the refusal, and
 * the functions share no state beyond the folder and token passed in.
 */
#include "core/document_pictures.hpp"

#include "core/document_files.hpp"
#include "core/text_decoding.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <vector>

namespace tessivo {
namespace {

// Both limits count bytes of the percent-decoded UTF-8 text, not characters.
constexpr std::size_t longest_component = 255;
constexpr std::size_t longest_path = 1024;

// Changes only ASCII letters, whatever the locale, so the bytes of a UTF-8 sequence pass through
// as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lower);
    return result;
}

// Windows' device names, which name a device in every folder and with any extension.
bool is_device_name(std::string_view component)
{
    // The stem ends at the first dot, not the last: "con.tar.svg" gives "con". Without a dot, find
    // returns npos and the whole name is the stem.
    const std::string stem = lowered(component.substr(0, component.find('.')));
    static constexpr std::array<std::string_view, 6> devices = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    if (std::find(devices.begin(), devices.end(), stem) != devices.end()) return true;
    // Exactly four characters: "COM1.png" is a device, "com10.png" is not.
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}

// A name that one file system or the other reads as something else, or not at all.
bool is_unsafe_component(std::string_view component)
{
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative there, count
    // as below 0x20 and get every non-ASCII name refused.
    for (const char c : component) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':') return true;
    }
    // Windows drops trailing dots and spaces: "a.svg." would be "a.svg".
    return component.ends_with('.') || component.ends_with(' ') || is_device_name(component);
}

std::string_view extension_of(std::string_view name)
{
    // The last dot counts here: "a.tar.PNG" gives "PNG". A name without a dot gives an empty
    // extension, which is no picture's.
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

bool is_picture_extension(std::string_view extension)
{
    static constexpr std::array<std::string_view, 10> extensions = {"png", "apng", "jpg", "jpeg", "gif",
                                                                    "webp", "avif", "bmp", "ico", "svg"};
    const std::string lower_case = lowered(extension);
    return std::find(extensions.begin(), extensions.end(), lower_case) != extensions.end();
}

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view signature)
{
    // A file too short for the signature just does not match; this also keeps the comparison below
    // inside the bytes.
    if (bytes.size() < at + signature.size()) return false;
    // Both sides are compared as unsigned bytes, since a signature character such as 0x89 may be
    // negative as a char.
    return std::equal(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char expected, std::uint8_t byte) { return static_cast<std::uint8_t>(expected) == byte; });
}

// SVG markup: after an optional byte order mark, white space, an XML declaration, comments
// and a doctype, the first element is svg.
bool is_svg_markup(std::span<const std::uint8_t> bytes)
{
    // Only the first 4096 bytes are searched, so an svg element that starts after them is not
    // found.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4096));
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (true) {
        const auto start = text.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) return false;
        text.remove_prefix(start);
        const bool prologue = text.starts_with("<?") || text.starts_with("<!--") || text.starts_with("<!");
        if (!prologue) break;
        // "<!--" is tested before the plain "<!" case, so a ">" inside a comment does not end it
        // early.
        const std::string_view end = text.starts_with("<?") ? "?>" : text.starts_with("<!--") ? "-->" : ">";
        const auto closes = text.find(end);
        if (closes == std::string_view::npos) return false;
        text.remove_prefix(closes + end.size());
    }
    // The character after the name must end it: "<svg>" and "<svg width" pass, "<svgx" does not.
    // The size is tested before text[4] is read.
    return text.starts_with("<svg") && text.size() > 4 && std::string_view(" \t\r\n>/").find(text[4]) != std::string_view::npos;
}

AssetResponse refused(PictureRefusal refusal, std::string_view origin)
{
    const std::string_view reason = describe(refusal);
    return {404,
            {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(origin)}},
            {reason.begin(), reason.end()}};
}

// Reads exactly the `size` bytes the caller measured. A file that has shrunk since then gives
// nothing; one that has grown is cut at `size`, so the caller's limit still holds.
std::optional<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& file, std::uintmax_t size)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
    return bytes;
}

}  // namespace

std::string PictureFolder::address() const { return std::string(pictures_root) + token + "/"; }

PictureFolder pictures_beside(const std::filesystem::path& document)
{
    // Four draws of eight hexadecimal digits make a token of 32 digits. Each draw is written
    // lowest digit first: 0x1234abcd becomes "dcba4321".
    std::random_device random;
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t value = random();
        for (int j = 0; j < 8; ++j, value >>= 4) token += digits[value & 15];
    }
    return {document.parent_path(), std::move(token)};
}

std::string_view describe(PictureRefusal refusal)
{
    switch (refusal) {
    case PictureRefusal::other_folder: return "not a picture of this document";
    case PictureRefusal::absolute: return "not a path inside the document's folder";
    case PictureRefusal::leaves_folder: return "outside the document's folder";
    case PictureRefusal::unsafe_name: return "not a file name";
    case PictureRefusal::too_long: return "name too long";
    case PictureRefusal::not_a_picture: return "not a picture";
    case PictureRefusal::too_large: return "picture too large";
    case PictureRefusal::unreadable: return "no such picture";
    }
    return "refused";
}

std::variant<std::string, PictureRefusal> path_in_picture_folder(std::string_view url, std::string_view token)
{
    // The path of the URL, without its scheme, authority, query and fragment.
    if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos && scheme_end < url.find('/')) {
        const auto path_start = url.find_first_of("/?#", scheme_end + 3);
        url = path_start == std::string_view::npos ? std::string_view{} : url.substr(path_start);
    }
    // Cut while still encoded, so an escaped "%3F" stays part of the file's name.
    url = url.substr(0, url.find_first_of("?#"));
    // An empty token is a prefix of everything: without this test "/.pictures//a.png" would match
    // it.
    if (token.empty() || !url.starts_with(pictures_root)) return PictureRefusal::other_folder;
    url.remove_prefix(pictures_root.size());
    // The slash must follow at once, so the token "ab" does not match "abc/a.png". The size
    // comparison keeps the index in range.
    if (!url.starts_with(token) || url.size() == token.size() || url[token.size()] != '/') {
        return PictureRefusal::other_folder;
    }
    return std::string(url.substr(token.size() + 1));
}

std::variant<std::filesystem::path, PictureRefusal> locate_picture(const std::filesystem::path& folder,
                                                                   std::string_view asked)
{
    // An escaped byte takes three characters, so more than 3 * 1024 = 3072 cannot decode to a
    // permitted length; this bounds the decoding work.
    if (asked.size() > 3 * longest_path) return PictureRefusal::too_long;
    // Decoded first, so that an escaped "..", "/" or NUL is what it stands for.
    const std::string path = percent_decode(asked);
    if (path.size() > longest_path) return PictureRefusal::too_long;
    if (path.starts_with('/') || path.starts_with('\\')) return PictureRefusal::absolute;
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // With "<=", a path that is empty or ends in a separator yields one last empty component,
    // which is skipped; `start` then passes the size and the loop ends.
    while (start <= path.size()) {
        const auto end = std::min(path.find_first_of("/\\", start), path.size());
        // The components are views into `path`, which must stay unchanged until the file is put
        // together.
        const std::string_view component = std::string_view(path).substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        // "a/../b.png" becomes "b.png"; in "a/../../b.png" the second ".." finds nothing left to
        // take and is refused.
        if (component == "..") {
            if (components.empty()) return PictureRefusal::leaves_folder;
            components.pop_back();
            continue;
        }
        // "C:" and "C:x" name a drive, not a folder of the document's.
        if (components.empty() && component.size() >= 2 && component[1] == ':') return PictureRefusal::absolute;
        if (component.size() > longest_component) return PictureRefusal::too_long;
        if (is_unsafe_component(component)) return PictureRefusal::unsafe_name;
        components.push_back(component);
    }
    // Nothing is left for "", "." or "a/.."; testing that first keeps back() valid.
    if (components.empty() || !is_picture_extension(extension_of(components.back()))) {
        return PictureRefusal::not_a_picture;
    }
    std::filesystem::path file = folder;
    for (const auto component : components) {
        // Going through char8_t makes the path read the bytes as UTF-8 on each platform, where a
        // plain char string on Windows would follow the code page. Appending an absolute path
        // would replace the folder, but the checks above let no separator or colon into a
        // component.
        file /= std::filesystem::path(std::u8string(component.begin(), component.end()));
    }
    return file;
}

bool lies_within(const std::filesystem::path& folder, const std::filesystem::path& file)
{
    // Comparing whole components keeps "/a/doc2/x.png" out of "/a/doc", which a comparison of text
    // prefixes would let in.
    auto in_folder = folder.begin();
    auto in_file = file.begin();
    for (; in_folder != folder.end(); ++in_folder, ++in_file) {
        if (in_folder->empty() && std::next(in_folder) == folder.end()) break;  // a trailing separator
        if (in_file == file.end() || *in_folder != *in_file) return false;
    }
    // Something must remain after the folder's components: the folder itself does not lie within
    // itself.
    return in_file != file.end();
}

std::optional<std::string_view> picture_media_type(std::span<const std::uint8_t> bytes, std::string_view extension)
{
    // The bytes decide, not the name: a PNG named "a.jpg" is answered as image/png.
    if (starts_with_bytes(bytes, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts_with_bytes(bytes, 0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (starts_with_bytes(bytes, 0, "GIF87a") || starts_with_bytes(bytes, 0, "GIF89a")) return "image/gif";
    if (starts_with_bytes(bytes, 0, "RIFF") && starts_with_bytes(bytes, 8, "WEBP")) return "image/webp";
    if (starts_with_bytes(bytes, 4, "ftypavif") || starts_with_bytes(bytes, 4, "ftypavis")) return "image/avif";
    if (starts_with_bytes(bytes, 0, "BM")) return "image/bmp";
    // The length is given because the text starts with NUL: without it the view would be empty and
    // match every file that got this far.
    if (starts_with_bytes(bytes, 0, std::string_view("\0\0\1\0", 4))) return "image/x-icon";
    // Markup has no fixed signature, so SVG alone also needs the right extension.
    if (lowered(extension) == "svg" && is_svg_markup(bytes)) return "image/svg+xml";
    return std::nullopt;
}

AssetResponse answer_picture_request(const PictureFolder& pictures, std::string_view url, std::string_view origin)
{
    const auto asked = path_in_picture_folder(url, pictures.token);
    if (const auto* refusal = std::get_if<PictureRefusal>(&asked)) return refused(*refusal, origin);
    const auto located = locate_picture(pictures.folder, std::get<std::string>(asked));
    if (const auto* refusal = std::get_if<PictureRefusal>(&located)) return refused(*refusal, origin);
    const auto& file = std::get<std::filesystem::path>(located);

    // Links are followed, but only to files inside the folder, itself as links lead.
    const auto real_folder = resolved_path(pictures.folder);
    // The checks and the reading below use this resolved path, not the one that was asked for.
    const auto real_file = resolved_path(file);
    if (!real_folder || !real_file) return refused(PictureRefusal::unreadable, origin);
    if (!lies_within(*real_folder, *real_file)) return refused(PictureRefusal::leaves_folder, origin);
    std::error_code error;
    if (!std::filesystem::is_regular_file(*real_file, error)) return refused(PictureRefusal::unreadable, origin);
    const auto size = std::filesystem::file_size(*real_file, error);
    // Tested before the size, because a failed file_size returns the largest value and would be
    // reported as too large.
    if (error) return refused(PictureRefusal::unreadable, origin);
    if (size > largest_picture) return refused(PictureRefusal::too_large, origin);
    auto bytes = read_whole(*real_file, size);
    if (!bytes) return refused(PictureRefusal::unreadable, origin);

    // The extension comes from the name asked for, not from a link's target. `name` must outlive
    // the view that extension_of returns into it.
    const std::u8string name = file.filename().u8string();
    const auto type = picture_media_type(*bytes, extension_of(std::string_view(reinterpret_cast<const char*>(name.data()), name.size())));
    if (!type) return refused(PictureRefusal::not_a_picture, origin);
    // An SVG shown on its own runs no script and loads nothing; no engine guesses another type.
    return {200,
            {{"Access-Control-Allow-Origin", std::string(origin)},
             {"Content-Type", std::string(*type)},
             {"X-Content-Type-Options", "nosniff"},
             {"Content-Security-Policy", "default-src 'none'; img-src data:; style-src 'unsafe-inline'; sandbox"}},
            std::move(*bytes)};
}

}  // namespace tessivo
