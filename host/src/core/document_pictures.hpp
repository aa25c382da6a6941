#pragma once

// The document's own pictures, as the page asks for them: a relative picture in the
// preview is asked for under an address of the page origin that names the document's
// folder by a random token, new for every document, so that a page cannot name another
// folder. Only files in that folder or below it are answered, only pictures, only when
// they really are the files their names say; everything else is refused before anything
// is read.

#include "core/request_answer.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tessivo {

// Where every document's pictures are asked for: "/.pictures/<token>/<path in its folder>".
inline constexpr std::string_view pictures_root = "/.pictures/";

// The folder of one document's pictures and the token that names it.
struct PictureFolder {
    std::filesystem::path folder;
    std::string token;

    // The address the page puts before a relative picture: "/.pictures/<token>/".
    std::string address() const;
};

// The folder of `document`'s pictures under a new token.
PictureFolder pictures_beside(const std::filesystem::path& document);

// Why a picture is not answered.
enum class PictureRefusal {
    other_folder,       // the address names no folder, or another document's
    absolute,           // a path from the root, a drive or a server instead of from the folder
    leaves_folder,      // ".." that climbs out of the folder, or a link that leads out of it
    unsafe_name,        // NUL or another control character, ":", a device name, a trailing dot
    too_long,
    not_a_picture,      // not a picture's name, or its bytes are no picture
    too_large,
    unreadable,         // no such file, or it cannot be read
};
std::string_view describe(PictureRefusal refusal);

// The part of a request URL's path after the folder's address, still percent-encoded; a
// URL under another token or outside pictures_root is refused as other_folder.
std::variant<std::string, PictureRefusal> path_in_picture_folder(std::string_view url, std::string_view token);

// Which file of the folder `folder` a path asked for names (percent-encoded, "/" or "\"
// between components), worked out from the text alone: the file, or why it is refused.
// "." and empty components vanish and ".." takes the one before it, but never past the
// folder.
std::variant<std::filesystem::path, PictureRefusal> locate_picture(const std::filesystem::path& folder,
                                                                   std::string_view asked);

// Whether `file` lies inside `folder`, both as the file system resolved them (links
// followed), compared component by component.
bool lies_within(const std::filesystem::path& folder, const std::filesystem::path& file);

// The media type of a picture's bytes, by their signature (SVG: markup that opens an svg
// element), or nothing when they are none of the picture types answered.
std::optional<std::string_view> picture_media_type(std::span<const std::uint8_t> bytes, std::string_view extension);

// Pictures larger than this are not read.
inline constexpr std::uintmax_t largest_picture = 64ull << 20;

// Answers a request for one of `pictures`' files: the picture, or 404 and nothing read.
AssetResponse answer_picture_request(const PictureFolder& pictures, std::string_view url, std::string_view origin);

}  // namespace tessivo
