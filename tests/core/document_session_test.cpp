// The document session's rules, driven through a window that records what it is asked and
// answers as the test says: the page's calls, questions and file choosers.

#include "core/document_session.hpp"

#include "core/close_question.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessivo {
namespace {

namespace fs = std::filesystem;

// Read in binary, since several tests compare CRLF line ends byte for byte. A file that cannot be
// opened reads as an empty string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces the whole content. The stream is a temporary, so the bytes are flushed and the file
// closed before the next statement runs.
void write_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Answers questions, choosers and page calls within the call itself, so the session's callbacks
// run before the call returns and tests need no waiting. Work handed to post is the exception: it
// waits for run_posted, and a test that leaves that out sees the state from before the work.
class FakeWindow final : public DocumentWindow {
public:
    void post(std::function<void()> work) override { posted.push_back(std::move(work)); }
    void set_title(const std::string& value) override { title = value; }
    // Records the script first, then hands over the reply. A test that sets page replaces the
    // reply to all scripts, not just the one it has in mind.
    void call_page(const std::string& script, std::function<void(std::optional<std::string>)> done) override
    {
        calls.push_back(script);
        done(page ? page(script) : answer(script));
    }
    // Keeps the latest script of each slot, and nullopt empties the slot. The enum's value is the
    // index, so it has to fit the two elements of start_scripts.
    void set_start_script(StartScript slot, const std::optional<std::string>& script) override
    {
        start_scripts[static_cast<int>(slot)] = script;
    }
    void show_message(MessageKind, const std::string& text, std::function<void()> answered) override
    {
        messages.push_back(text);
        answered();
    }
    // A question the test did not foresee fails it: the assertion leaves this function without
    // calling answered. The answer is taken off the queue before the callback runs, because the
    // callback may ask the next question at once.
    void ask(const Question& question, std::function<void(std::size_t)> answered) override
    {
        questions.push_back(question.heading);
        ASSERT_FALSE(answers.empty()) << "unexpected question: " << question.heading;
        const std::size_t answer = answers.front();
        answers.pop_front();
        answered(answer);
    }
    // The exchange makes a prepared choice good for one chooser; the next one gets nullopt, as if
    // the user had given up. The choosers for saving and for pictures work the same way.
    void choose_file_to_open(const std::optional<fs::path>& folder,
                             std::function<void(std::optional<fs::path>)> chosen) override
    {
        open_folders.push_back(folder);
        chosen(std::exchange(to_open, std::nullopt));
    }
    void choose_file_to_save(const std::optional<fs::path>& folder, const std::string& name,
                             std::function<void(std::optional<fs::path>)> chosen) override
    {
        save_folders.push_back(folder);
        suggested.push_back(name);
        chosen(std::exchange(to_save, std::nullopt));
    }
    void choose_picture(const std::optional<fs::path>& folder, std::function<void(std::optional<fs::path>)> chosen) override
    {
        picture_folders.push_back(folder);
        chosen(std::exchange(to_insert, std::nullopt));
    }
    void destroy() override { destroyed = true; }
    void log(const std::string&) override {}

    // Runs what was posted, as the event loop would.
    void run_posted()
    {
        // Each piece of work is taken off the queue before it runs, because it may post more; the
        // loop goes on until that is done too.
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.pop_front();
            work();
        }
    }
    // Compares the start of each script, so a test can leave off a generated end such as a
    // picture's name. It looks at everything recorded since the window was made or calls was last
    // cleared.
    bool called(std::string_view start) const
    {
        for (const auto& call : calls) {
            if (call.starts_with(start)) return true;
        }
        return false;
    }

    // The page's answer to a script: after a save's report, whether its text is unsaved.
    std::optional<std::string> answer(const std::string& script) const
    {
        if (script.starts_with("tessivo.saveFinished(")) return page_unsaved ? "true" : "false";
        return "true";
    }
    std::function<std::optional<std::string>(const std::string&)> page;  // in place of answer()
    bool page_unsaved = false;

    std::deque<std::function<void()>> posted;
    std::string title;
    std::vector<std::string> calls;
    std::optional<std::string> start_scripts[2];
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::deque<std::size_t> answers;  // the user's answers, in turn
    std::optional<fs::path> to_open, to_save, to_insert;
    std::vector<std::optional<fs::path>> open_folders, save_folders, picture_folders;
    std::vector<std::string> suggested;
    bool destroyed = false;
};

// Answers of the questions about unsaved text, in the order their buttons are shown.
constexpr std::size_t discard = 0, cancel = 1, save = 2;

// Holds a folder and a window for each test. The sessions are locals of the test and are destroyed
// before the window they work on.
class DocumentSessionTest : public ::testing::Test {
protected:
    // profile is handed to the session for its own files, and docs holds the documents, so what
    // the session keeps does not mix with what the tests look for beside a document.
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("tessivo-session-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder / "profile");
        fs::create_directories(folder / "docs");
    }
    void TearDown() override
    {
        // With the error-code overloads, trouble in cleaning up does not throw and so cannot fail
        // a test that passed.
        std::error_code ignored;
        fs::permissions(folder / "docs", fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }
    // Makes a session and reports the page as loaded, which the other events build on. The profile
    // stays the same throughout a test, so a second start finds what the first session kept there.
    std::unique_ptr<DocumentSession> start(const std::optional<fs::path>& document)
    {
        auto session = std::make_unique<DocumentSession>(window, folder / "profile", document);
        session->page_loaded();
        return session;
    }
    // Builds the JSON a page would send. The text goes in unescaped, so callers write JSON escapes
    // themselves: "a\\n" in a test becomes a\n in the JSON and a line break once parsed. For text,
    // save and saveAs the field is written even when empty, as an empty document is still a text.
    static std::string message(std::string_view kind, bool unsaved, std::string_view text = {},
                               std::string_view id = {})
    {
        std::string json = "{\"kind\":\"" + std::string(kind) + "\",\"unsaved\":" + (unsaved ? "true" : "false");
        if (!id.empty()) json += ",\"id\":\"" + std::string(id) + "\"";
        if (!text.empty() || kind == "text" || kind == "save" || kind == "saveAs") {
            json += ",\"text\":\"" + std::string(text) + "\"";
        }
        return json + "}";
    }

    fs::path folder;
    FakeWindow window;
};

TEST_F(DocumentSessionTest, ADocumentNamedAtStartIsShownTitledAndSavedBackInItsLineEnds)
{
    const fs::path notes = folder / "docs" / "notes.md";
    write_file(notes, "# Notes\r\nold\r\n");
    auto session = start(notes);
    EXPECT_EQ(window.title, "notes.md — tessivo");
    ASSERT_TRUE(window.start_scripts[static_cast<int>(StartScript::document)]);
    EXPECT_NE(window.start_scripts[static_cast<int>(StartScript::document)]->find("\"notes.md\""), std::string::npos);
    EXPECT_NE(window.start_scripts[static_cast<int>(StartScript::kept_text)]->find("old\\u000a"), std::string::npos);

    session->take_page_message(message("state", true));
    EXPECT_EQ(window.title, "notes.md ● — tessivo");
    // The id lets the page match the report to its own save: save-1 comes back in
    // tessivo.saveFinished, together with whether the file was written.
    session->take_page_message(message("save", true, "# Notes\\nnew\\n", "save-1"));
    window.run_posted();
    EXPECT_EQ(read_file(notes), "# Notes\r\nnew\r\n");
    EXPECT_TRUE(window.called("tessivo.saveFinished(\"save-1\", true)"));
    EXPECT_TRUE(window.called("if (typeof tessivo === 'object') tessivo.showStatus(\"已保存: notes.md\")"));
    // The mark for unsaved text is gone because the page answered false to the report, meaning it
    // holds nothing newer than what was saved.
    EXPECT_EQ(window.title, "notes.md — tessivo");
}

TEST_F(DocumentSessionTest, ASaveThatCannotBeWrittenSaysSoAndKeepsTheTextUnsaved)
{
    // The document's folder went away (a removed stick, a deleted folder).
    const fs::path notes = folder / "docs" / "gone" / "notes.md";
    fs::create_directories(notes.parent_path());
    write_file(notes, "old\n");
    auto session = start(notes);
    // Removed after the session has read the file, so the start succeeds and the save is the first
    // step to fail.
    fs::remove_all(notes.parent_path());
    // Makes the page answer that its text is still unsaved when it hears of the failed save; the
    // session takes its state from that answer.
    window.page_unsaved = true;
    session->take_page_message(message("save", true, "new", "save-1"));
    window.run_posted();
    EXPECT_FALSE(fs::exists(notes));
    EXPECT_TRUE(window.called("tessivo.saveFinished(\"save-1\", false)"));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_NE(window.messages[0].find("无法保存 notes.md"), std::string::npos);
    EXPECT_TRUE(session->unsaved());
}

// may_close returns true when nothing is unsaved. Otherwise it returns false and asks, and a later
// decision to close arrives as destroy(), not as a return value.
TEST_F(DocumentSessionTest, ClosingOverUnsavedTextAsksAndDoesWhatTheAnswerSays)
{
    struct Case {
        std::size_t answer;
        bool page_unsaved_after_save;
        bool destroyed;
        std::size_t questions;
    };
    const Case cases[] = {
        {cancel, false, false, 1},
        {discard, false, true, 1},
        {save, false, true, 1},   // closed once the save has left nothing unsaved
        {save, true, false, 2},   // typed on while saving: asked anew (answered cancel)
    };
    for (const auto& c : cases) {
        window = FakeWindow{};
        // The second answer is used in the last row alone: there the save is followed by a new
        // question, and cancel keeps the window open. In the other rows it stays in the queue.
        window.answers = {c.answer, cancel};
        window.page_unsaved = c.page_unsaved_after_save;
        auto session = start(std::nullopt);
        EXPECT_TRUE(session->may_close());
        session->take_page_message(message("state", true));
        EXPECT_FALSE(session->may_close());
        if (c.answer == save) {
            // The session has no file to write to, so the save goes through the page's download,
            // and closing has to wait for download_finished.
            EXPECT_TRUE(window.called("tessivo.saveAsMd()"));
            // The page downloads the text; the host tells it how that ended.
            session->download_finished("blob:page/1", folder / "docs" / "markdown-1.md", true);
        }
        EXPECT_EQ(window.destroyed, c.destroyed) << c.answer << c.page_unsaved_after_save;
        EXPECT_EQ(window.questions.size(), c.questions);
        EXPECT_EQ(window.questions[0], close_question::heading);
    }
}

TEST_F(DocumentSessionTest, OpenAsksOverUnsavedTextThenOpensTheChosenFileAsTheDocument)
{
    const fs::path notes = folder / "docs" / "notes.md";
    const fs::path other = folder / "docs" / "other.txt";
    write_file(notes, "notes");
    write_file(other, "\xEF\xBB\xBFother\n");
    auto session = start(notes);
    ASSERT_TRUE(session->pictures());
    // Copied now, because opening another file replaces the session's picture folder. The new
    // token must differ although both documents lie in the same folder, so that old picture
    // addresses stop working.
    const std::string first_token = session->pictures()->token;
    session->take_page_message(message("state", true));

    window.answers = {cancel};
    session->take_page_message(message("open", true));
    window.run_posted();
    EXPECT_TRUE(window.open_folders.empty()) << "cancelled: no chooser";

    // The same request as before, but now the unsaved text may go, so the chooser is reached and
    // returns other.txt.
    window.answers = {discard};
    window.to_open = other;
    session->take_page_message(message("open", true));
    window.run_posted();
    ASSERT_EQ(window.open_folders.size(), 1u);
    EXPECT_EQ(window.open_folders[0], folder / "docs");  // the document's folder
    // The byte-order mark is not part of the text the page gets; the note tells the user about it
    // instead.
    EXPECT_TRUE(window.called("tessivo.openText({ text: \"other\\u000a\", name: \"other.txt\", note: \"UTF-8 (BOM) 编码\" })"));
    // The page hears of the file and of the address its pictures are now under, a new one.
    ASSERT_TRUE(session->pictures());
    EXPECT_EQ(session->pictures()->folder, other.parent_path());
    EXPECT_TRUE(window.called("tessivo.documentIs(\"other.txt\", \"" + session->pictures()->address() + "\")"));
    EXPECT_NE(session->pictures()->token, first_token);
    EXPECT_EQ(window.title, "other.txt — tessivo");
    ASSERT_TRUE(session->document());
    EXPECT_EQ(session->document()->path(), other);

    // Saved back with its byte-order mark.
    session->take_page_message(message("save", true, "changed", "save-2"));
    window.run_posted();
    // The literal is split because the c of changed would be read as a further digit of the hex
    // escape.
    EXPECT_EQ(read_file(other), "\xEF\xBB\xBF" "changed");
}

// The extension decides, whatever its case: README.MD is opened, while a.pdf gets a line of status
// and leaves the page's text alone. Dropped files are handled within the call, without posted
// work.
TEST_F(DocumentSessionTest, DroppedFilesOpenOnlyWhenTheyAreDocuments)
{
    auto session = start(std::nullopt);
    const fs::path pdf = folder / "docs" / "a.pdf";
    const fs::path readme = folder / "docs" / "README.MD";
    write_file(pdf, "pdf");
    write_file(readme, "# Read me");
    session->file_dropped(pdf);
    EXPECT_FALSE(window.called("tessivo.openText("));
    EXPECT_TRUE(window.called("if (typeof tessivo === 'object') tessivo.showStatus(\"只能打开"));
    session->file_dropped(readme);
    EXPECT_TRUE(window.called("tessivo.openText({ text: \"# Read me\", name: \"README.MD\" })"));
    EXPECT_EQ(window.title, "README.MD — tessivo");
}

TEST_F(DocumentSessionTest, PicturesTheUserAddsAreCopiedBesideTheDocumentAndReferredTo)
{
    const fs::path notes = folder / "docs" / "notes.md";
    const fs::path photo = folder / "photos" / "photo.jpg";
    fs::create_directories(photo.parent_path());
    write_file(notes, "notes");
    write_file(photo, "jpeg bytes");
    auto session = start(notes);
    // Collects the contents of the copied files, not their names, which are generated. They are
    // sorted because a folder is listed in no particular order. The folder has to exist, so this
    // can be called only after the first picture was added.
    const auto copied = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder / "docs" / "notes.assets")) {
            names.push_back(read_file(entry.path()));
        }
        std::sort(names.begin(), names.end());
        return names;
    };

    // 插入图片: the host's chooser starts in the document's folder.
    window.to_insert = photo;
    session->take_page_message(R"({"kind":"insertPicture","unsaved":false})");
    window.run_posted();
    ASSERT_EQ(window.picture_folders.size(), 1u);
    EXPECT_EQ(window.picture_folders[0], folder / "docs");
    EXPECT_TRUE(window.called("tessivo.insertPictureReference({ alt: \"photo.jpg\", reference: \"notes.assets/image-"));
    EXPECT_EQ(copied(), std::vector<std::string>{"jpeg bytes"});
    // Given up in the chooser: nothing.
    session->take_page_message(R"({"kind":"insertPicture","unsaved":false})");
    window.run_posted();
    // The chooser used up to_insert the first time, so this one returned nothing and no second
    // file may appear.
    EXPECT_EQ(copied().size(), 1u);

    // Pasted bytes ("hello" in base64), and a dropped picture file.
    session->take_page_message(R"({"kind":"pastePicture","unsaved":false,"name":"image.png","data":"aGVsbG8="})");
    window.run_posted();
    // A dropped picture is added to the document, not opened in its place as a dropped document
    // would be.
    session->file_dropped(photo);
    // The same photo was added twice and both copies are there: a generated name must not fall on
    // a picture already in the folder.
    EXPECT_EQ(copied(), (std::vector<std::string>{"hello", "jpeg bytes", "jpeg bytes"}));
    EXPECT_EQ(read_file(notes), "notes") << "the document itself is not touched";
}

TEST_F(DocumentSessionTest, ADocumentWithoutAFileIsOfferedASaveBeforeAPictureIsAdded)
{
    const fs::path photo = folder / "photos" / "photo.png";
    fs::create_directories(photo.parent_path());
    write_file(photo, "png bytes");
    auto session = start(std::nullopt);
    // Cancelling reaches no chooser, so this choice is still waiting when the second request is
    // answered with discard.
    window.to_insert = photo;

    window.answers = {cancel};
    session->take_page_message(R"({"kind":"insertPicture","unsaved":true})");
    window.run_posted();
    EXPECT_TRUE(window.picture_folders.empty()) << "cancelled: no chooser";

    // 不保存: the reference alone, under a generated name, as a page on its own makes it.
    window.answers = {discard};
    session->take_page_message(R"({"kind":"insertPicture","unsaved":true})");
    window.run_posted();
    // Without a file there is no folder to copy into, so the reference is a bare generated name,
    // with no .assets folder in front, and the script carries a note that the picture was not
    // copied.
    EXPECT_TRUE(window.called("tessivo.insertPictureReference({ alt: \"photo.png\", reference: \"image-"));
    EXPECT_TRUE(window.called("tessivo.insertPictureReference(") &&
                window.calls.back().find("图片没有复制") != std::string::npos) << window.calls.back();

    // 保存: the page's own save; once it made the document a file, the picture goes beside it.
    window.answers = {save};
    // Set again because the chooser of the request before has used it up.
    window.to_insert = photo;
    session->take_page_message(R"({"kind":"insertPicture","unsaved":true})");
    window.run_posted();
    EXPECT_TRUE(window.called("tessivo.saveAsMd()"));
    const fs::path downloaded = folder / "docs" / "markdown-1.md";
    write_file(downloaded, "text");
    // From here the page answers false to each script: it knows the save that is reported and has
    // nothing unsaved left.
    window.page = [](const std::string&) { return std::optional<std::string>("false"); };
    // This completes the insertion that was put off: the download becomes the document's file, and
    // only then is there a folder for the chooser to start in.
    session->download_finished("blob:page/1", downloaded, true);
    window.run_posted();
    // One chooser after discard and one after save; the cancelled request added none.
    ASSERT_EQ(window.picture_folders.size(), 2u);
    EXPECT_EQ(window.picture_folders[1], folder / "docs");
    // The pictures' folder is named after the file the download made, markdown-1.md, and not after
    // anything known when the picture was asked for.
    EXPECT_TRUE(window.calls.back().starts_with("tessivo.insertPictureReference({ alt: \"photo.png\", reference: \"markdown-1.assets/image-"))
        << window.calls.back();
    std::vector<std::string> copied;
    for (const auto& entry : fs::directory_iterator(folder / "docs" / "markdown-1.assets")) copied.push_back(read_file(entry.path()));
    EXPECT_EQ(copied, std::vector<std::string>{"png bytes"});
}

TEST_F(DocumentSessionTest, SaveAsWritesTheChosenFileWhichIsTheDocumentFromThenOn)
{
    auto session = start(std::nullopt);
    window.to_save = folder / "docs" / "chosen";  // no extension: .md is added
    session->take_page_message(message("saveAs", true, "intro\\n## Plans: 2027\\n", "save-1"));
    window.run_posted();
    ASSERT_EQ(window.suggested.size(), 1u);
    // The first heading gives the name, though it is of the second level and not on the first
    // line. The colon cannot stand in a file name on Windows and becomes a space, which with the
    // space after it makes two.
    EXPECT_EQ(window.suggested[0], "Plans  2027.md");
    // A document without a file has no folder to suggest; after the first save the chooser starts
    // in that file's folder.
    EXPECT_EQ(window.save_folders[0], std::nullopt);
    EXPECT_EQ(read_file(folder / "docs" / "chosen.md"), "intro\n## Plans: 2027\n");
    EXPECT_TRUE(window.called("tessivo.saveFinished(\"save-1\", true)"));
    EXPECT_EQ(window.title, "chosen.md — tessivo");

    // Given up in the chooser: nothing written, the page hears the save did not happen.
    session->take_page_message(message("saveAs", true, "more", "save-2"));
    window.run_posted();
    // The document now has a name of its own, which goes before anything found in its text.
    EXPECT_EQ(window.suggested.back(), "chosen.md");
    EXPECT_EQ(window.save_folders.back(), folder / "docs");
    EXPECT_TRUE(window.called("tessivo.saveFinished(\"save-2\", false)"));
}

// Whether a finished download is the document's own save is decided by the page's answer: null
// means it knows no such save, and the file is not taken over, though it is a Markdown file and
// arrived whole.
TEST_F(DocumentSessionTest, ANewDocumentsFirstDownloadBecomesItsFileButNoOtherDownloadDoes)
{
    auto session = start(std::nullopt);
    const fs::path downloaded = folder / "docs" / "markdown-2027-01-04.md";
    write_file(downloaded, "text");
    // The engine's "save link as": the page knows no such save.
    window.page = [](const std::string&) { return std::optional<std::string>("null"); };
    session->download_finished("https://example.com/a.md", downloaded, true);
    EXPECT_FALSE(session->document());
    EXPECT_EQ(window.title, "tessivo");

    // Now the page recognises the save, so what remains to decide is success: the failed download
    // has no path to take over, and the one after it has.
    window.page = [](const std::string&) { return std::optional<std::string>("false"); };
    session->download_finished("blob:page/1", std::nullopt, false);
    EXPECT_FALSE(session->document()) << "a failed save adopts nothing";
    session->download_finished("blob:page/2", downloaded, true);
    ASSERT_TRUE(session->document());
    EXPECT_EQ(session->document()->path(), downloaded);
    ASSERT_TRUE(session->pictures());
    EXPECT_EQ(session->pictures()->folder, downloaded.parent_path());
    EXPECT_TRUE(window.called("tessivo.documentIs(\"markdown-2027-01-04.md\", \"/.pictures/"));
    EXPECT_EQ(window.title, "markdown-2027-01-04.md — tessivo");
}

TEST_F(DocumentSessionTest, ADownloadedDocumentIsTheVersionOnDiskAsSeen)
{
    auto session = start(std::nullopt);
    const fs::path downloaded = folder / "docs" / "markdown-2027-01-04.md";
    write_file(downloaded, "as the engine wrote it");
    window.page = [](const std::string&) { return std::optional<std::string>("false"); };
    // The page reports itself loaded once more before the download; this must not keep the
    // download from being taken over.
    session->page_loaded();
    session->download_finished("blob:page/1", downloaded, true);
    ASSERT_TRUE(session->document());

    // The engine wrote it for this window: coming to the front loads nothing again, and
    // the next save writes it without asking (the window's ask fails the test).
    session->window_activated();
    EXPECT_FALSE(window.called("tessivo.openText("));
    EXPECT_TRUE(window.messages.empty());
    // The window has no answers prepared, so if the session took the file for one changed
    // elsewhere, its question would fail the test.
    session->take_page_message(message("save", true, "the next save", "save-2"));
    window.run_posted();
    EXPECT_TRUE(window.questions.empty());
    EXPECT_EQ(read_file(downloaded), "the next save");
    EXPECT_TRUE(window.called("tessivo.saveFinished(\"save-2\", true)"));
}

// Another program writes the file: its size and its time of writing change. The time is
// moved on from the one before: file times are coarse (a few milliseconds on Linux, and
// under Wine), so two writes in a row may carry the same one.
void written_elsewhere(const fs::path& path, std::string_view bytes)
{
    // Read before the write, because writing replaces it.
    const auto before = fs::last_write_time(path);
    write_file(path, bytes);
    // Five seconds past the later of the two times. If a first call left the time at T+5 and a
    // second writes at about T, the maximum is still T+5 and the file ends up at T+10, so repeated
    // calls keep moving it forward.
    fs::last_write_time(path, std::max(before, fs::last_write_time(path)) + std::chrono::seconds(5));
}

TEST_F(DocumentSessionTest, UnsavedChangesOfAFileComeBackAsThatFileAfterAnEndThatCouldNotAsk)
{
    const fs::path notes = folder / "docs" / "notes.md";
    write_file(notes, "saved\r\n");
    {
        auto session = start(notes);
        session->take_page_message(message("text", true, "un\\nsaved"));
        // No newer text is handed over here, so what has to survive is the text the page sent in
        // the message before.
        session->end_now(std::nullopt);  // killed right after: the draft is on disk
    }
    // Both rounds must end alike: the draft belongs to the file, so it is found with the file
    // named at the start or without it. Each round saves the text, then puts back the old file and
    // a fresh draft for the next one.
    for (const bool named : {true, false}) {
        // Started for the same file, or with none: the file's unsaved text, unsaved, as that file.
        window = FakeWindow{};
        auto session = start(named ? std::optional<fs::path>(notes) : std::nullopt);
        const auto& kept = window.start_scripts[static_cast<int>(StartScript::kept_text)];
        ASSERT_TRUE(kept);
        // The start script brings the draft and not the file's "saved", and marks it unsaved so
        // that the page does not take it for what is on disk.
        EXPECT_NE(kept->find("text: \"un\\u000asaved\", unsaved: true"), std::string::npos) << *kept;
        EXPECT_NE(kept->find("draftOf: \"notes.md\""), std::string::npos) << *kept;
        EXPECT_EQ(window.title, "notes.md ● — tessivo");
        // 保存 goes back to the file, in its line ends.
        session->take_page_message(message("save", true, "un\\nsaved", "save-1"));
        window.run_posted();
        // The file had CRLF when it was first read, and that survives the restart: the draft's
        // single line feed is written as \r\n.
        EXPECT_EQ(read_file(notes), "un\r\nsaved");
        write_file(notes, "saved\r\n");
        session->take_page_message(message("text", true, "un\\nsaved"));
        session->end_now(std::nullopt);
    }
}

TEST_F(DocumentSessionTest, AFileChangedOnDiskIsLoadedAgainOrAskedAboutAndNeverOverwrittenUnasked)
{
    const fs::path notes = folder / "docs" / "notes.md";
    write_file(notes, "first");
    auto session = start(notes);
    // The file is as the session last read it, so coming to the front must not reload it, which
    // would put a needless step into the page's undo.
    session->window_activated();
    EXPECT_FALSE(window.called("tessivo.openText(")) << "nothing changed";

    // Saved text: loaded again, as one step of undo, with its own status.
    written_elsewhere(notes, "second");
    session->window_activated();
    EXPECT_TRUE(window.called(
        "tessivo.openText({ text: \"second\", name: \"notes.md\", status: \"已重新载入：文件在其他程序中被修改\" })"));
    EXPECT_TRUE(window.questions.empty());

    // Unsaved text: asked; kept, it stays and is not asked about again.
    session->take_page_message(message("state", true));
    // "third!" has six bytes like "second", so the size stays the same and the later time of
    // writing is what sets the two versions apart.
    written_elsewhere(notes, "third!");
    // Forgets the reload checked above, so that the check for openText below sees just what
    // follows.
    window.calls.clear();
    // These questions have buttons of their own, so the constants discard, cancel and save do not
    // apply: 0 leaves things as they are, 1 loads the file or, when saving, writes over it.
    window.answers = {0};
    session->window_activated();
    // The one answer is used up, so asking a second time about the same version would fail the
    // test inside the window's ask.
    session->window_activated();
    EXPECT_EQ(window.questions.size(), 1u);
    EXPECT_FALSE(window.called("tessivo.openText("));
    // Loaded from disk: the file's text replaces the page's.
    written_elsewhere(notes, "fourth!!");
    window.answers = {1};
    session->window_activated();
    EXPECT_TRUE(window.called("tessivo.openText({ text: \"fourth!!\""));

    // 保存 over a version written elsewhere asks first; 取消 leaves the other program's text.
    written_elsewhere(notes, "fifth!!!!");
    window.answers = {0};
    session->take_page_message(message("save", true, "mine", "save-1"));
    window.run_posted();
    EXPECT_EQ(read_file(notes), "fifth!!!!");
    // The page hears that the save did not happen, so its text stays unsaved and can be saved
    // again, as save-2 does next.
    EXPECT_TRUE(window.called("tessivo.saveFinished(\"save-1\", false)"));
    window.answers = {1};
    session->take_page_message(message("save", true, "mine", "save-2"));
    window.run_posted();
    EXPECT_EQ(read_file(notes), "mine");
    // One each for keeping the text, loading the file, cancelling the save and writing over the
    // file; the reload over saved text asked nothing.
    EXPECT_EQ(window.questions.size(), 4u);
}

// No question is prepared, so the session has to handle the loss without asking, and the later
// save has to make the file anew without asking either.
TEST_F(DocumentSessionTest, AFileThatWentAwayLeavesTheTextUnsavedAndSaysSoOnce)
{
    const fs::path notes = folder / "docs" / "notes.md";
    write_file(notes, "text");
    auto session = start(notes);
    fs::remove(notes);
    session->window_activated();
    // The file is still gone at this second activation, and the user must not be told again.
    session->window_activated();
    int told = 0;
    // Each comparison adds 0 or 1. The calls are counted because called would not notice the same
    // message given twice.
    for (const auto& call : window.calls) told += call.find("已被删除或移走") != std::string::npos;
    EXPECT_EQ(told, 1);
    // The page took its text for saved; with the file gone there is no copy on disk, so it has to
    // count as unsaved again.
    EXPECT_TRUE(window.called("tessivo.textIsUnsaved()"));
    // Saving puts it back where it was.
    session->take_page_message(message("save", true, "text again", "save-1"));
    window.run_posted();
    EXPECT_EQ(read_file(notes), "text again");
}

TEST(SuggestedFileName, IsTheDocumentsNameElseItsFirstHeadingElseTheDatedName)
{
    const std::string dated = "markdown-2027-01-04.md";
    struct Case {
        std::optional<std::string> name;
        std::string_view text;
        std::string expected;
    };
    // The rows follow Markdown's rules for headings: up to three spaces before one to six hashes,
    // then a blank, with closing hashes dropped. So "#notaheading", four spaces of indent and
    // seven hashes give no name. Slashes and backslashes become spaces, a/b\c turning into "a b
    // c", and leading dots are removed, so that the name is neither a path nor a hidden file.
    const Case cases[] = {
        {"notes.md", "# Title", "notes.md"},
        {std::nullopt, "# 会议记录 #", "会议记录.md"},
        {std::nullopt, "text\n   ### a/b\\c ###\n# later", "a b c.md"},
        {std::nullopt, "#notaheading\n    # indented code", dated},
        {std::nullopt, "####### seven", dated},
        {std::nullopt, "# ..hidden", "hidden.md"},
        {std::nullopt, "# \t", dated},
        {std::nullopt, "", dated},
    };
    for (const auto& c : cases) EXPECT_EQ(suggested_file_name(c.name, c.text, dated), c.expected) << c.text;
    // A long heading is cut to 120 characters; the three of ".md" make 123.
    EXPECT_EQ(suggested_file_name(std::nullopt, "# " + std::string(200, 'x'), dated).size(), 123u);
    // .md is added to a name without an extension; one that already has a document's extension is
    // left as it is.
    EXPECT_EQ(with_document_extension("a/notes"), fs::path("a/notes.md"));
    EXPECT_EQ(with_document_extension("a/notes.txt"), fs::path("a/notes.txt"));
}

}  // namespace
}  // namespace tessivo
