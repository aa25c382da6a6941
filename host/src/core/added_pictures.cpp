/*
 * Puts a picture into the folder that belongs to a document and works out the text that refers to
 * it. add_picture leads: it makes the folder, tries generated names until one is free, hands the
 * writing to write_new_file and returns the escaped reference with the bare name. Nothing is
 * remembered between calls, so which names are taken is learnt from the disk. The base64 decoder
 * and the file name check stand apart from that path.
 */
#include "core/added_pictures.hpp"

#include "core/path_utf8.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

namespace tessivo {
namespace {

// A path made from char8_t text is read as UTF-8 on every platform; plain char text would be read
// in the native narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path from_utf8(std::string_view text) { return std::filesystem::path(std::u8string(text.begin(), text.end())); }

// Writes a new file at `target`, failing where one is there.
Result<void> write_new_file(const std::filesystem::path& target, const std::filesystem::path& source,
                            const std::optional<std::string>& bytes)
{
    std::error_code error;
    if (!bytes) {
        // With copy_options::none an existing target makes the copy fail instead of being
        // replaced. The fixed text covers a false result that comes without an error code.
        if (!std::filesystem::copy_file(source, target, std::filesystem::copy_options::none, error)) {
            return Error{error ? error.message() : "the file is there"};
        }
        return {};
    }
    if (std::filesystem::exists(target, error)) return Error{"the file is there"};
    std::ofstream out(target, std::ios::binary);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    // Closing flushes what is still buffered, so a full disk may show only now; the stream is
    // tested after it. The partial file is then removed, so that it does not stay behind under a
    // picture's name.
    out.close();
    if (!out) {
        std::filesystem::remove(target, error);
        return Error{"cannot write " + path_utf8(target)};
    }
    return {};
}

}  // namespace

std::string generated_picture_name(std::string_view chosen_name, std::int64_t milliseconds)
{
    // "shot.v2.PNG" at 1700 gives "image-1700.PNG": only the last dot counts and the letter case
    // stays.
    const auto dot = chosen_name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? chosen_name : chosen_name.substr(dot + 1);
    return "image-" + std::to_string(milliseconds) + "." + std::string(extension);
}

std::filesystem::path assets_folder_of(const std::filesystem::path& document)
{
    // Only the last extension goes, so "notes.v2.md" gives "notes.v2.assets". Appending keeps the
    // ".v2", which replace_extension would take for an extension and drop.
    std::filesystem::path name = document.stem();
    name += ".assets";
    return document.parent_path() / name;
}

std::string picture_reference(const std::filesystem::path& document, std::string_view file_name)
{
    const std::string folder = path_utf8(assets_folder_of(document).filename());
    std::string reference;
    // Works byte by byte: a space (0x20) becomes "%20", and "%" itself becomes "%25", so a name
    // that already holds "%20" still points to its own file. Bytes of non-ASCII characters pass
    // unchanged; the cast to unsigned char keeps them from counting as negative and so below 0x20.
    for (const char c : folder + "/" + std::string(file_name)) {
        static constexpr std::string_view escaped = " ()<>[]%#?\\\"'";
        if (escaped.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20) {
            static constexpr char digits[] = "0123456789ABCDEF";
            reference += '%';
            reference += digits[static_cast<unsigned char>(c) >> 4];
            reference += digits[static_cast<unsigned char>(c) & 15];
        } else {
            reference += c;
        }
    }
    return reference;
}

Result<AddedPicture> add_picture(const std::filesystem::path& document, std::string_view chosen_name,
                                 std::int64_t milliseconds, const std::filesystem::path& source,
                                 const std::optional<std::string>& bytes)
{
    const std::filesystem::path folder = assets_folder_of(document);
    std::error_code error;
    // A folder that is already there is no error.
    std::filesystem::create_directories(folder, error);
    if (error) return Error{"cannot make the folder " + path_utf8(folder) + ": " + error.message()};
    // Pictures added within one millisecond, or a name left from before, take the next one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = generated_picture_name(chosen_name, milliseconds + attempt);
        const std::filesystem::path target = folder / from_utf8(name);
        // When existence cannot be told, exists returns false and the write below is tried, so its
        // error is the one reported.
        if (std::filesystem::exists(target, error)) continue;
        // A failed write ends the call; only a name found taken leads to the next attempt.
        if (auto written = write_new_file(target, source, bytes); !written) {
            return Error{"cannot put the picture into " + path_utf8(folder) + ": " + written.error().message};
        }
        return AddedPicture{picture_reference(document, name), name};
    }
    return Error{"no free name for the picture in " + path_utf8(folder)};
}

std::optional<std::string> decode_base64(std::string_view text)
{
    while (text.ends_with('=')) text.remove_suffix(1);
    // Padding is already gone, so the length alone tells how many bytes the last group holds. An
    // "=" further in, a space or a line break makes the whole input fail; empty input gives an
    // empty string.
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        std::uint32_t value = 0;
        if (c >= 'A' && c <= 'Z') value = static_cast<std::uint32_t>(c - 'A');
        else if (c >= 'a' && c <= 'z') value = static_cast<std::uint32_t>(c - 'a' + 26);
        else if (c >= '0' && c <= '9') value = static_cast<std::uint32_t>(c - '0' + 52);
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else return std::nullopt;
        // Four characters of 6 bits fill 24 bits, which leave as three bytes: "TWFu" gives "Man".
        bits = (bits << 6) | value;
        if (++count == 4) {
            bytes += static_cast<char>((bits >> 16) & 0xff);
            bytes += static_cast<char>((bits >> 8) & 0xff);
            bytes += static_cast<char>(bits & 0xff);
            bits = 0;
            count = 0;
        }
    }
    // One character left over carries 6 bits, too few for a byte. Two carry 12, of which the low 4
    // are dropped ("TQ" gives "M"); three carry 18, of which the low 2 are dropped.
    if (count == 1) return std::nullopt;
    if (count == 2) bytes += static_cast<char>((bits >> 4) & 0xff);
    if (count == 3) {
        bytes += static_cast<char>((bits >> 10) & 0xff);
        bytes += static_cast<char>((bits >> 2) & 0xff);
    }
    return bytes;
}

bool is_picture_file_name(const std::filesystem::path& file)
{
    // A name such as ".png" has no extension for std::filesystem, so it is not a picture here.
    std::string extension = path_utf8(file.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    static constexpr std::array<std::string_view, 10> pictures = {".png", ".apng", ".jpg", ".jpeg", ".gif",
                                                                  ".webp", ".avif", ".bmp", ".ico", ".svg"};
    return std::find(pictures.begin(), pictures.end(), extension) != pictures.end();
}

}  // namespace tessivo
