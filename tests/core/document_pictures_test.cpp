// The document's pictures: which file a request names, worked out from the text alone, and
// what is answered for it from the disk; nothing outside the document's folder, nothing but
// pictures.

#include "core/added_pictures.hpp"
#include "core/document_pictures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The PNG signature, the length 13 (the \r) and the name of the first chunk: sixteen bytes, enough
// to be recognised as a picture though no picture follows. The s suffix keeps the NUL bytes in.
const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;

// Used for failure messages: the refusal in words, or an empty string when a path was located.
std::string refusal_text(const std::variant<fs::path, PictureRefusal>& located)
{
    const auto* refusal = std::get_if<PictureRefusal>(&located);
    return refusal ? std::string(describe(*refusal)) : "";
}

// Each row expects either the full path below the folder or the exact reason for refusal. Where a
// request breaks several rules, the expected reason also fixes which rule is applied first.
TEST(DocumentPictures, APathAskedForNamesAFileInsideTheFolderOrIsRefused)
{
    const fs::path folder = fs::path("docs") / "notes";
    struct Case {
        std::string asked;
        std::variant<fs::path, PictureRefusal> expected;
    };
    // Paths are unescaped before they are judged, and ".." is followed step by step:
    // img/../../up.png goes one level down, back to the folder, then above it, and is refused,
    // while img/sub/../c.gif stays inside. The 3073 letters have no picture extension and still
    // count as too_long, so length is judged before the extension; a.png%00.txt shows the same for
    // unsafe names.
    const Case cases[] = {
        {"a.png", folder / "a.png"},
        {"img/a.PNG", folder / "img" / "a.PNG"},
        {"./img//b.jpg", folder / "img" / "b.jpg"},
        {"img/sub/../c.gif", folder / "img" / "c.gif"},
        {"img\\d.webp", folder / "img" / "d.webp"},                  // mixed separators
        {"img%2Fe.svg", folder / "img" / "e.svg"},                   // an escaped separator
        {"%E5%9B%BE%E7%89%87%20%E5%90%8D.png", folder / fs::path(u8"图片 名.png")},
        {"../up.png", PictureRefusal::leaves_folder},
        {"img/../../up.png", PictureRefusal::leaves_folder},
        {"%2e%2e%2fup.png", PictureRefusal::leaves_folder},          // "../" escaped
        {"%2E%2E%5Cup.png", PictureRefusal::leaves_folder},          // "..\" escaped
        {"img/..\\..\\up.png", PictureRefusal::leaves_folder},
        {"/etc/passwd.png", PictureRefusal::absolute},
        {"%2Fetc%2Fx.png", PictureRefusal::absolute},
        {"\\\\server\\share\\x.png", PictureRefusal::absolute},     // UNC
        {"C:/Windows/x.png", PictureRefusal::absolute},             // a drive
        {"c:x.png", PictureRefusal::absolute},                      // a drive's current folder
        {"a.png%00.txt", PictureRefusal::unsafe_name},               // NUL
        {"a%0A.png", PictureRefusal::unsafe_name},
        {"a.png:stream", PictureRefusal::unsafe_name},               // an NTFS stream
        {"img/a.png.", PictureRefusal::unsafe_name},                 // Windows drops the dot
        {"img/con.png", PictureRefusal::unsafe_name},                // a device in every folder
        {"LPT1.jpg", PictureRefusal::unsafe_name},
        {std::string(256, 'a') + ".png", PictureRefusal::too_long},
        {std::string(3 * 1024 + 1, 'a'), PictureRefusal::too_long},
        {"notes.txt", PictureRefusal::not_a_picture},
        {"page.html", PictureRefusal::not_a_picture},
        {"img/", PictureRefusal::not_a_picture},
        {"", PictureRefusal::not_a_picture},
        {"png", PictureRefusal::not_a_picture},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters because the longest request has 3073 and would flood the output.
        SCOPED_TRACE(c.asked.substr(0, 60));
        const auto located = locate_picture(folder, c.asked);
        EXPECT_EQ(located, c.expected) << refusal_text(located);
    }
}

TEST(DocumentPictures, OnlyTheDocumentsOwnAddressReachesItsFolder)
{
    struct Case {
        std::string url;
        std::variant<std::string, PictureRefusal> expected;
    };
    // The token has to match as a whole path segment, so neither abd nor abcd passes for abc. The
    // query and the fragment are dropped, but the rest is returned still escaped (a%20b.png),
    // since locate_picture does the unescaping; doing it twice would change names that hold a
    // percent sign.
    const Case cases[] = {
        {"tessivo://localhost/.pictures/abc/img/a.png", "img/a.png"},
        {"http://tessivo.localhost/.pictures/abc/a%20b.png?x=1#y", "a%20b.png"},
        {"/.pictures/abc/a.png", "a.png"},
        {"/.pictures/abd/a.png", PictureRefusal::other_folder},
        {"/.pictures/abcd/a.png", PictureRefusal::other_folder},
        {"/.pictures/abc", PictureRefusal::other_folder},
        {"/.pictures/a.png", PictureRefusal::other_folder},
        {"/%2epictures/abc/a.png", PictureRefusal::other_folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(path_in_picture_folder(c.url, "abc"), c.expected);
    }
    // An empty token must match nothing, not even the empty segment between two slashes; otherwise
    // a window without a document's folder would answer for some path.
    EXPECT_EQ(path_in_picture_folder("/.pictures//a.png", ""), (std::variant<std::string, PictureRefusal>(PictureRefusal::other_folder)));
}

// The comparison goes by whole path components: a trailing slash on the folder makes no
// difference, the folder does not lie within itself, and docs2 is not below docs.
TEST(DocumentPictures, AFileLiesWithinAFolderOnlyBelowIt)
{
    EXPECT_TRUE(lies_within("/home/u/docs", "/home/u/docs/a.png"));
    EXPECT_TRUE(lies_within("/home/u/docs/", "/home/u/docs/img/a.png"));
    EXPECT_FALSE(lies_within("/home/u/docs", "/home/u/docs"));
    EXPECT_FALSE(lies_within("/home/u/docs", "/home/u/docs2/a.png"));  // a name that only starts alike
    EXPECT_FALSE(lies_within("/home/u/docs", "/home/u/a.png"));
    EXPECT_FALSE(lies_within("/home/u/docs/img", "/home/u/docs/a.png"));
}

TEST(DocumentPictures, OnlyBytesThatArePicturesAreAnsweredAsPictures)
{
    // Passes the string's bytes on as a view without copying them, which is enough because the
    // string outlives the call.
    const auto type = [](const std::string& bytes, std::string_view extension) {
        return picture_media_type({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, extension);
    };
    EXPECT_EQ(type(png, "png"), "image/png");
    EXPECT_EQ(type(png, "jpg"), "image/png");  // the bytes decide, not the name
    EXPECT_EQ(type("\xFF\xD8\xFF\xE0", "jpg"), "image/jpeg");
    EXPECT_EQ(type("GIF89a...", "gif"), "image/gif");
    EXPECT_EQ(type("RIFF\x10\0\0\0WEBPVP8 "s, "webp"), "image/webp");
    // The file type box starts with a four-byte length, so ftyp is looked for at offset 4. The
    // literal is split because the f of ftyp would otherwise be read as a further digit of the hex
    // escape.
    EXPECT_EQ(type("\0\0\0\x1C" "ftypavif"s, "avif"), "image/avif");
    EXPECT_EQ(type("BM\x36\0", "bmp"), "image/bmp");
    EXPECT_EQ(type("\0\0\1\0\1\0"s, "ico"), "image/x-icon");
    // A byte-order mark, the XML declaration, comments and a document type may all come before the
    // root element and have to be skipped to find it.
    EXPECT_EQ(type("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE svg>\n<svg xmlns=\"x\"/>", "svg"),
              "image/svg+xml");
    EXPECT_EQ(type("<svg>", "SVG"), "image/svg+xml");
    // SVG is text without a signature, so it takes both the extension, in either case, and svg as
    // the first element. The name must end there too: svgfoo is another element.
    EXPECT_EQ(type("<svg>", "png"), std::nullopt);          // SVG only by its name
    EXPECT_EQ(type("<html><svg>", "svg"), std::nullopt);
    EXPECT_EQ(type("<svgfoo>", "svg"), std::nullopt);
    EXPECT_EQ(type("<!DOCTYPE html><p>", "png"), std::nullopt);
    EXPECT_EQ(type("", "png"), std::nullopt);
}

TEST(AddedPictures, NamesAndReferencesAsTheImageButtonMakesThem)
{
    // The extension is whatever follows the last dot, in its own case. A name without a dot is
    // taken whole, so photo gives .photo, and a dot at the end leaves the extension empty.
    const std::pair<std::string, std::string> names[] = {
        {"photo.png", "image-1734520000000.png"},   {"scan.final.JPG", "image-1734520000000.JPG"},
        {"photo", "image-1734520000000.photo"},     {"photo.", "image-1734520000000."},
        {".png", "image-1734520000000.png"},
    };
    for (const auto& [chosen, generated] : names) EXPECT_EQ(generated_picture_name(chosen, 1734520000000), generated);
    EXPECT_EQ(assets_folder_of(fs::path("docs") / "notes.md"), fs::path("docs") / "notes.assets");
    EXPECT_EQ(picture_reference(fs::path("docs") / "notes.md", "image-1.png"), "notes.assets/image-1.png");
    // Characters a link destination or a URL would read otherwise are escaped; Chinese stays.
    EXPECT_EQ(picture_reference(fs::path("docs") / fs::path(u8"我的 (草稿)#1.md"), "image-1.png"),
              "我的%20%28草稿%29%231.assets/image-1.png");
    // The padding may be left off, but one character outside the base64 alphabet makes the whole
    // text invalid instead of being skipped.
    EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
    EXPECT_EQ(decode_base64("aGVsbG8"), "hello");
    EXPECT_EQ(decode_base64("a*b="), std::nullopt);
}

// Builds a document's folder, doc, holding good and bad files, and a valid picture one level above
// it. That picture can be refused for its place alone, and fake.png for its content alone, since
// its name is a picture's.
class PicturesOnDisk : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("tessivo-pictures-" + std::to_string(std::random_device{}()));
        fs::create_directories(root_ / "doc" / "img");
        write(root_ / "doc" / "img" / "a.png", png);
        write(root_ / "doc" / "img" / "script.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>");
        write(root_ / "doc" / "img" / "fake.png", "<!DOCTYPE html><script>alert(1)</script>");
        write(root_ / "doc" / "notes.txt", "text");
        write(root_ / "up.png", png);
        // notes.md is never written: the picture folder is worked out from the document's path,
        // not from its content.
        pictures_ = pictures_beside(root_ / "doc" / "notes.md");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Asks as the page would, at the address that carries this folder's token. The path is
    // appended as it stands, so a test can pass escapes and ".." through unchanged.
    AssetResponse ask(const std::string& path) const
    {
        return answer_picture_request(pictures_, "tessivo://localhost" + pictures_.address() + path, "tessivo://localhost");
    }

    fs::path root_;
    PictureFolder pictures_;
};

TEST_F(PicturesOnDisk, APictureInTheFolderIsAnsweredAndNothingElseIs)
{
    const AssetResponse found = ask("img/a.png");
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.header("Content-Type"), "image/png");
    EXPECT_EQ(found.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(std::string(found.body.begin(), found.body.end()), png);

    // An SVG shown on its own runs no script.
    const AssetResponse svg = ask("img/script.svg");
    EXPECT_EQ(svg.status, 200);
    EXPECT_EQ(svg.header("Content-Type"), "image/svg+xml");
    // The sandbox directive without permissions and the default source 'none' keep the alert in
    // script.svg from running when the picture is opened as a document of its own.
    EXPECT_NE(svg.header("Content-Security-Policy").find("sandbox"), std::string_view::npos);
    EXPECT_NE(svg.header("Content-Security-Policy").find("default-src 'none'"), std::string_view::npos);

    // Five different reasons, one answer: content that is no picture, a wrong extension, no such
    // file, and two ways out of the folder. The page cannot tell from the reply which files exist.
    for (const char* refused : {"img/fake.png", "notes.txt", "img/missing.png", "../up.png", "img/%2e%2e/%2e%2e/up.png"}) {
        SCOPED_TRACE(refused);
        const AssetResponse answer = ask(refused);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.header("Content-Type"), "text/plain");
    }
    // Another document's token, and no document at all.
    EXPECT_EQ(answer_picture_request(pictures_beside(root_ / "doc" / "notes.md"),
                                     "tessivo://localhost" + pictures_.address() + "img/a.png", "tessivo://localhost")
                  .status,
              404);
    // A default PictureFolder stands for no document; its empty token must not match the empty
    // segment in this address.
    EXPECT_EQ(answer_picture_request(PictureFolder{}, "/.pictures//img/a.png", "").status, 404);
}

TEST_F(PicturesOnDisk, ALinkIsFollowedOnlyToAFileInsideTheFolder)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes no symbolic links";
#else
    // Three links: out.png leads to a valid picture outside the folder, in.png has a relative
    // target that is resolved from img, and all is a folder link that leads above doc.
    fs::create_symlink(root_ / "up.png", root_ / "doc" / "img" / "out.png");
    fs::create_symlink("a.png", root_ / "doc" / "img" / "in.png");
    fs::create_directory_symlink(root_, root_ / "doc" / "all");
    EXPECT_EQ(ask("img/in.png").status, 200);
    EXPECT_EQ(ask("img/out.png").status, 404);
    EXPECT_EQ(ask("all/up.png").status, 404);
    // A document reached through a linked folder serves that folder's pictures.
    fs::create_directory_symlink(root_ / "doc", root_ / "linked-doc");
    // The files' real paths lie under doc, not under linked-doc, so the folder has to be resolved
    // as well before the two are compared; otherwise all its own pictures would be refused. The
    // new pictures_ also brings a new token, which ask then uses.
    pictures_ = pictures_beside(root_ / "linked-doc" / "notes.md");
    EXPECT_EQ(ask("img/a.png").status, 200);
    EXPECT_EQ(ask("img/out.png").status, 404);
#endif
}

}  // namespace
}  // namespace tessivo
