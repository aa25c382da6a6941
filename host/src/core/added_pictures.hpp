#pragma once

// Pictures the user adds to a document (插入图片, a pasted or dropped picture) become files
// of its own: copied into a folder beside it, "<name>.assets", under a generated name, and
// referred to from the text by a reference relative to the document, so that the preview
// shows them (document_pictures.hpp) and they go where the document goes.

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo {

// The generated name of a picture chosen as `chosen_name` at `milliseconds` since the Unix
// epoch: "image-", the milliseconds, ".", the extension (what follows the name's last ".";
// the whole name without one).
std::string generated_picture_name(std::string_view chosen_name, std::int64_t milliseconds);

// The folder of `document`'s added pictures: "<its name without extension>.assets" beside it.
std::filesystem::path assets_folder_of(const std::filesystem::path& document);

// The reference from `document`'s text to `file_name` in its assets folder, escaped where
// Markdown's link destinations or URLs would read a character otherwise.
std::string picture_reference(const std::filesystem::path& document, std::string_view file_name);

struct AddedPicture {
    std::string reference;  // picture_reference's
    std::string name;       // the generated name
};

// Puts `bytes` (nothing: a copy of `source`) into `document`'s assets folder, made when
// first needed, under the name generated for `chosen_name` at `milliseconds` (a later
// millisecond where that name is taken): a new file, never one replaced.
Result<AddedPicture> add_picture(const std::filesystem::path& document, std::string_view chosen_name,
                                 std::int64_t milliseconds, const std::filesystem::path& source,
                                 const std::optional<std::string>& bytes = std::nullopt);

// Standard base64 (padding optional); nothing for anything else.
std::optional<std::string> decode_base64(std::string_view text);

// Whether `file`'s name says it is a picture the preview can show.
bool is_picture_file_name(const std::filesystem::path& file);

}  // namespace tessivo
