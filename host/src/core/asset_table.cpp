#include "asset_table.hpp"

#include <algorithm>

namespace tessivo {

AssetTable::AssetTable(std::span<const AssetEntry> entries) : entries_(entries.begin(), entries.end())
{
    std::ranges::sort(entries_, {}, &AssetEntry::key);
}

const AssetEntry* AssetTable::find(std::string_view key) const
{
    const auto it = std::ranges::lower_bound(entries_, key, {}, &AssetEntry::key);
    return it != entries_.end() && it->key == key ? &*it : nullptr;
}

}  // namespace tessivo
