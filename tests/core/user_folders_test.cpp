#include "core/download_naming.hpp"
#include "core/user_folders.hpp"

#include <gtest/gtest.h>

#include <set>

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

TEST(DownloadFolder, PrefersTheUsersChoice)
{
    const std::string chosen = absolute("/tmp/dl");
    const std::string system = absolute("/home/u/Downloads");
    const std::string home = absolute("/home/u");
    EXPECT_EQ(download_folder(chosen, system, home), Path(chosen));
    EXPECT_EQ(download_folder(std::nullopt, system, home), Path(system));
    EXPECT_EQ(download_folder("rel", std::nullopt, home), Path(home));
    EXPECT_EQ(download_folder(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

TEST(LanguageTags, FromLocaleNames)
{
    EXPECT_EQ(language_tags_from_locales({"zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "C"}),
              (std::vector<std::string>{"zh-CN", "zh"}));
    EXPECT_EQ(language_tags_from_locales({"sr_RS@latin", "sr_RS", "sr"}), (std::vector<std::string>{"sr-RS", "sr"}));
    EXPECT_TRUE(language_tags_from_locales({"C", "POSIX"}).empty());
}

TEST(DownloadNaming, NeverOverwritesAnExistingFile)
{
    std::set<Path> existing;
    const auto exists = [&](const Path& path) { return existing.contains(path); };
    const Path folder = "/dl";
    std::vector<Path> saved;
    for (int i = 0; i < 4; ++i) {
        saved.push_back(unused_download_path(folder, "markdown-2026-12-15.md", exists));
        existing.insert(saved.back());
    }
    EXPECT_EQ(saved, (std::vector<Path>{"/dl/markdown-2026-12-15.md", "/dl/markdown-2026-12-15 (1).md",
                                        "/dl/markdown-2026-12-15 (2).md", "/dl/markdown-2026-12-15 (3).md"}));
    existing = {"/dl/README"};
    EXPECT_EQ(unused_download_path(folder, "README", exists), Path("/dl/README (1)"));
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
