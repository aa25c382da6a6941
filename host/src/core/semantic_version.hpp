#pragma once

#include "result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tessivo {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;     // without the leading "-"
    std::string build_metadata;  // without the leading "+"

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" as Semantic Versioning 2.0.0 defines it.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace tessivo
