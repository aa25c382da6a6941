// Prints the core's answer to each URL given, one JSON object a line, in the stand-in
// engine's recording format: what the program must hand the engine, byte for byte.
//
//   tessivo-core-answer.exe http://tessivo.localhost/ http://tessivo.localhost/docs/ ...

#include "core/request_answer.hpp"
#include "embedded/embedded_data.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    constexpr std::string_view origin = "http://tessivo.localhost";
    const tessivo::AssetTable assets(tessivo::embedded::assets());
    for (int i = 1; i < argc; ++i) {
        const tessivo::AssetResponse answer = tessivo::answer_request(assets, argv[i], origin);
        std::string line = "{\"uri\": " + quoted(argv[i]) + ", \"status\": " + std::to_string(answer.status) +
                           ", \"headers\": [";
        for (std::size_t h = 0; h < answer.headers.size(); ++h) {
            if (h) line += ", ";
            line += '[';
            line += quoted(answer.headers[h].first);
            line += ", ";
            line += quoted(answer.headers[h].second);
            line += ']';
        }
        line += "], \"body\": \"";
        static constexpr char digits[] = "0123456789abcdef";
        for (const std::uint8_t byte : answer.body) {
            line += digits[byte >> 4];
            line += digits[byte & 15];
        }
        line += "\"}\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return 0;
}
