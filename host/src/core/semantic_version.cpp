#include "semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace tessivo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool is_numeric(std::string_view part)
{
    return !part.empty() && std::ranges::all_of(part, is_digit);
}

// A numeric part: digits only, no leading zero unless it is "0".
bool parse_number(std::string_view part, std::uint64_t& out)
{
    if (!is_numeric(part) || (part.size() > 1 && part[0] == '0')) return false;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), out);
    return error == std::errc{} && end == part.data() + part.size();
}

bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero)
{
    return std::ranges::all_of(split(text, '.'), [&](std::string_view id) {
        if (id.empty() || !std::ranges::all_of(id, is_identifier_char)) return false;
        return !numeric_without_leading_zero || !is_numeric(id) || id.size() == 1 || id[0] != '0';
    });
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text)
{
    const auto fail = [&] { return Error{"invalid semantic version \"" + std::string(text) + "\""}; };

    SemanticVersion version;
    std::string_view core = text;
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build_metadata = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
        if (!valid_identifiers(version.build_metadata, false)) return fail();
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        core = core.substr(0, dash);
        if (!valid_identifiers(version.pre_release, true)) return fail();
    }

    const auto numbers = split(core, '.');
    if (numbers.size() != 3 || !parse_number(numbers[0], version.major) ||
        !parse_number(numbers[1], version.minor) || !parse_number(numbers[2], version.patch)) {
        return fail();
    }
    return version;
}

}  // namespace tessivo
