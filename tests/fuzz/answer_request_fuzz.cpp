// Feeds arbitrary request URLs to the request answering, over a table that holds the
// page, nested assets and a corrupt entry.

#include "asset_fixture.hpp"
#include "core/request_answer.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

const tessivo::AssetTable& fuzz_table()
{
    static const tessivo::testing::AssetFixture fixture = [] {
        tessivo::testing::AssetFixture f{{
            {"/index.html", "<!DOCTYPE html><html><body>page \xC3\x28</body></html>"},
            {"/docs/index.html", "<p>docs</p>"},
            {"/a b.png", "\x89PNG\r\n\x1A\n...."},
            {"/x/y", "xy"},
            {"/style.css", "p{}"},
        }};
        f.add_raw("/corrupt.js", {0x1B, 0xFF, 0x00, 0x42});
        return f;
    }();
    static const tessivo::AssetTable table = fixture.table();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto response = tessivo::answer_request(fuzz_table(), url, "tessivo://localhost");
    // Every answer is whole: the page (or an asset) with 200, or the 500 text.
    if (response.status != 200 && response.status != 500) std::abort();
    if (response.headers.size() != 2 || response.body.empty()) std::abort();
    return 0;
}
