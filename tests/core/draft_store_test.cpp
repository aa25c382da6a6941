// The draft of an unsaved text on disk: the user's alone, replaced whole or not at all,
// owned by one running instance, and restored by the next start after its owner is gone.

#include "core/draft_store.hpp"
#include "core/draft_notices.hpp"
#include "core/kept_text.hpp"
#include "core/page_message.hpp"
#include "core/script_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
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

    static std::optional<std::string> restored_text(const DraftStore& store)
    {
        if (!store.restored()) return std::nullopt;
        return store.restored()->text;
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
    EXPECT_EQ(restored_text(store), std::nullopt);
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
    EXPECT_EQ(restored_text(second), std::nullopt) << "the first still runs";
    EXPECT_NE(second.file(), first->file());
    ASSERT_TRUE(second.keep("second's text"));
    EXPECT_EQ(read(first->file()), "first's text");

    // The first ends without saving (its lock goes with it, as with a kill): the next start
    // takes its draft over, and writes on in the same place.
    const fs::path left = first->file();
    first.reset();
    DraftStore third = open();
    EXPECT_EQ(restored_text(third), "first's text");
    EXPECT_EQ(third.file(), left);
    // None is left for a fourth while both owners run.
    EXPECT_EQ(restored_text(open()), std::nullopt);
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
    EXPECT_EQ(restored_text(first), "newer");
    DraftStore second = open();
    EXPECT_EQ(restored_text(second), "older");
}

TEST_F(Drafts, ADraftOfAFileSaysWhoseItIsAndComesBackForThatFileOrAPlainStart)
{
    const fs::path notes = root_ / "docs" / "notes.md";
    const fs::path other = root_ / "docs" / "other.md";
    {
        DraftStore store = open();
        ASSERT_TRUE(store.keep("notes, edited", notes));
        ASSERT_TRUE(store.keep("notes, edited again", notes));
    }
    {
        // Opening another file takes nothing over; the draft waits for its own file.
        auto for_other = DraftStore::open(folder_, true, other);
        ASSERT_TRUE(for_other.ok());
        EXPECT_FALSE(for_other.value().restored());
    }
    {
        auto for_notes = DraftStore::open(folder_, true, notes);
        ASSERT_TRUE(for_notes.ok());
        ASSERT_TRUE(for_notes.value().restored());
        EXPECT_EQ(for_notes.value().restored()->text, "notes, edited again");
        EXPECT_EQ(for_notes.value().restored()->document, notes);
        // Saved as a new document without a file: the draft no longer names one.
        ASSERT_TRUE(for_notes.value().keep("no file now"));
    }
    DraftStore plain = open();
    ASSERT_TRUE(plain.restored());
    EXPECT_EQ(plain.restored()->document, std::nullopt);
    ASSERT_TRUE(plain.keep("named again", notes));
    ASSERT_TRUE(plain.discard());
    // Nothing is left of it but its lock.
    EXPECT_EQ(names().size(), 1u);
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
    EXPECT_EQ(restored_text(store), "kept anyway");
    DraftStore fresh = open();
    EXPECT_EQ(restored_text(fresh), std::nullopt);
    EXPECT_FALSE(fs::exists(folder_ / "stale.lock"));
}

// What the drafts folder may hold besides drafts, and what a start makes of it: only a
// regular file of the user's own is read, nothing else stops the start or the drafts, and
// nothing is claimed as restored that was not.
TEST_F(Drafts, OnlyRegularFilesAreReadAndNothingElseStopsTheDrafts)
{
    struct Case {
        std::string name;
        std::function<void(const fs::path& draft)> make;  // puts something at "<id>.md"
    };
    std::vector<Case> cases = {
        {"a folder", [](const fs::path& draft) { fs::create_directories(draft / "inside"); }},
        {"an empty folder", [](const fs::path& draft) { fs::create_directories(draft); }},
        {"a file over the size limit",
         [](const fs::path& draft) {
             std::ofstream(draft).put('x');
             fs::resize_file(draft, draft_size_limit + 1);  // sparse: nothing is written
         }},
    };
#ifndef _WIN32
    cases.push_back({"a pipe", [](const fs::path& draft) { ASSERT_EQ(mkfifo(draft.c_str(), 0600), 0); }});
    cases.push_back({"a link to /dev/zero", [](const fs::path& draft) { fs::create_symlink("/dev/zero", draft); }});
    cases.push_back({"a link to a file outside", [this](const fs::path& draft) {
                         std::ofstream(root_ / "outside.md") << "not a draft";
                         fs::create_symlink(root_ / "outside.md", draft);
                     }});
    cases.push_back({"a dangling link", [](const fs::path& draft) { fs::create_symlink("/nonexistent/x", draft); }});
    cases.push_back({"a second name of a file outside", [this](const fs::path& draft) {
                         std::ofstream(root_ / "outside.md") << "not a draft";
                         fs::create_hard_link(root_ / "outside.md", draft);
                     }});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        fs::create_directories(folder_);
        const fs::path draft = folder_ / "left.md";
        c.make(draft);
        auto store = DraftStore::open(folder_);
        ASSERT_TRUE(store.ok()) << store.error().message;
        EXPECT_EQ(store.value().restored(), std::nullopt);
        ASSERT_EQ(store.value().passed_over().size(), 1u);
        EXPECT_NE(store.value().passed_over()[0].find("left.md"), std::string::npos) << store.value().passed_over()[0];
        EXPECT_NE(store.value().file(), draft);
        // The drafts still work, in a place of their own, and the entry stays as it was.
        ASSERT_TRUE(store.value().keep("typed"));
        EXPECT_EQ(read(store.value().file()), "typed");
        EXPECT_TRUE(fs::exists(fs::symlink_status(draft)));
    }
}

TEST_F(Drafts, ADraftThatIsNotUtf8IsRestoredAsWellAsItCanBeAndItsBytesAreKeptAside)
{
    fs::create_directories(folder_);
    const std::string bytes = "valid \xE4\xB8\xAD then \xFF\xFE and \xC3";
    std::ofstream(folder_ / "left.md", std::ios::binary) << bytes;
    KeptText kept(open(), [](bool, const std::string&) {});
    ASSERT_TRUE(kept.text());
    EXPECT_EQ(*kept.text(), "valid \xE4\xB8\xAD then \xEF\xBF\xBD\xEF\xBF\xBD and \xEF\xBF\xBD");
    EXPECT_TRUE(kept.unsaved());
    // The bytes as they were, under a name no start takes for a draft; the script names it.
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder_))
        if (entry.path().extension() == ".undecodable") aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read(aside[0]), bytes);
    EXPECT_NE(kept.restore_script(false)->find("bytesKeptAt: " + js_string_literal(aside[0].string())), std::string::npos);
    // The decoded text is the draft now, so a kill before the first change loses nothing.
    kept.flush();
    EXPECT_EQ(read(*kept.draft_file()), *kept.text());
    // 不保存 removes the draft, never the bytes kept aside.
    ASSERT_TRUE(kept.discard());
    EXPECT_EQ(read(aside[0]), bytes);
}

TEST_F(Drafts, TemporaryFilesOfUnfinishedWritesGoWhateverTheirAgeUnlessTheirWriterRuns)
{
    std::optional<DraftStore> running = open();
    fs::create_directories(folder_);
    const auto temporary_of = [this](const fs::path& file, int writer) {
        return folder_ / ("." + file.filename().string() + "." + std::to_string(writer) + "-1234.new");
    };
    // The text of a writer killed mid-write, beside its draft and beside none; and one of a
    // writer that still runs.
    {
        DraftStore killed = open();
        ASSERT_TRUE(killed.keep("the draft"));
        std::ofstream(temporary_of(killed.file(), 1)) << "half a text";
        std::ofstream(temporary_of(folder_ / "gone.md", 2)) << "half a text";
    }
    std::ofstream(temporary_of(running->file(), 3)) << "being written";

    DraftStore next = open();
    EXPECT_EQ(restored_text(next), "the draft");
    EXPECT_FALSE(fs::exists(temporary_of(next.file(), 1)));
    EXPECT_FALSE(fs::exists(temporary_of(folder_ / "gone.md", 2)));
    EXPECT_TRUE(fs::exists(temporary_of(running->file(), 3))) << "its writer runs";

    // 不保存 takes the running writer's own with it.
    std::ofstream(temporary_of(next.file(), 4)) << "cut short";
    ASSERT_TRUE(next.discard());
    EXPECT_FALSE(fs::exists(temporary_of(next.file(), 4)));
    running.reset();
    DraftStore last = open();
    EXPECT_FALSE(fs::exists(temporary_of(folder_ / "whatever.md", 3)));
}

TEST_F(Drafts, TheFoldersAreTheUsersAloneWhateverTheUmaskAndAFolderOthersCanWriteIsClosed)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: the folders take the permissions of the user's own local application-data folder";
#else
    const mode_t before = umask(0);
    {
        DraftStore store = open();
        ASSERT_TRUE(store.keep("private"));
        ASSERT_TRUE(store.discard());
    }
    umask(before);
    struct stat status {};
    for (const fs::path& folder : {root_ / "profile", folder_}) {
        ASSERT_EQ(stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }
    // Made by an older build under umask 000: closed before anything in it is read, and
    // what others could have put there is not the user's, so it is not read.
    fs::permissions(folder_, fs::perms::all);
    std::ofstream(folder_ / "planted.md") << "from someone else";
    ASSERT_EQ(chown((folder_ / "planted.md").c_str(), 65534, 65534), geteuid() == 0 ? 0 : -1);
    DraftStore store = open();
    ASSERT_EQ(stat(folder_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    if (geteuid() == 0) {
        EXPECT_EQ(store.restored(), std::nullopt);
        ASSERT_EQ(store.passed_over().size(), 1u);
        EXPECT_NE(store.passed_over()[0].find("another user"), std::string::npos);
    }
    // A drafts folder that belongs to someone else is not used at all.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder_.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(DraftStore::open(folder_).ok());
    }
#endif
}

// What the page tells the host: a JSON envelope whose text keeps every character.
TEST(PageMessages, AreEnvelopesWithAKindAndTheirTextsCrossWhole)
{
    using Kind = PageMessage::Kind;
    struct Case {
        std::string_view json;
        std::optional<Kind> kind;  // nothing: not a message
        bool unsaved = false;
        std::optional<std::string> text;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {R"({"kind":"state","unsaved":true})", Kind::state, true, std::nullopt},
        {R"( { "unsaved" : false , "kind" : "state" } )", Kind::state, false, std::nullopt},
        {R"({"kind":"text","unsaved":true,"text":"# 标题\n\n正文"})", Kind::text, true, "# 标题\n\n正文"},
        {R"({"kind":"text","unsaved":false,"text":""})", Kind::text, false, ""},
        // A NUL, CR, quotes and backslashes, a line separator raw and escaped, a pair.
        {R"({"kind":"text","unsaved":true,"text":"a\u0000b\r\n\"q\" \\ \u2028 )" "\u2029" R"( \ud83d\ude00 \/"})",
         Kind::text, true, "a\0b\r\n\"q\" \\ \u2028 \u2029 😀 /"s},
        // Lone surrogates, as JSON.stringify writes them, become U+FFFD.
        {R"({"kind":"text","unsaved":true,"text":"\ud800x\udfff\ud800\u0041"})", Kind::text, true,
         "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD" "A"},
        {R"({"kind":"text","unsaved":true,"text":"t","later":null,"n":-1.5e3})", Kind::text, true, "t"},
        {"", std::nullopt},
        {"unsaved\ntext", std::nullopt},
        {R"({"kind":"text","unsaved":true})", std::nullopt},
        {R"({"kind":"state"})", std::nullopt},
        {R"({"kind":"other","unsaved":true})", std::nullopt},
        {R"({"kind":"state","unsaved":"yes"})", std::nullopt},
        {R"({"kind":"text","unsaved":true,"text":"cut)", std::nullopt},
        {R"({"kind":"text","unsaved":true,"text":"\x"})", std::nullopt},
        {R"({"kind":"text","unsaved":true,"text":"\u12"})", std::nullopt},
        {R"({"kind":"state","unsaved":true} trailing)", std::nullopt},
        {R"({"kind":"state","unsaved":true,"nested":{}})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_page_message(c.json);
        ASSERT_EQ(parsed.has_value(), c.kind.has_value()) << c.json;
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, *c.kind) << c.json;
        EXPECT_EQ(parsed->unsaved, c.unsaved) << c.json;
        EXPECT_EQ(parsed->text, c.text) << c.json;
    }
}

std::string text_message(bool unsaved, std::string_view text)
{
    return std::string(R"({"kind":"text","unsaved":)") + (unsaved ? "true" : "false") + R"(,"text":)" +
           js_string_literal(text) + "}";
}
std::string state_message(bool unsaved)
{
    return std::string(R"({"kind":"state","unsaved":)") + (unsaved ? "true" : "false") + "}";
}

struct Reports {
    std::mutex mutex;
    std::vector<std::pair<bool, std::string>> seen;
    KeptText::Report report()
    {
        return [this](bool failing, const std::string& detail) {
            const std::scoped_lock lock(mutex);
            seen.emplace_back(failing, detail);
        };
    }
};

TEST_F(Drafts, TheKeptTextWritesTheDraftOnlyWhileUnsaved)
{
    Reports reports;
    KeptText kept(open(), reports.report());
    const fs::path draft = *kept.draft_file();
    EXPECT_EQ(kept.restore_script(false), std::nullopt) << "nothing to give a page yet";

    EXPECT_FALSE(kept.take_page_message("hello"));
    ASSERT_TRUE(kept.take_page_message(text_message(false, "# opened file")));
    kept.flush();
    EXPECT_FALSE(kept.unsaved());
    EXPECT_FALSE(fs::exists(draft)) << "a saved text is on disk already";
    EXPECT_EQ(kept.restore_script(true),
              R"(globalThis.hostKeptText = { text: "# opened file", unsaved: false, afterCrash: true };)");

    ASSERT_TRUE(kept.take_page_message(state_message(true)));
    EXPECT_TRUE(kept.unsaved());
    ASSERT_TRUE(kept.take_page_message(text_message(true, "# opened file\ntyped \"quoted\"")));
    kept.flush();
    EXPECT_EQ(read(draft), "# opened file\ntyped \"quoted\"");
    EXPECT_EQ(kept.restore_script(false),
              R"(globalThis.hostKeptText = { text: "# opened file\u000atyped \"quoted\"", unsaved: true, afterCrash: false };)");

    ASSERT_TRUE(kept.take_page_message(state_message(false)));
    kept.flush();
    EXPECT_FALSE(fs::exists(draft));

    // A save's report is the page's word on its state too.
    ASSERT_TRUE(kept.take_page_message(text_message(true, "typed")));
    kept.flush();
    kept.take_page_state(false);
    kept.flush();
    EXPECT_FALSE(fs::exists(draft));

    // Given up at closing: no draft, and nothing the page sends after makes one.
    ASSERT_TRUE(kept.take_page_message(text_message(true, "last words")));
    EXPECT_TRUE(kept.discard());
    EXPECT_FALSE(fs::exists(draft));
    ASSERT_TRUE(kept.take_page_message(text_message(true, "later still")));
    kept.flush();
    EXPECT_FALSE(fs::exists(draft));
    EXPECT_TRUE(reports.seen.empty());
}

// Texts that cut C strings or trip encoders reach the draft byte for byte and come back
// in the script that gives them to the next page.
TEST_F(Drafts, EveryTextIsWrittenAndRestoredByteForByte)
{
    using namespace std::string_literals;
    const std::string texts[] = {
        "before\0after\0"s,
        "\0"s,
        "line\r\nbreaks\rand\nmore\u2028\u2029",
        "lone \xEF\xBF\xBD replaced",
        std::string(300000, 'x') + "\0 a very long line"s,
    };
    for (const std::string& text : texts) {
        {
            KeptText kept(open(), [](bool, const std::string&) {});
            ASSERT_TRUE(kept.take_page_message(text_message(true, text)));
            ASSERT_EQ(kept.text(), text);
            kept.flush();
            ASSERT_EQ(read(*kept.draft_file()), text);
        }  // ended without saving: the draft stays
        KeptText next(open(), [](bool, const std::string&) {});
        EXPECT_EQ(next.text(), text);
        EXPECT_EQ(next.restore_script(false), "globalThis.hostKeptText = { text: " + js_string_literal(text) +
                                                  ", unsaved: true, afterCrash: false };");
        ASSERT_TRUE(next.discard());
    }
}

TEST_F(Drafts, TheKeptTextStartsFromADraftLeftBehind)
{
    {
        DraftStore left = open();
        ASSERT_TRUE(left.keep("typed before the kill"));
    }
    KeptText kept(open(), [](bool, const std::string&) {});
    EXPECT_TRUE(kept.unsaved());
    EXPECT_EQ(kept.restore_script(false),
              R"(globalThis.hostKeptText = { text: "typed before the kill", unsaved: true, afterCrash: false };)");
    // Still on disk until the page says the text is saved.
    EXPECT_EQ(read(*kept.draft_file()), "typed before the kill");
}

TEST_F(Drafts, AFailingDiskIsReportedOnceAndAgainWhenItWorksAndTheTextStaysInMemory)
{
    Reports reports;
    KeptText kept(open(), reports.report());
    const fs::path in_the_way = *kept.draft_file() / "in-the-way";
    fs::create_directories(in_the_way);
    ASSERT_TRUE(kept.take_page_message(text_message(true, "one")));
    ASSERT_TRUE(kept.take_page_message(text_message(true, "two")));
    kept.flush();
    ASSERT_TRUE(kept.take_page_message(text_message(true, "three")));
    kept.flush();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_TRUE(reports.seen[0].first);
    EXPECT_NE(reports.seen[0].second.find(kept.draft_file()->filename().string()), std::string::npos)
        << reports.seen[0].second;
    EXPECT_EQ(kept.text(), "three");

    // 不保存 cannot remove a draft that is not a file: it says so.
    EXPECT_FALSE(kept.discard());

    fs::remove_all(*kept.draft_file());
    KeptText again(open(), reports.report());
    ASSERT_TRUE(again.take_page_message(text_message(true, "four")));
    again.flush();
    EXPECT_EQ(read(*again.draft_file()), "four");
}

TEST_F(Drafts, AWriterThatFailsThenWorksSaysBoth)
{
    Reports reports;
    std::optional<DraftStore> store = open();
    const fs::path draft = store->file();
    DraftWriter writer(std::move(*store), reports.report());
    fs::create_directories(draft / "in-the-way");
    writer.keep("blocked");
    writer.flush();
    EXPECT_TRUE(writer.failure().has_value());
    fs::remove_all(draft);
    writer.keep("through");
    writer.flush();
    EXPECT_FALSE(writer.failure().has_value());
    ASSERT_EQ(reports.seen.size(), 2u);
    EXPECT_TRUE(reports.seen[0].first);
    EXPECT_FALSE(reports.seen[1].first);
    EXPECT_EQ(read(draft), "through");
}

// What the window says of the drafts: a dialog the first time they fail, the status line
// each time they start failing or work again, nothing while nothing changes.
TEST(DraftNoticesTest, ADialogOnlyTheFirstTimeAndTheStatusLineAtEachChange)
{
    DraftNotices notices;
    EXPECT_EQ(notices.reported(false, "/d/x.md"), std::nullopt) << "working from the start is no news";
    const auto first = notices.reported(true, "cannot create /d/.x.new: Read-only file system");
    ASSERT_TRUE(first && first->dialog);
    EXPECT_NE(first->dialog->find("Read-only file system"), std::string::npos);
    EXPECT_NE(first->dialog->find("保存"), std::string::npos);
    EXPECT_NE(first->dialog->find("内存"), std::string::npos);
    EXPECT_EQ(notices.reported(true, "again"), std::nullopt);
    const auto back = notices.reported(false, "/d/x.md");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->dialog);
    const auto second = notices.reported(true, "full");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, first->status);
    EXPECT_FALSE(second->dialog) << "the dialog was shown once already";
}

}  // namespace
}  // namespace tessivo
