#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tessivo {

// The media type of an asset: first by the content's leading signature (skipped for a
// path ending in ".svg"), then by the path's ending. Never carries a charset.
std::string_view media_type_for(std::span<const std::uint8_t> content, std::string_view path);

}  // namespace tessivo
