// GB18030 through glibc's iconv (core/document_encoding.hpp).

#include "core/document_encoding.hpp"

#include <iconv.h>

#include <cerrno>

namespace tessivo {
namespace {

// One conversion descriptor for one call.
class Converter {
public:
    Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok()) iconv_close(descriptor_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `in` as far as it can, appending to `out`; the errno it stopped at, or 0.
    int convert(std::string_view& in, std::string& out)
    {
        char buffer[16384];
        while (!in.empty()) {
            char* source = const_cast<char*>(in.data());
            std::size_t left = in.size();
            char* target = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t done = iconv(descriptor_, &source, &left, &target, &room);
            out.append(buffer, static_cast<std::size_t>(target - buffer));
            in.remove_prefix(in.size() - left);
            if (done == static_cast<std::size_t>(-1) && errno != E2BIG) return errno;
        }
        return 0;
    }

private:
    iconv_t descriptor_;
};

}  // namespace

std::string gb18030_to_utf8(std::string_view bytes, bool& lossy)
{
    Converter converter("UTF-8", "GB18030");
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    if (!converter.ok()) {
        lossy = true;
        return out;
    }
    while (!bytes.empty()) {
        if (converter.convert(bytes, out) == 0) break;
        // A byte that starts no character (or a character cut off at the end) stands as U+FFFD.
        out += "\xEF\xBF\xBD";
        lossy = true;
        bytes.remove_prefix(1);
    }
    return out;
}

std::optional<std::string> utf8_to_gb18030(std::string_view text)
{
    Converter converter("GB18030", "UTF-8");
    if (!converter.ok()) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    if (converter.convert(text, out) != 0) return std::nullopt;
    return out;
}

}  // namespace tessivo
