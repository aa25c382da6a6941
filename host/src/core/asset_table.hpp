#pragma once

// The page's assets as compiled into the program: exact, case-sensitive keys that
// begin with "/", each mapped to a Brotli stream.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tessivo {

struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> brotli;
};

class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::span<const AssetEntry> entries);

    // The entry stored under exactly this key, or nullptr.
    [[nodiscard]] const AssetEntry* find(std::string_view key) const;
    [[nodiscard]] std::span<const AssetEntry> entries() const { return entries_; }

private:
    std::vector<AssetEntry> entries_;  // sorted by key
};

}  // namespace tessivo
