/*
 * Holds compressed or raw bytes by key in stored_ and builds an asset table from them on request,
 * so files and raw entries must be added before table() is called to appear in it.
 */
#include "asset_fixture.hpp"

#include <brotli/encode.h>

#include <stdexcept>

namespace tessivo::testing {

std::vector<std::uint8_t> brotli_compress(const std::string& text)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
    std::size_t size = out.size();
    // `size` passes in the buffer's capacity and comes back as the length written, which the
    // resize below cuts the buffer to.
    if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data())) {
        throw std::runtime_error("compression failed");
    }
    out.resize(size);
    return out;
}

AssetFixture::AssetFixture(const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& [key, text] : files) stored_.emplace_back(key, brotli_compress(text));
}

void AssetFixture::add_raw(std::string key, std::vector<std::uint8_t> bytes)
{
    // The bytes skip compression, and a repeated key is appended rather than replaced.
    stored_.emplace_back(std::move(key), std::move(bytes));
}

AssetTable AssetFixture::table() const
{
    std::vector<AssetEntry> entries;
    for (const auto& [key, bytes] : stored_) entries.push_back({key, bytes});
    return AssetTable(entries);
}

}  // namespace tessivo::testing
