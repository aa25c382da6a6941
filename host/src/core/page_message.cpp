/*
 * Turns one JSON message from the page into a PageMessage, or into nothing. A cursor-based reader
 * walks the text once from left to right, and the parser collects the members it knows in whatever
 * order they come. Only after the closing brace and the end of input are confirmed does it match
 * the kind against the members that kind needs. There is no partial result: the first syntax error
 * or missing member drops the whole message.
 */
#include "core/page_message.hpp"

#include "core/added_pictures.hpp"
#include "core/text_decoding.hpp"

#include <cstdint>
#include <cstring>

namespace tessivo {
namespace {

// A reader of the small JSON subset the page sends: one object whose members are
// strings, booleans, numbers or null. Anything else fails the message.
class Reader {
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit Reader(std::string_view json) : json_(json) {}

    bool done()
    {
        skip_space();
        return at_ == json_.size();
    }
    // Consumes `c` only on a match. On a mismatch just the white space before it has been passed,
    // so the caller can try something else at the same place.
    bool take(char c)
    {
        skip_space();
        if (at_ < json_.size() && json_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // What follows the word is not looked at: "truex" yields true and leaves the x, on which the
    // parser's next take of a comma or brace fails.
    bool take_word(std::string_view word)
    {
        skip_space();
        if (json_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool peek(char c)
    {
        skip_space();
        return at_ < json_.size() && json_[at_] == c;
    }

    // A string's value as UTF-8. The plain runs between escapes are copied whole.
    std::optional<std::string> string()
    {
        // Returning nothing may leave the cursor in the middle of the string, so the caller has to
        // give up on the message and not try another reading.
        if (!take('"')) return std::nullopt;
        std::string value;
        for (;;) {
            const std::size_t stop = json_.find_first_of("\"\\", at_);
            if (stop == std::string_view::npos) return std::nullopt;
            value.append(json_.substr(at_, stop - at_));
            at_ = stop + 1;
            if (json_[stop] == '"') return value;
            // The text ended right after a backslash, so there is no escape character to read.
            if (at_ >= json_.size()) return std::nullopt;
            const char escape = json_[at_++];
            switch (escape) {
                case '"': value += '"'; break;
                case '\\': value += '\\'; break;
                case '/': value += '/'; break;
                case 'b': value += '\b'; break;
                case 'f': value += '\f'; break;
                case 'n': value += '\n'; break;
                case 'r': value += '\r'; break;
                case 't': value += '\t'; break;
                case 'u': {
                    auto unit = hex4();
                    if (!unit) return std::nullopt;
                    std::uint32_t code = *unit;
                    if (code >= 0xD800 && code <= 0xDBFF && json_.substr(at_, 2) == "\\u") {
                        const std::size_t before = at_;
                        at_ += 2;
                        const auto low = hex4();
                        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            at_ = before;  // a lone high surrogate; the escape after it stands alone
                        }
                    }
                    // Whatever is still a surrogate here had no partner, and UTF-8 has no valid
                    // form for it.
                    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
                    append_utf8(value, code);
                    break;
                }
                default: return std::nullopt;
            }
        }
    }

    std::optional<bool> boolean()
    {
        if (take_word("true")) return true;
        if (take_word("false")) return false;
        return std::nullopt;
    }

    // Skips a number or null; true when there was one.
    bool skip_scalar()
    {
        skip_space();
        if (take_word("null")) return true;
        // The run of characters is not checked as a number, since its value is never used; "1-2"
        // passes too. strchr also finds the terminating NUL of its list, which is why a NUL in the
        // text is ruled out first.
        const std::size_t start = at_;
        while (at_ < json_.size() && json_[at_] != '\0' && std::strchr("+-.0123456789eE", json_[at_])) ++at_;
        return at_ > start;
    }

private:
    void skip_space()
    {
        while (at_ < json_.size() && (json_[at_] == ' ' || json_[at_] == '\t' || json_[at_] == '\n' || json_[at_] == '\r'))
            ++at_;
    }

    // Needs exactly four digits, in either case: "00e9" gives 0xE9. A bad digit leaves the cursor
    // moved, so the caller either restores it or fails.
    std::optional<std::uint32_t> hex4()
    {
        if (at_ + 4 > json_.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = json_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return std::nullopt;
        }
        return value;
    }

    std::string_view json_;
    // Never exceeds json_.size(), which substr relies on: it throws for a start beyond the end.
    std::size_t at_ = 0;
};

}  // namespace

std::optional<PageMessage> parse_page_message(std::string_view json)
{
    Reader reader(json);
    if (!reader.take('{')) return std::nullopt;
    // Optionals keep a missing member apart from an empty one: a save with empty text is accepted,
    // one without text is not.
    std::optional<std::string> kind;
    std::optional<bool> unsaved;
    std::optional<std::string> text;
    std::optional<std::string> id;
    std::optional<std::string> name_member;
    std::optional<std::string> data;
    if (!reader.take('}')) {
        // After a comma the loop demands another member name, so a trailing comma fails the
        // message.
        do {
            const auto name = reader.string();
            if (!name || !reader.take(':')) return std::nullopt;
            if (reader.peek('"')) {
                auto value = reader.string();
                if (!value) return std::nullopt;
                // A repeated member overwrites the earlier value, and names not listed here are
                // read and dropped.
                if (*name == "kind") kind = std::move(value);
                else if (*name == "text") text = std::move(value);
                else if (*name == "id") id = std::move(value);
                else if (*name == "name") name_member = std::move(value);
                else if (*name == "data") data = std::move(value);
            } else if (const auto flag = reader.boolean()) {
                // Only a boolean sets this. "unsaved":1 is skipped as a number, and the message
                // then fails for lack of the member.
                if (*name == "unsaved") unsaved = *flag;
            } else if (!reader.skip_scalar()) {
                return std::nullopt;
            }
        } while (reader.take(','));
        if (!reader.take('}')) return std::nullopt;
    }
    // Every kind needs `unsaved`, and nothing but white space may follow the object. An empty
    // object also ends here.
    if (!reader.done() || !kind || !unsaved) return std::nullopt;

    PageMessage message;
    message.unsaved = *unsaved;
    if (*kind == "state") {
        message.kind = PageMessage::Kind::state;
    } else if (*kind == "open") {
        message.kind = PageMessage::Kind::open;
    } else if (*kind == "detach") {
        message.kind = PageMessage::Kind::detach;
    } else if (*kind == "insertPicture") {
        message.kind = PageMessage::Kind::insert_picture;
    } else if (*kind == "pastePicture" && name_member && data) {
        message.kind = PageMessage::Kind::paste_picture;
        message.name = std::move(*name_member);
        message.data = decode_base64(*data);
        // Data that does not decode drops the message, so a paste_picture message always carries
        // bytes.
        if (!message.data) return std::nullopt;
    } else if (*kind == "text" && text) {
        message.kind = PageMessage::Kind::text;
        message.text = std::move(text);
    } else if ((*kind == "save" || *kind == "saveAs") && text && id) {
        // A known kind that lacks one of its members matches no branch and ends in the final else,
        // just like an unknown kind.
        message.kind = *kind == "save" ? PageMessage::Kind::save : PageMessage::Kind::save_as;
        message.text = std::move(text);
        message.id = std::move(*id);
    } else {
        return std::nullopt;
    }
    return message;
}

}  // namespace tessivo
