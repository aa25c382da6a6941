#pragma once

// A small asset table built at test time, with real Brotli streams.

#include "core/asset_table.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tessivo::testing {

std::vector<std::uint8_t> brotli_compress(const std::string& text);

class AssetFixture {
public:
    // Each pair is a key and the text stored (compressed) under it.
    explicit AssetFixture(const std::vector<std::pair<std::string, std::string>>& files);
    // Stores `bytes` under `key` as they are, e.g. a corrupt stream.
    void add_raw(std::string key, std::vector<std::uint8_t> bytes);
    AssetTable table() const;

private:
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> stored_;
};

}  // namespace tessivo::testing
