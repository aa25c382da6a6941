// The Windows side of core/private_files.hpp: what the drafts read and trust is refused
// when it is anything but a plain folder or file of the user's own, with the Windows kinds
// of links included (the core's own tests cover what every platform shares).

#include "core/private_files.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tessivo {
namespace {

namespace fs = std::filesystem;

class PrivateFiles : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("tessivo-private-files-" + std::to_string(std::random_device{}()));
        fs::create_directories(root_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static void write(const fs::path& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    static std::string contents(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path root_;
};

// A symbolic link as Windows makes them; false where the system cannot make one (no
// privilege for it, a file system without links, or Wine, whose CreateSymbolicLinkW
// says yes and makes nothing).
bool make_symbolic_link(const fs::path& link, const fs::path& target, bool folder)
{
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST_F(PrivateFiles, ReadsAFileOfTheUserWholeByteForByte)
{
    const std::string bytes("# 草稿\0NUL\r\n\xEF\xBF\xBD\xE2\x80\xA8 end", 25);
    write(root_ / "draft.md", bytes);
    const auto read = read_own_regular_file(root_ / "draft.md", bytes.size());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value(), bytes);
}

TEST_F(PrivateFiles, RefusesWhatIsNoPlainFileOfItsOwnWithoutReadingIt)
{
    struct Case {
        std::string name;
        // Puts something at `entry`; false when this system cannot make it.
        std::function<bool(const fs::path& entry)> make;
        std::uintmax_t limit = 1 << 20;
    };
    const fs::path outside = root_ / "outside.md";
    write(outside, "not a draft");
    fs::create_directories(root_ / "outside-folder");
    const std::vector<Case> cases = {
        {"a folder", [](const fs::path& entry) { return fs::create_directories(entry / "inside"); }},
        {"an empty folder", [](const fs::path& entry) { return fs::create_directory(entry); }},
        {"a file one byte over the limit", [](const fs::path& entry) { write(entry, "12345678901"); return true; }, 10},
        {"a second name of a file outside (a hard link)",
         [&](const fs::path& entry) { return CreateHardLinkW(entry.c_str(), outside.c_str(), nullptr) != FALSE; }},
        {"a symbolic link to a file outside",
         [&](const fs::path& entry) { return make_symbolic_link(entry, outside, false); }},
        {"a symbolic link to a folder",
         [&](const fs::path& entry) { return make_symbolic_link(entry, root_ / "outside-folder", true); }},
        {"a dangling symbolic link",
         [&](const fs::path& entry) { return make_symbolic_link(entry, root_ / "nowhere.md", false); }},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path entry = root_ / "left.md";
        std::error_code ignored;
        fs::remove_all(entry, ignored);
        if (!c.make(entry)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": cannot be made here\n";
            continue;
        }
        ++made;
        const auto read = read_own_regular_file(entry, c.limit);
        EXPECT_FALSE(read) << "read " << read.value().size() << " bytes";
        if (!read) {
            EXPECT_NE(read.error().message.find("left.md"), std::string::npos) << read.error().message;
        }
        // What it leads to is left as it was.
        EXPECT_EQ(contents(outside), "not a draft");
    }
    // The kinds every Windows has: folders, the size limit, hard links.
    EXPECT_GE(made, 4);
}

TEST_F(PrivateFiles, AFileOfExactlyTheLimitIsRead)
{
    write(root_ / "draft.md", "1234567890");
    const auto read = read_own_regular_file(root_ / "draft.md", 10);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value(), "1234567890");
}

TEST_F(PrivateFiles, TrustsOnlyAPlainFolderForTheDrafts)
{
    struct Case {
        std::string name;
        std::function<bool(const fs::path& folder)> make;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"a folder", [](const fs::path& folder) { return fs::create_directory(folder); }, true},
        {"nothing", [](const fs::path&) { return true; }, false},
        {"a file", [](const fs::path& folder) { write(folder, "a file"); return true; }, false},
        {"a symbolic link to a folder",
         [&](const fs::path& folder) {
             fs::create_directories(root_ / "elsewhere");
             return make_symbolic_link(folder, root_ / "elsewhere", true);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root_ / "drafts";
        std::error_code ignored;
        fs::remove(folder, ignored);
        fs::remove_all(folder, ignored);
        if (!c.make(folder)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": cannot be made here\n";
            continue;
        }
        const auto checked = check_private_folder(folder);
        EXPECT_EQ(checked.ok(), c.trusted) << (checked ? "trusted" : checked.error().message);
    }
}

}  // namespace
}  // namespace tessivo
