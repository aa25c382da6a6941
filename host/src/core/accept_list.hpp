#pragma once

// A file input's accept list ("image/*", ".md,.markdown,.txt") as a file chooser needs
// it: file extensions and media types.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo {

// The files a document is opened from, as the page's document chooser lists them.
inline constexpr const char* document_accept_list = ".md,.markdown,.txt";

struct AcceptList {
    std::vector<std::string> extensions;   // lower case, with the leading dot
    std::vector<std::string> media_types;  // lower case, "type/subtype" or "type/*"

    friend bool operator==(const AcceptList&, const AcceptList&) = default;
};

AcceptList parse_accept_list(std::string_view accept);

// The engine reports only the media types of the input whose chooser it opens. Of the
// accept lists of the page's file inputs, the one that names exactly those media types
// is that input's, as long as every input that matches carries the same list.
std::optional<AcceptList> identify_accept_list(const std::vector<std::string>& accept_attributes,
                                               const std::vector<std::string>& engine_media_types);

// A glob that matches the extension in any letter case: ".md" gives "*.[mM][dD]".
std::string case_insensitive_glob(std::string_view extension);

}  // namespace tessivo
