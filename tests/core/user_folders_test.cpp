#include "core/download_naming.hpp"
#include "core/user_folders.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tessivo {
namespace {

using Path = std::filesystem::path;

// An absolute path from a POSIX-looking one: Windows needs a drive before the root.
std::string absolute(std::string_view path)
{
#ifdef _WIN32
    return "C:" + std::string(path);
#else
    return std::string(path);
#endif
}

TEST(ProfileFolder, FollowsTheXdgRules)
{
    const std::string_view id = "com.varnelt.tessivo";
    const std::string data = absolute("/data");
    const std::string home = absolute("/home/u");
    EXPECT_EQ(profile_folder(data, home, id), Path(absolute("/data/com.varnelt.tessivo")));
    EXPECT_EQ(profile_folder(std::nullopt, home, id), Path(absolute("/home/u/.local/share/com.varnelt.tessivo")));
    EXPECT_EQ(profile_folder("", home, id), Path(absolute("/home/u/.local/share/com.varnelt.tessivo")));
    EXPECT_EQ(profile_folder("relative/dir", home, id), Path(absolute("/home/u/.local/share/com.varnelt.tessivo")));
    EXPECT_EQ(profile_folder(std::nullopt, std::nullopt, id), std::nullopt);
    EXPECT_EQ(profile_folder("", "not/absolute", id), std::nullopt);
}

TEST(DownloadFolders, PrefersTheUsersChoiceThenTheSystemsThenHome)
{
    const std::string chosen = absolute("/tmp/dl");
    const std::string system = absolute("/home/u/Downloads");
    const std::string home = absolute("/home/u");
    EXPECT_EQ(download_folders(chosen, system, home), (std::vector<Path>{chosen, system, home}));
    EXPECT_EQ(download_folders(std::nullopt, system, home), (std::vector<Path>{system, home}));
    EXPECT_EQ(download_folders("rel", std::nullopt, home), (std::vector<Path>{home}));
    EXPECT_EQ(download_folders(home, home, home), (std::vector<Path>{home}));
    EXPECT_TRUE(download_folders(std::nullopt, std::nullopt, std::nullopt).empty());
}

TEST(LanguageTags, FromLocaleNames)
{
    EXPECT_EQ(language_tags_from_locales({"zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "C"}),
              (std::vector<std::string>{"zh-CN", "zh"}));
    EXPECT_EQ(language_tags_from_locales({"sr_RS@latin", "sr_RS", "sr"}), (std::vector<std::string>{"sr-RS", "sr"}));
    EXPECT_TRUE(language_tags_from_locales({"C", "POSIX"}).empty());
}

// A file system of a set of existing paths, and folders whose contents cannot be examined.
struct FakeDisk {
    std::set<Path> existing;
    std::set<Path> unreadable_folders;
    std::set<Path> unusable_folders;
    int checks = 0;

    PathChecker checker()
    {
        return [this](const Path& path) {
            ++checks;
            if (unreadable_folders.contains(path.parent_path())) {
                return PathCheck{false, std::make_error_code(std::errc::permission_denied)};
            }
            return PathCheck{existing.contains(path), {}};
        };
    }
    FolderPreparer preparer()
    {
        return [this](const Path& folder) {
            return unusable_folders.contains(folder) ? std::make_error_code(std::errc::read_only_file_system)
                                                     : std::error_code();
        };
    }
};

TEST(DownloadNaming, NeverOverwritesAnExistingFile)
{
    FakeDisk disk;
    const Path folder = "/dl";
    std::vector<Path> saved;
    for (int i = 0; i < 4; ++i) {
        saved.push_back(unused_download_path(folder, "markdown-2026-12-15.md", disk.checker()).path.value());
        disk.existing.insert(saved.back());
    }
    EXPECT_EQ(saved, (std::vector<Path>{"/dl/markdown-2026-12-15.md", "/dl/markdown-2026-12-15 (1).md",
                                        "/dl/markdown-2026-12-15 (2).md", "/dl/markdown-2026-12-15 (3).md"}));
    disk.existing = {"/dl/README"};
    EXPECT_EQ(unused_download_path(folder, "README", disk.checker()).path, Path("/dl/README (1)"));
}

TEST(DownloadNaming, AFolderThatCannotBeExaminedEndsTheSearchAtOnce)
{
    FakeDisk disk;
    disk.unreadable_folders = {"/dl"};
    const DownloadPlace place = unused_download_path("/dl", "markdown-2026-12-15.md", disk.checker());
    EXPECT_EQ(place.path, std::nullopt);
    EXPECT_EQ(disk.checks, 1);
    ASSERT_EQ(place.problems.size(), 1u);
    EXPECT_TRUE(place.problems[0].starts_with("/dl: ")) << place.problems[0];
}

TEST(DownloadNaming, TheSearchInOneFolderIsBounded)
{
    FakeDisk disk;
    const auto everything_taken = [&](const Path&) {
        ++disk.checks;
        return PathCheck{true, {}};
    };
    const DownloadPlace place = unused_download_path("/dl", "a.md", everything_taken);
    EXPECT_EQ(place.path, std::nullopt);
    EXPECT_EQ(disk.checks, static_cast<int>(download_name_attempts));
    ASSERT_EQ(place.problems.size(), 1u);
    EXPECT_NE(place.problems[0].find("are taken"), std::string::npos) << place.problems[0];
}

TEST(DownloadNaming, TheNextFolderOfTheChainTakesWhatOneCannot)
{
    const std::vector<Path> chain = {"/chosen", "/system", "/home"};
    struct Case {
        const char* what;
        std::set<Path> unreadable;
        std::set<Path> unusable;
        std::optional<Path> expected;
        std::size_t problems;
    };
    const std::vector<Case> cases = {
        {"all fine", {}, {}, Path("/chosen/a.md"), 0},
        {"chosen cannot be examined", {"/chosen"}, {}, Path("/system/a.md"), 1},
        {"chosen cannot be created", {}, {"/chosen"}, Path("/system/a.md"), 1},
        {"only home is left", {"/chosen"}, {"/system"}, Path("/home/a.md"), 2},
        {"none can take it", {"/chosen", "/home"}, {"/system"}, std::nullopt, 3},
    };
    for (const auto& c : cases) {
        FakeDisk disk;
        disk.unreadable_folders = c.unreadable;
        disk.unusable_folders = c.unusable;
        const DownloadPlace place = choose_download_path(chain, "a.md", disk.preparer(), disk.checker());
        EXPECT_EQ(place.path, c.expected) << c.what;
        EXPECT_EQ(place.problems.size(), c.problems) << c.what;
    }
}

// On the real file system, with the kinds of folder that made every name look taken.
TEST(DownloadNaming, OnDiskAnUnexaminableFolderIsNotTakenForFull)
{
#ifdef _WIN32
    GTEST_SKIP() << "a symbolic link loop and a POSIX name limit are what make a folder unexaminable here";
#else
    const Path root = std::filesystem::temp_directory_path() / ("tessivo-naming-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_symlink("loop", root / "loop");  // examining anything inside fails
    const Path too_long = root / std::string(300, 'x');
    for (const Path& broken : {root / "loop", too_long}) {
        EXPECT_TRUE(check_path_on_disk(broken / "a.md").error) << broken;
        const DownloadPlace place =
            choose_download_path({broken, root / "home"}, "a.md", prepare_folder_on_disk, check_path_on_disk);
        EXPECT_EQ(place.path, root / "home" / "a.md") << broken;
        EXPECT_EQ(place.problems.size(), 1u) << broken;
    }
    EXPECT_EQ(check_path_on_disk(root / "home" / "a.md").exists, false);
    EXPECT_EQ(check_path_on_disk(root / "home").exists, true);
    std::filesystem::remove_all(root);
#endif
}

// Claiming makes the file, and only where none is: the next save gets the next name,
// and a folder where no file can be made is passed over for the next one.
TEST(DownloadNaming, ClaimingCreatesTheFileAndNeverTakesAnExistingOne)
{
    const auto unique = std::chrono::steady_clock::now().time_since_epoch().count();
    const Path root = std::filesystem::temp_directory_path() / ("tessivo-claim-" + std::to_string(unique));
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "folder.md");  // a folder where the file would go
    const Path not_a_folder = root / "plain-file";
    { std::ofstream(not_a_folder) << "x"; }

    std::vector<Path> saved;
    for (int i = 0; i < 3; ++i) {
        const DownloadPlace place =
            choose_download_path({not_a_folder, root / "home"}, "a.md", prepare_folder_on_disk, claim_file_on_disk);
        ASSERT_TRUE(place.path) << i;
        saved.push_back(*place.path);
        EXPECT_TRUE(std::filesystem::is_regular_file(*place.path));
        EXPECT_EQ(std::filesystem::file_size(*place.path), 0u);
        ASSERT_EQ(place.refusals.size(), 1u);
        EXPECT_EQ(place.refusals[0].folder, not_a_folder);
        EXPECT_TRUE(place.refusals[0].error);
    }
    EXPECT_EQ(saved, (std::vector<Path>{root / "home" / "a.md", root / "home" / "a (1).md", root / "home" / "a (2).md"}));

    // A missing folder on the way is an error, not a free name.
    const PathCheck missing = claim_file_on_disk(root / "no-such-folder" / "a.md");
    EXPECT_FALSE(missing.exists);
    EXPECT_TRUE(missing.error);
#ifndef _WIN32
    EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
    // A folder of the offered name is as taken as a file of it.
    EXPECT_TRUE(claim_file_on_disk(root / "folder.md").exists);
#endif
    std::filesystem::remove_all(root);
}

TEST(DownloadNaming, EveryRefusedFolderIsNamedWithItsError)
{
    FakeDisk disk;
    disk.unreadable_folders = {"/chosen"};
    disk.unusable_folders = {"/system"};
    const DownloadPlace place = choose_download_path({"/chosen", "/system"}, "a.md", disk.preparer(), disk.checker());
    EXPECT_EQ(place.path, std::nullopt);
    ASSERT_EQ(place.refusals.size(), 2u);
    EXPECT_EQ(place.refusals[0].folder, Path("/chosen"));
    EXPECT_EQ(place.refusals[0].error, std::errc::permission_denied);
    EXPECT_EQ(place.refusals[1].folder, Path("/system"));
    EXPECT_EQ(place.refusals[1].error, std::errc::read_only_file_system);

    const auto everything_taken = [](const Path&) { return PathCheck{true, {}}; };
    const DownloadPlace full = choose_download_path({"/dl"}, "a.md", disk.preparer(), everything_taken);
    ASSERT_EQ(full.refusals.size(), 1u);
    EXPECT_EQ(full.refusals[0].error, std::errc::file_exists);
}

TEST(DownloadNaming, OfferedNamesStayInsideTheFolder)
{
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"markdown-2026-12-15.md", "markdown-2026-12-15.md"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"a\\b\\c.md", "c.md"},
        {"..", "download"},
        {"", "download"},
        {"  .hidden ", "hidden"},
        {"line\nbreak.md", "line_break.md"},
        {"文档.md", "文档.md"},
    };
    for (const auto& [offered, safe] : cases) EXPECT_EQ(safe_download_name(offered), safe) << offered;
}

}  // namespace
}  // namespace tessivo
