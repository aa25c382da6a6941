#include "request_answer.hpp"

#include "brotli_stream.hpp"
#include "document_pictures.hpp"
#include "media_type.hpp"
#include "text_decoding.hpp"

#include <array>

namespace tessivo {
namespace {

// The part of a URL after its scheme and authority; a bare path is returned as it is.
std::string_view path_of(std::string_view url)
{
    const auto scheme_end = url.find("://");
    const auto first_slash = url.find('/');
    if (scheme_end == std::string_view::npos || first_slash < scheme_end) return url;
    const auto authority = scheme_end + 3;
    const auto path_start = url.find_first_of("/?#", authority);
    return path_start == std::string_view::npos ? std::string_view{} : url.substr(path_start);
}

std::span<const std::uint8_t> as_bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

AssetResponse not_found(std::string_view path, std::string_view origin)
{
    const std::string text = "asset not found: " + std::string(path);
    const auto bytes = as_bytes(text);
    return {500,
            {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(origin)}},
            {bytes.begin(), bytes.end()}};
}

}  // namespace

std::string_view AssetResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return {};
}

std::string looked_up_path(std::string_view url)
{
    std::string_view path = path_of(url);
    path = path.substr(0, path.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    if (decoded.starts_with('/')) decoded.erase(0, 1);
    return decoded.empty() ? std::string("index.html") : decoded;
}

std::string key_for_path(std::string_view path)
{
    std::string key;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".") {
            key += '/';
            key += component;
        }
        start = end + 1;
    }
    return key.empty() ? std::string("/") : key;
}

AssetResponse answer_request(const AssetTable& assets, std::string_view url, std::string_view origin)
{
    const std::string path = looked_up_path(url);
    const std::array<std::string, 4> candidates = {
        key_for_path(path),
        key_for_path(path + ".html"),
        key_for_path(path + "/index.html"),
        std::string("/index.html"),
    };

    const AssetEntry* entry = nullptr;
    for (const auto& key : candidates) {
        if ((entry = assets.find(key))) break;
    }
    if (!entry) return not_found(path, origin);

    auto bytes = brotli_decompress(entry->brotli);
    if (!bytes) return not_found(path, origin);

    if (entry->key.ends_with(".html")) {
        const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        const std::string text = to_valid_utf8(raw);
        if (text.size() != raw.size() || text != raw) bytes->assign(text.begin(), text.end());
    }

    const std::string_view type = media_type_for(*bytes, path);
    return {200,
            {{"Access-Control-Allow-Origin", std::string(origin)}, {"Content-Type", std::string(type)}},
            std::move(*bytes)};
}

AssetResponse answer_page_request(const AssetTable& assets, const PictureFolder* pictures, std::string_view url,
                                  std::string_view origin)
{
    if (!looked_up_path(url).starts_with(pictures_root.substr(1))) return answer_request(assets, url, origin);
    const PictureFolder none{};
    return answer_picture_request(pictures ? *pictures : none, url, origin);
}

}  // namespace tessivo
