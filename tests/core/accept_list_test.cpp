/*
 * Pins down how accept strings are parsed, how an open file chooser is traced back to one of the
 * page's inputs by its media types, and how an extension becomes a glob that ignores case.
 */
#include "core/accept_list.hpp"

#include <gtest/gtest.h>

namespace tessivo {
namespace {

TEST(AcceptList, SplitsExtensionsAndMediaTypes)
{
    EXPECT_EQ(parse_accept_list(".md,.markdown,.txt"), (AcceptList{{".md", ".markdown", ".txt"}, {}}));
    EXPECT_EQ(parse_accept_list("image/*"), (AcceptList{{}, {"image/*"}}));
    // Trimming and lower-casing make " .MD " and ".md" one entry; the empty item, "md", "/x",
    // "image/" and "." are dropped.
    EXPECT_EQ(parse_accept_list(" .MD , text/Markdown,, .md, md, /x, image/, . "),
              (AcceptList{{".md"}, {"text/markdown"}}));
    EXPECT_EQ(parse_accept_list(""), AcceptList{});
}

TEST(AcceptList, IdentifiesTheInputWhoseChooserOpened)
{
    const std::vector<std::string> page = {".md,.markdown,.txt", "image/*"};
    EXPECT_EQ(identify_accept_list(page, {}), parse_accept_list(".md,.markdown,.txt"));
    EXPECT_EQ(identify_accept_list(page, {"image/*"}), parse_accept_list("image/*"));
    EXPECT_EQ(identify_accept_list(page, {"text/plain"}), std::nullopt);
    // Two inputs with the same media types but different extensions: no telling which.
    EXPECT_EQ(identify_accept_list({".md", ".txt"}, {}), std::nullopt);
    // Both inputs parse to the same list, so two matches are not ambiguous here.
    EXPECT_EQ(identify_accept_list({".md", ".MD"}, {}), parse_accept_list(".md"));
    EXPECT_EQ(identify_accept_list({"IMAGE/*, .png"}, {"image/*"}), parse_accept_list("image/*,.png"));
}

TEST(AcceptList, GlobsIgnoreLetterCase)
{
    EXPECT_EQ(case_insensitive_glob(".md"), "*.[mM][dD]");
    EXPECT_EQ(case_insensitive_glob(".tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
    // A star in the extension is bracketed so that it matches only itself.
    EXPECT_EQ(case_insensitive_glob(".a*b"), "*.[aA][*][bB]");
    EXPECT_EQ(case_insensitive_glob(".7z"), "*.7[zZ]");
}

}  // namespace
}  // namespace tessivo
