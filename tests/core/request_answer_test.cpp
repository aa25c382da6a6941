#include "asset_fixture.hpp"
#include "core/request_answer.hpp"

#include <gtest/gtest.h>

namespace tessivo {
namespace {

const std::string page = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><body>编辑器</body></html>\n";
const std::string png_bytes = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of a picture";
constexpr std::string_view origin = "tessivo://localhost";

std::string body_text(const AssetResponse& response) { return {response.body.begin(), response.body.end()}; }

class RequestAnswerTest : public ::testing::Test {
protected:
    testing::AssetFixture fixture{{
        {"/index.html", page},
        {"/guide.html", "<p>guide</p>"},
        {"/manual/index.html", "<p>manual</p>"},
        {"/a b.png", png_bytes},
        {"/x/y", "plain words"},
        {"/vendor/style.css", "body { margin: 0 }"},
        {"/vendor/app.js", "console.log(1)"},
        {"/fonts/solid.woff2", std::string("wOF2\x00\x01 font", 11)},
    }};
    AssetTable assets = fixture.table();
};

TEST_F(RequestAnswerTest, AnswersEachPathWithTheRightAssetAndType)
{
    struct Case {
        std::string url;
        std::string body;
        std::string type;
    };
    const std::vector<Case> cases = {
        {"/", page, "text/html"},
        {"tessivo://localhost/", page, "text/html"},
        {"tessivo://localhost", page, "text/html"},
        {"/index.html", page, "text/html"},
        {"/index.html?view=1#top", page, "text/html"},
        {"http://tessivo.localhost/index.html#top?x", page, "text/html"},
        {"/docs/", page, "text/html"},
        {"/docs", page, "text/html"},
        {"/favicon.ico", page, "text/html"},  // the content's signature wins over the ending
        {"/logo.svg", page, "image/svg+xml"}, // ...except for ".svg"
        {"/guide", "<p>guide</p>", "text/html"},
        {"/manual/", "<p>manual</p>", "text/html"},
        {"/a%20b.png", png_bytes, "image/png"},
        {"/x%5Cy", "plain words", "text/html"},
        {"/x\\y", "plain words", "text/html"},
        {"//x/./y", "plain words", "text/html"},
        {"/vendor/style.css?v=2", "body { margin: 0 }", "text/css"},
        {"/vendor/app.js", "console.log(1)", "text/javascript"},
        {"/fonts/solid.woff2", std::string("wOF2\x00\x01 font", 11), "font/woff2"},
        {"/Vendor/app.js", page, "text/html"},  // keys are case-sensitive
        {"/%zz", page, "text/html"},
        {"/%4", page, "text/html"},
        {"/%", page, "text/html"},
        {"/%ff%fe", page, "text/html"},
        {"/../index.html", page, "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto response = answer_request(assets, c.url, origin);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(body_text(response), c.body);
        ASSERT_EQ(response.headers.size(), 2u);
        EXPECT_EQ(response.headers[0].first, "Access-Control-Allow-Origin");
        EXPECT_EQ(response.headers[0].second, origin);
        EXPECT_EQ(response.headers[1].first, "Content-Type");
        EXPECT_EQ(response.headers[1].second, c.type);
    }
}

TEST(LookedUpPath, CutsDecodesAndTrims)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "index.html"},
        {"", "index.html"},
        {"tessivo://localhost", "index.html"},
        {"/index.html?view=1#top", "index.html"},
        {"/docs/", "docs"},
        {"/docs//", "docs/"},
        {"/a%20b.png", "a b.png"},
        {"/x%5Cy", "x\\y"},
        {"/%zz", "%zz"},
        {"/%4", "%4"},
        {"/100%", "100%"},
        {"/%e4%bd%a0", "你"},
        {"/%ff", "\xEF\xBF\xBD"},
        {"/%e4%bd", "\xEF\xBF\xBD"},
        {"/a#b?c", "a"},
        {"/%2F%2F", "//"},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(looked_up_path(url), path) << url;
}

TEST(KeyForPath, JoinsComponentsAndKeepsDotDot)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"index.html", "/index.html"},
        {"x\\y", "/x/y"},
        {"a//b/./c/", "/a/b/c"},
        {"../secret", "/../secret"},
        {"a/../b", "/a/../b"},
        {"a b.png", "/a b.png"},
        {".", "/"},
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(key_for_path(path), key) << path;
}

TEST(RequestAnswer, MissingPageAnswers500WithThePath)
{
    testing::AssetFixture fixture{{{"/other.css", "a{}"}}};
    const auto response = answer_request(fixture.table(), "/some/thing.js?q=1", origin);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(body_text(response), "asset not found: some/thing.js");
    ASSERT_EQ(response.headers.size(), 2u);
    EXPECT_EQ(response.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/plain"}));
    EXPECT_EQ(response.headers[1], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", std::string(origin)}));
}

TEST(RequestAnswer, CorruptOrTruncatedEntryAnswers500AndNeverAPartialBody)
{
    const auto good = testing::brotli_compress(page);
    const std::vector<std::vector<std::uint8_t>> broken = {
        {0xFF, 0xFF, 0xFF, 0xFF},                                        // not a Brotli stream
        {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}, // cut short
        {},                                                              // empty
    };
    for (const auto& bytes : broken) {
        testing::AssetFixture fixture{{}};
        fixture.add_raw("/index.html", bytes);
        const auto response = answer_request(fixture.table(), "/", origin);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(body_text(response), "asset not found: index.html");
    }

    auto trailing = good;
    trailing.push_back(0x00);
    testing::AssetFixture fixture{{}};
    fixture.add_raw("/index.html", trailing);
    EXPECT_EQ(answer_request(fixture.table(), "/", origin).status, 500);
}

TEST(RequestAnswer, HtmlWithInvalidUtf8IsRepaired)
{
    testing::AssetFixture fixture{{{"/index.html", "<p>bad \xC3\x28 byte</p>"}, {"/raw.bin", "\xC3\x28"}}};
    EXPECT_EQ(body_text(answer_request(fixture.table(), "/", origin)), "<p>bad \xEF\xBF\xBD( byte</p>");
    // Only HTML entries are decoded; other bytes go out untouched.
    EXPECT_EQ(body_text(answer_request(fixture.table(), "/raw.bin", origin)), "\xC3\x28");
}

TEST(RequestAnswer, LargeAssetsDecodeWhole)
{
    std::string big;
    for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i) + "\n";
    testing::AssetFixture fixture{{{"/index.html", page}, {"/big.txt", big}}};
    const auto response = answer_request(fixture.table(), "/big.txt", origin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body_text(response), big);
    EXPECT_EQ(response.header("Content-Type"), "text/plain");
}

}  // namespace
}  // namespace tessivo
