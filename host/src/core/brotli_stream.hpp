#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessivo {

// Decodes a whole Brotli stream into a new buffer. Returns nothing when the stream is
// corrupt or truncated, so a caller never sees a partial body.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace tessivo
