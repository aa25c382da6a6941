#pragma once

// The stand-in engine's recording: one JSON object a line, appended to a file beside
// the stand-in as each call happens, so that even a crashed run leaves what it did.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace stand_in {

// One line of the recording, built field by field: {"call": "...", "key": value, ...}.
class Record {
public:
    explicit Record(std::string_view call);

    Record& text(std::string_view key, std::string_view utf8);
    Record& text(std::string_view key, const wchar_t* utf16);  // null is recorded as null
    Record& number(std::string_view key, long long value);
    Record& flag(std::string_view key, bool value);
    Record& hresult(std::string_view key, long value);  // as "0x80004005"
    Record& bytes(std::string_view key, std::span<const std::uint8_t> data);  // as hex
    Record& raw(std::string_view key, std::string_view json);  // an already-made JSON value

    [[nodiscard]] std::string line() const { return json_ + "}\n"; }

    static std::string quoted(std::string_view utf8);
    static std::string utf8(const wchar_t* utf16);

private:
    Record& key(std::string_view name);
    std::string json_;
};

}  // namespace stand_in
