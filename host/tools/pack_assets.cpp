// tessivo-pack: turns the page's assets and the icon into C++ source at build time.
//
//   tessivo-pack <manifest> <source-root> <icon.ico> <output.cpp>
//
// Every asset named by the manifest is compressed with Brotli at quality 11; the icon's
// 256 x 256 image (a bottom-up BGRA bitmap) becomes top-down RGBA pixels. A key named on
// several lines in a row is one asset: its sources joined, a line break between them (so
// that the page loads a library's parts with one request).

#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Asset {
    std::string key;
    std::vector<std::string> sources;
};

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<Asset> read_manifest(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the manifest " + path);
    std::vector<Asset> assets;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key.starts_with('#')) continue;
        std::string source;
        std::string extra;
        if (!(words >> source) || (words >> extra) || !key.starts_with('/')) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": expected \"/key source-path\"");
        }
        if (!assets.empty() && assets.back().key == key) {
            assets.back().sources.push_back(source);
            continue;
        }
        for (const auto& asset : assets) {
            if (asset.key == key) {
                throw std::runtime_error(path + ":" + std::to_string(number) + ": " + key +
                                         " is named again after other keys; name its sources on lines in a row");
            }
        }
        assets.push_back({key, {source}});
    }
    return assets;
}

Bytes read_sources(const std::string& root, const Asset& asset)
{
    Bytes joined;
    for (const auto& source : asset.sources) {
        if (!joined.empty()) joined.push_back('\n');
        const Bytes part = read_file(root + "/" + source);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

Bytes compress(const Bytes& raw)
{
    Bytes out(BrotliEncoderMaxCompressedSize(raw.size()) + 1024);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               raw.data(), &size, out.data())) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::uint32_t little_endian(const Bytes& data, std::size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | data.at(at + static_cast<std::size_t>(i));
    return value;
}

// The one 256 x 256, 32-bit image of an icon file, as top-down RGBA.
Bytes icon_pixels(const std::string& path)
{
    const Bytes ico = read_file(path);
    constexpr int size = 256;
    if (little_endian(ico, 2, 2) != 1 || little_endian(ico, 4, 2) < 1) throw std::runtime_error(path + ": not an icon");
    const std::size_t offset = little_endian(ico, 18, 4);
    const auto width = static_cast<std::int32_t>(little_endian(ico, offset + 4, 4));
    const auto height = static_cast<std::int32_t>(little_endian(ico, offset + 8, 4));
    if (width != size || height != 2 * size || little_endian(ico, offset + 14, 2) != 32 ||
        little_endian(ico, offset + 16, 4) != 0) {
        throw std::runtime_error(path + ": the first image is not an uncompressed 256 x 256, 32-bit bitmap");
    }
    const std::size_t pixels = offset + little_endian(ico, offset, 4);
    Bytes rgba(size * size * 4);
    for (int row = 0; row < size; ++row) {
        const std::size_t from = pixels + static_cast<std::size_t>(size - 1 - row) * size * 4;
        for (int column = 0; column < size; ++column) {
            const std::size_t in = from + static_cast<std::size_t>(column) * 4;
            const std::size_t out = (static_cast<std::size_t>(row) * size + column) * 4;
            rgba[out + 0] = ico.at(in + 2);
            rgba[out + 1] = ico.at(in + 1);
            rgba[out + 2] = ico.at(in + 0);
            rgba[out + 3] = ico.at(in + 3);
        }
    }
    return rgba;
}

// A byte array as a string literal of octal escapes, which compilers read far faster
// than a list of integers.
void write_literal(std::ostream& out, const Bytes& data)
{
    constexpr std::size_t per_line = 32;
    if (data.empty()) out << "\"\"";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % per_line == 0) out << (i ? "\"\n    \"" : "\"");
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\%03o", data[i]);
        out << escape;
    }
    if (!data.empty()) out << '"';
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: tessivo-pack <manifest> <source-root> <icon.ico> <output.cpp>\n";
        return 2;
    }
    try {
        const std::string root = argv[2];
        std::ostringstream code;
        code << "// Generated by tessivo-pack from " << argv[1] << ". Do not edit.\n"
             << "#include \"embedded/embedded_data.hpp\"\n\n"
             << "namespace tessivo::embedded {\nnamespace {\n\n";

        const auto assets = read_manifest(argv[1]);
        std::size_t raw_total = 0;
        std::size_t packed_total = 0;
        for (std::size_t i = 0; i < assets.size(); ++i) {
            const Bytes raw = read_sources(root, assets[i]);
            const Bytes packed = compress(raw);
            raw_total += raw.size();
            packed_total += packed.size();
            code << "// " << assets[i].key << ": " << raw.size() << " bytes, " << packed.size()
                 << " compressed\nconstexpr char asset_" << i << "[] =\n    ";
            write_literal(code, packed);
            code << ";\n\n";
        }

        code << "constexpr char window_icon[] =\n    ";
        write_literal(code, icon_pixels(argv[3]));
        code << ";\n\ntemplate <std::size_t N>\nstd::span<const std::uint8_t> bytes_of(const char (&literal)[N])\n{\n"
             << "    return {reinterpret_cast<const std::uint8_t*>(literal), N - 1};\n}\n\n"
             << "}  // namespace\n\nstd::span<const AssetEntry> assets()\n{\n"
             << "    static const AssetEntry entries[] = {\n";
        for (std::size_t i = 0; i < assets.size(); ++i) {
            code << "        {" << quoted(assets[i].key) << ", bytes_of(asset_" << i << ")},\n";
        }
        if (assets.empty()) throw std::runtime_error("the manifest names no asset");
        code << "    };\n    return entries;\n}\n\n"
             << "std::span<const std::uint8_t> window_icon_rgba() { return bytes_of(window_icon); }\n\n"
             << "}  // namespace tessivo::embedded\n";

        std::ofstream out(argv[4], std::ios::binary);
        out << code.str();
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[4]);
        std::cout << "tessivo-pack: " << assets.size() << " assets, " << raw_total << " bytes packed into "
                  << packed_total << '\n';
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "tessivo-pack: " << error.what() << '\n';
        return 1;
    }
}
