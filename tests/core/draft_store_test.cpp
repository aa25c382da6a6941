// The draft of an unsaved text on disk: the user's alone, replaced whole or not at all,
// owned by one running instance, and restored by the next start after its owner is gone.

#include "core/draft_store.hpp"
#include "core/kept_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tessivo {
namespace {

namespace fs = std::filesystem;

class Drafts : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("tessivo-drafts-" + std::to_string(random()));
        folder_ = drafts_folder(root_ / "profile");
    }
    void TearDown() override { fs::remove_all(root_); }

    DraftStore open() const
    {
        auto store = DraftStore::open(folder_);
        EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
        return std::move(store).value();
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) found.push_back(entry.path().filename().string());
        std::ranges::sort(found);
        return found;
    }

    static std::string read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
    fs::path folder_;
};

TEST_F(Drafts, AFreshStartRestoresNothingAndKeepsReplacesAndDiscards)
{
    DraftStore store = open();
    EXPECT_EQ(store.restored(), std::nullopt);
    EXPECT_FALSE(fs::exists(store.file()));

    ASSERT_TRUE(store.keep("第一稿\n"));
    EXPECT_EQ(read(store.file()), "第一稿\n");
    ASSERT_TRUE(store.keep("second"));
    EXPECT_EQ(read(store.file()), "second");
    // The draft and its lock, and no temporary file left behind.
    EXPECT_EQ(names().size(), 2u);

    ASSERT_TRUE(store.discard());
    EXPECT_FALSE(fs::exists(store.file()));
    ASSERT_TRUE(store.discard()) << "discarding twice is no error";
}

TEST_F(Drafts, OnlyTheUserCanReadThem)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: the drafts take the permissions of the user's own local application-data folder";
#else
    DraftStore store = open();
    ASSERT_TRUE(store.keep("private"));
    struct stat status {};
    ASSERT_EQ(stat(folder_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(store.file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A second replacement makes a new file: its permissions too.
    ASSERT_TRUE(store.keep("private again"));
    ASSERT_EQ(stat(store.file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
#endif
}

TEST_F(Drafts, AReaderSeesTheOldTextOrTheNewNeverAPart)
{
    DraftStore store = open();
    const std::string old_text(1 << 20, 'a');
    const std::string new_text((1 << 20) + 4096, 'b');
    ASSERT_TRUE(store.keep(old_text));
    std::atomic<bool> done = false;
    std::atomic<int> torn = 0;
    std::atomic<int> reads = 0;
    std::thread reader([&] {
        while (!done) {
            std::ifstream in(store.file(), std::ios::binary);
            if (!in) continue;  // Windows: not openable while it is being replaced
            std::ostringstream text;
            text << in.rdbuf();
            if (text.str() != old_text && text.str() != new_text) ++torn;
            ++reads;
        }
    });
    int failed = 0;
    for (int round = 0; round < 40; ++round) failed += store.keep(round % 2 ? old_text : new_text) ? 0 : 1;
    done = true;
    reader.join();
#ifdef _WIN32
    // A reader holding the old file open keeps Windows from replacing it for that moment;
    // the writer tries again for a while, and a draft not replaced is kept in memory. How
    // often a reader that never lets go wins depends on the machine's timing (under Wine,
    // from a few rounds to about half): the writer must get through now and then.
    EXPECT_LT(failed, 40);
#else
    EXPECT_EQ(failed, 0);
#endif
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
}

TEST_F(Drafts, AFailedReplacementLeavesNoTemporaryFile)
{
    DraftStore store = open();
    // A folder in the draft's place cannot be renamed over.
    fs::create_directories(store.file() / "in-the-way");
    EXPECT_FALSE(store.keep("text"));
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(Drafts, TwoRunningInstancesNeverTakeEachOthersDraft)
{
    std::optional<DraftStore> first = open();
    ASSERT_TRUE(first->keep("first's text"));
    DraftStore second = open();
    EXPECT_EQ(second.restored(), std::nullopt) << "the first still runs";
    EXPECT_NE(second.file(), first->file());
    ASSERT_TRUE(second.keep("second's text"));
    EXPECT_EQ(read(first->file()), "first's text");

    // The first ends without saving (its lock goes with it, as with a kill): the next start
    // takes its draft over, and writes on in the same place.
    const fs::path left = first->file();
    first.reset();
    DraftStore third = open();
    EXPECT_EQ(third.restored(), "first's text");
    EXPECT_EQ(third.file(), left);
    // None is left for a fourth while both owners run.
    EXPECT_EQ(open().restored(), std::nullopt);
}

TEST_F(Drafts, TheNewestOfSeveralLeftDraftsComesFirstAndTheOthersLater)
{
    {
        DraftStore older = open();
        DraftStore newer = open();
        ASSERT_TRUE(older.keep("older"));
        ASSERT_TRUE(newer.keep("newer"));
        fs::last_write_time(older.file(), fs::last_write_time(newer.file()) - std::chrono::minutes(5));
    }
    DraftStore first = open();
    EXPECT_EQ(first.restored(), "newer");
    DraftStore second = open();
    EXPECT_EQ(second.restored(), "older");
}

TEST_F(Drafts, ACleanEndLeavesNothingAndLeftoversAreCleared)
{
    {
        DraftStore store = open();
        ASSERT_TRUE(store.keep("saved later"));
        ASSERT_TRUE(store.discard());
    }
    EXPECT_TRUE(names().empty());

    // A lock file without a draft (an instance killed with nothing unsaved) goes at the next
    // start; a draft whose lock file was removed by hand is still restored.
    std::ofstream(folder_ / "stale.lock").put('x');
    std::ofstream(folder_ / "lockless.md") << "kept anyway";
    DraftStore store = open();
    EXPECT_EQ(store.restored(), "kept anyway");
    DraftStore fresh = open();
    EXPECT_EQ(fresh.restored(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder_ / "stale.lock"));
}

// What the host keeps of the page's text, from the page's messages.
TEST(PageTextMessage, IsAStateWordAndOptionallyTheText)
{
    struct Case {
        std::string_view message;
        std::optional<bool> unsaved;  // nothing: not a message
        std::optional<std::string_view> text;
    };
    const Case cases[] = {
        {"saved", false, std::nullopt},
        {"unsaved", true, std::nullopt},
        {"unsaved\n", true, ""},
        {"unsaved\n# 标题\n\n正文", true, "# 标题\n\n正文"},
        {"saved\nline\n", false, "line\n"},
        {"", std::nullopt, std::nullopt},
        {"Unsaved", std::nullopt, std::nullopt},
        {"unsaved text", std::nullopt, std::nullopt},
        {"{\"unsaved\":true}", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_page_text_message(c.message);
        ASSERT_EQ(parsed.has_value(), c.unsaved.has_value()) << c.message;
        if (!parsed) continue;
        EXPECT_EQ(parsed->unsaved, *c.unsaved) << c.message;
        EXPECT_EQ(parsed->text, c.text) << c.message;
    }
}

TEST_F(Drafts, TheKeptTextWritesTheDraftOnlyWhileUnsaved)
{
    std::vector<std::string> reports;
    KeptText kept(open(), [&](const std::string& message) { reports.push_back(message); });
    const fs::path draft = *kept.draft_file();
    EXPECT_EQ(kept.restore_script(false), std::nullopt) << "nothing to give a page yet";

    EXPECT_FALSE(kept.take_page_message("hello"));
    ASSERT_TRUE(kept.take_page_message("saved\n# opened file"));
    kept.flush();
    EXPECT_FALSE(kept.unsaved());
    EXPECT_FALSE(fs::exists(draft)) << "a saved text is on disk already";
    EXPECT_EQ(kept.restore_script(true),
              R"(globalThis.hostKeptText = { text: "# opened file", unsaved: false, afterCrash: true };)");

    ASSERT_TRUE(kept.take_page_message("unsaved"));
    EXPECT_TRUE(kept.unsaved());
    ASSERT_TRUE(kept.take_page_message("unsaved\n# opened file\ntyped \"quoted\""));
    kept.flush();
    EXPECT_EQ(read(draft), "# opened file\ntyped \"quoted\"");
    EXPECT_EQ(kept.restore_script(false),
              R"(globalThis.hostKeptText = { text: "# opened file\u000atyped \"quoted\"", unsaved: true, afterCrash: false };)");

    ASSERT_TRUE(kept.take_page_message("saved"));
    kept.flush();
    EXPECT_FALSE(fs::exists(draft));

    // Given up at closing: no draft, and nothing the page sends after makes one.
    ASSERT_TRUE(kept.take_page_message("unsaved\nlast words"));
    kept.discard();
    EXPECT_FALSE(fs::exists(draft));
    ASSERT_TRUE(kept.take_page_message("unsaved\nlater still"));
    kept.flush();
    EXPECT_FALSE(fs::exists(draft));
    EXPECT_TRUE(reports.empty());
}

TEST_F(Drafts, TheKeptTextStartsFromADraftLeftBehind)
{
    {
        DraftStore left = open();
        ASSERT_TRUE(left.keep("typed before the kill"));
    }
    KeptText kept(open(), [](const std::string&) {});
    EXPECT_TRUE(kept.unsaved());
    EXPECT_EQ(kept.restore_script(false),
              R"(globalThis.hostKeptText = { text: "typed before the kill", unsaved: true, afterCrash: false };)");
    // Still on disk until the page says the text is saved.
    EXPECT_EQ(read(*kept.draft_file()), "typed before the kill");
}

TEST_F(Drafts, AFailingDiskIsReportedOnceAndTheTextStaysInMemory)
{
    std::vector<std::string> reports;
    KeptText kept(open(), [&](const std::string& message) { reports.push_back(message); });
    fs::create_directories(*kept.draft_file() / "in-the-way");
    ASSERT_TRUE(kept.take_page_message("unsaved\none"));
    ASSERT_TRUE(kept.take_page_message("unsaved\ntwo"));
    kept.flush();
    ASSERT_TRUE(kept.take_page_message("unsaved\nthree"));
    kept.flush();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("cannot keep a copy of the unsaved text"), std::string::npos) << reports[0];
    EXPECT_NE(kept.restore_script(true)->find("three"), std::string::npos);
}

}  // namespace
}  // namespace tessivo
