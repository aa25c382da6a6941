#pragma once

// How every request to the page origin is answered from the asset table. Only the URL
// of a request is read; method and headers play no part.

#include "asset_table.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessivo {

struct PictureFolder;

struct AssetResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
    std::vector<std::uint8_t> body;

    [[nodiscard]] std::string_view header(std::string_view name) const;
};

// The path a request looks up: query and fragment cut off, one trailing "/" dropped,
// percent-decoded, one leading "/" dropped; empty becomes "index.html".
std::string looked_up_path(std::string_view url);

// The table key for a path: "/" before its components, where "/" and "\" both separate
// components, empty and "." components vanish and ".." is kept as it is.
std::string key_for_path(std::string_view path);

// Answers one request. `url` is the whole request URL (or just its path), `origin` the
// serialised page origin sent back in Access-Control-Allow-Origin.
AssetResponse answer_request(const AssetTable& assets, std::string_view url, std::string_view origin);

// Answers one request of the page: the document's pictures (document_pictures.hpp) under
// their address, refused without `pictures`; everything else from the assets.
AssetResponse answer_page_request(const AssetTable& assets, const PictureFolder* pictures, std::string_view url,
                                  std::string_view origin);

}  // namespace tessivo
