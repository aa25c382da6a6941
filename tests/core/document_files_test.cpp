// A document's bytes as text and back, in the encoding and line ends it was read with, and
// written back where it lives whole or not at all.

#include "core/document_encoding.hpp"
#include "core/document_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Each row goes through decode_document and back through encode_document, so a slip in either
// direction, or in the encoding and line-end flag carried between them, shows as a difference from
// the row's text or bytes.
TEST(DocumentEncoding, ReadsWhatChineseUsersMeetAndWritesTheSameBytesBack)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string text;
        TextEncoding encoding;
        bool crlf;
    };
    // The s suffix is needed where a literal holds NUL bytes: without it the string would end at
    // the first one. In the UTF-16 LE row, 3D D8 00 DE is the surrogate pair D83D DE00, which
    // makes the single character U+1F600.
    const Case cases[] = {
        {"UTF-8", "# 标题\n正文 😀\n", "# 标题\n正文 😀\n", TextEncoding::utf8, false},
        {"UTF-8 with a mark", "\xEF\xBB\xBF# 标题\n", "# 标题\n", TextEncoding::utf8_with_mark, false},
        {"UTF-8, CRLF", "a\r\nb\r\n\r\nc", "a\nb\n\nc", TextEncoding::utf8, true},
        {"UTF-16 LE with a mark", "\xFF\xFE" "a\0\x2D\x4E\n\0\x3D\xD8\x00\xDE"s, "a中\n😀", TextEncoding::utf16le, false},
        {"UTF-16 BE with a mark, CRLF", "\xFE\xFF\0a\0\r\0\n\x4E\x2D"s, "a\n中", TextEncoding::utf16be, true},
        // Notepad on a Chinese Windows: "中文" and a line break, and one character of the
        // two- and four-byte parts of GB18030 (U+00E9, U+00B8).
        {"GB18030", "\xD6\xD0\xCE\xC4\r\n\xA8\xA6\x81\x30\x86\x30", "中文\né¸", TextEncoding::gb18030, true},
        {"empty", "", "", TextEncoding::utf8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocumentText document = decode_document(c.bytes);
        EXPECT_EQ(document.text, c.text);
        EXPECT_EQ(document.encoding, c.encoding);
        EXPECT_EQ(document.crlf, c.crlf);
        EXPECT_FALSE(document.lossy);
        EXPECT_EQ(encode_document(document.text, document.encoding, document.crlf), c.bytes);
    }
    // D6 announces a two-byte UTF-8 sequence, but D0 cannot continue one, so these bytes are not
    // UTF-8 and are read as GB18030.
    EXPECT_EQ(encoding_name(decode_document("\xD6\xD0").encoding), "GB18030");
}

TEST(DocumentEncoding, AnEditLeavesTheOtherLinesByteForByte)
{
    const std::string lines[] = {"\xD6\xD0\xCE\xC4\r\n", "second \xB5\xDA\xB6\xFE\r\n", "third\r\n"};
    const DocumentText document = decode_document(lines[0] + lines[1] + lines[2]);
    ASSERT_EQ(document.encoding, TextEncoding::gb18030);
    ASSERT_TRUE(document.crlf);
    std::string text = document.text;
    // The search runs on the decoded UTF-8 text, and 6 is the length of "second". The new word
    // holds a Chinese character, so the edited line has to pass through the GB18030 encoder as
    // well.
    text.replace(text.find("second"), 6, "2nd 改");
    const auto bytes = encode_document(text, document.encoding, document.crlf);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->starts_with(lines[0]));
    EXPECT_TRUE(bytes->ends_with(lines[2]));
    EXPECT_EQ(decode_document(*bytes).text, text);
}

TEST(DocumentEncoding, BytesThatAreNoTextAreMarkedLossy)
{
    const std::string cases[] = {
        "\xEF\xBB\xBF" "bad \xFF",  // a UTF-8 mark, then no UTF-8
        "\xFF\xFE" "a\0b"s,          // UTF-16 cut after an odd byte
        "\xFF\xFE\x00\xD8"s,         // a lone surrogate
        "ok \xFF\xFF",              // neither UTF-8 nor GB18030
    };
    for (const std::string& bytes : cases) {
        const DocumentText document = decode_document(bytes);
        EXPECT_TRUE(document.lossy) << bytes;
        // EF BF BD is U+FFFD, the replacement character: input that cannot be decoded still yields
        // text, with a visible mark in it.
        EXPECT_NE(document.text.find("\xEF\xBF\xBD"), std::string::npos) << bytes;
    }
}

// Gives each test an empty folder of its own under the system's temporary one; the random number
// in its name keeps runs side by side apart.
class DocumentFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("tessivo-documents-" + std::to_string(random()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The read-only test takes away the folder's write permission; without it back, remove_all
        // could not delete what is inside.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder_);
    }
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an
    // empty string.
    static std::string read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Counts what lies directly in the folder, not deeper, so a temporary file left beside the
    // document shows as one entry too many.
    std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }
    fs::path folder_;
};

TEST_F(DocumentFiles, ANewFileIsMadeAndAnOldOneReplacedWhole)
{
    const fs::path file = folder_ / "笔记.md";
    ASSERT_TRUE(replace_document(file, "first"));
    EXPECT_EQ(read(file), "first");
    ASSERT_TRUE(replace_document(file, std::string(1 << 20, 'x')));
    EXPECT_EQ(read(file).size(), 1u << 20);
    EXPECT_EQ(entries(), 1u) << "no temporary file left";
}

TEST_F(DocumentFiles, AFailureSaysWhatAndLeavesTheOldFile)
{
    const auto gone = replace_document(folder_ / "no-such-folder" / "a.md", "text");
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().message.find("no-such-folder"), std::string::npos) << gone.error().message;

    // A folder that is not empty stands where the document should go, so the replacement has to
    // fail without clearing it away.
    fs::create_directories(folder_ / "a-folder.md" / "inside");
    EXPECT_FALSE(replace_document(folder_ / "a-folder.md", "text"));
    EXPECT_TRUE(fs::is_directory(folder_ / "a-folder.md" / "inside"));
    // Just a-folder.md: neither a temporary file nor the folder named in the first attempt may
    // have appeared.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(DocumentFiles, ALinkIsFollowedAndStaysALinkAndPermissionsAreKept)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes no symbolic links; Windows keeps a file's security through ReplaceFileW";
#else
    const fs::path real = folder_ / "real.md";
    std::ofstream(real) << "old";
    // A mode that a newly created file would not normally get, so a replacement that forgot to
    // carry the permissions over would be noticed.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    const fs::path link = folder_ / "link.md";
    fs::create_symlink(real, link);
    ASSERT_TRUE(replace_document(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(real), "new");
    struct stat status {};
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
#endif
}

TEST_F(DocumentFiles, AReadOnlyFolderKeepsTheOldFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows folders have no read-only bit that stops writes in them";
#else
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders (the real program's tests mount one)";
    const fs::path file = folder_ / "a.md";
    std::ofstream(file) << "old";
    // The folder can still be listed and entered, but no entry can be made in it. The file itself
    // stays writable, so overwriting it in place would succeed and fail this test.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(replace_document(file, "new"));
    EXPECT_EQ(read(file), "old");
#endif
}

}  // namespace
}  // namespace tessivo
