#include "accept_list.hpp"

#include <algorithm>

namespace tessivo {
namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\n\r\f");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r\f");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> sorted(std::vector<std::string> items)
{
    std::ranges::sort(items);
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

}  // namespace

AcceptList parse_accept_list(std::string_view accept)
{
    AcceptList list;
    std::size_t start = 0;
    while (start <= accept.size()) {
        const auto comma = std::min(accept.find(',', start), accept.size());
        const std::string entry = lower(trim(accept.substr(start, comma - start)));
        start = comma + 1;
        if (entry.size() > 1 && entry.front() == '.') {
            if (std::ranges::find(list.extensions, entry) == list.extensions.end()) list.extensions.push_back(entry);
        } else if (const auto slash = entry.find('/'); slash != std::string::npos && slash > 0 && slash + 1 < entry.size()) {
            if (std::ranges::find(list.media_types, entry) == list.media_types.end()) list.media_types.push_back(entry);
        }
    }
    return list;
}

std::optional<AcceptList> identify_accept_list(const std::vector<std::string>& accept_attributes,
                                               const std::vector<std::string>& engine_media_types)
{
    std::vector<std::string> wanted;
    for (const auto& type : engine_media_types) wanted.push_back(lower(type));
    wanted = sorted(std::move(wanted));

    std::optional<AcceptList> found;
    for (const auto& attribute : accept_attributes) {
        AcceptList list = parse_accept_list(attribute);
        if (sorted(list.media_types) != wanted) continue;
        if (found && *found != list) return std::nullopt;  // two inputs fit: no telling which
        found = std::move(list);
    }
    return found;
}

std::string case_insensitive_glob(std::string_view extension)
{
    std::string glob = "*";
    for (const char c : extension) {
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        const char low = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        if (upper != low) {
            glob += '[';
            glob += low;
            glob += upper;
            glob += ']';
        } else if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') {
            glob += '[';
            glob += c;
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

}  // namespace tessivo
