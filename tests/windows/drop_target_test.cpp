#include "platform/win32/drop_target.hpp"
#include "platform/win32/com.hpp"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tessivo::win32 {
namespace {

// A data object that carries a file list in the shell's drop format, text, or both.
class FakeData final : public IDataObject {
public:
    static ComPtr<IDataObject> files(const std::vector<std::wstring>& paths) { return make({{CF_HDROP, drop_list(paths)}}); }
    static ComPtr<IDataObject> text(const std::wstring& words) { return make({{CF_UNICODETEXT, unicode(words)}}); }
    // What a file manager offers: the files, and their names as text.
    static ComPtr<IDataObject> files_and_text(const std::vector<std::wstring>& paths, const std::wstring& words)
    {
        return make({{CF_HDROP, drop_list(paths)}, {CF_UNICODETEXT, unicode(words)}});
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDataObject) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        HGLOBAL memory = find(format->cfFormat);
        // A copy: the receiver frees what it gets.
        const SIZE_T size = GlobalSize(memory);
        HGLOBAL copy = GlobalAlloc(GHND, size);
        std::memcpy(GlobalLock(copy), GlobalLock(memory), size);
        GlobalUnlock(copy);
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override
    {
        return format && find(format->cfFormat) && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    using Formats = std::vector<std::pair<CLIPFORMAT, HGLOBAL>>;

    static HGLOBAL drop_list(const std::vector<std::wstring>& paths)
    {
        std::size_t characters = 1;
        for (const auto& path : paths) characters += path.size() + 1;
        HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        auto* text = reinterpret_cast<wchar_t*>(drop + 1);
        for (const auto& path : paths) {
            std::memcpy(text, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
            text += path.size() + 1;
        }
        GlobalUnlock(memory);
        return memory;
    }
    static HGLOBAL unicode(const std::wstring& words)
    {
        HGLOBAL memory = GlobalAlloc(GHND, (words.size() + 1) * sizeof(wchar_t));
        std::memcpy(GlobalLock(memory), words.c_str(), (words.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(memory);
        return memory;
    }
    static ComPtr<IDataObject> make(Formats formats) { return ComPtr<IDataObject>::adopt(new FakeData(std::move(formats))); }

    explicit FakeData(Formats formats) : formats_(std::move(formats)) {}
    ~FakeData()
    {
        for (const auto& [format, memory] : formats_) GlobalFree(memory);
    }
    HGLOBAL find(CLIPFORMAT wanted) const
    {
        for (const auto& [format, memory] : formats_) {
            if (format == wanted) return memory;
        }
        return nullptr;
    }

    Formats formats_;
    std::atomic<ULONG> references_{1};
};

// Standing in for the engine's own drop target: records every call as it arrives and
// answers with the effect and result it is given. Lives on the stack; counts references.
class EngineTarget final : public IDropTarget {
public:
    struct Call {
        std::string method;
        IDataObject* data = nullptr;
        DWORD keys = 0;
        LONG x = 0, y = 0;
        DWORD offered = 0;  // the effect passed in
        bool operator==(const Call&) const = default;
    };

    explicit EngineTarget(DWORD answer = DROPEFFECT_MOVE, HRESULT result = S_OK) : answer_(answer), result_(result) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDropTarget) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override
    {
        return answer({"DragEnter", data, keys, point.x, point.y, *effect}, effect);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override
    {
        return answer({"DragOver", nullptr, keys, point.x, point.y, *effect}, effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override
    {
        calls.push_back({"DragLeave"});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override
    {
        return answer({"Drop", data, keys, point.x, point.y, *effect}, effect);
    }

    std::vector<Call> calls;
    std::atomic<ULONG> references{1};

private:
    HRESULT answer(Call call, DWORD* effect)
    {
        calls.push_back(std::move(call));
        *effect = answer_;
        return result_;
    }
    DWORD answer_;
    HRESULT result_;
};

class DropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        // A frameless window at a known place, so screen and client coordinates differ by it.
        window_ = CreateWindowExW(0, L"STATIC", L"drop", WS_POPUP | WS_VISIBLE, 100, 120, 300, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(window_);
        OleUninitialize();
    }

    HWND window_ = nullptr;
};

TEST_F(DropTest, ReadsTheFilesOfADrag)
{
    const std::vector<std::vector<std::wstring>> cases = {
        {L"C:\\notes\\a.md"},
        {L"C:\\notes\\a.md", L"D:\\\u6587\u6863\\b.markdown", L"\\\\server\\share\\c.txt"},
    };
    for (const auto& paths : cases) {
        EXPECT_EQ(dragged_files(FakeData::files(paths).Get()), paths);
        EXPECT_EQ(dragged_files(FakeData::files_and_text(paths, L"names").Get()), paths) << "files beside text";
    }
    EXPECT_TRUE(dragged_files(FakeData::text(L"C:\\notes\\a.md").Get()).empty()) << "text is not a file";
    EXPECT_TRUE(dragged_files(nullptr).empty());
}

// Files, alone or beside text, are the host's whether or not an engine target is behind
// it: taken with the copy effect, reported, and never shown to the engine.
TEST_F(DropTest, TakesFileDragsWithTheCopyEffectAndReportsThem)
{
    const std::vector<std::wstring> paths = {L"C:\\notes\\a.md"};
    const std::vector<std::pair<const char*, ComPtr<IDataObject>>> drags = {
        {"files", FakeData::files(paths)},
        {"files and text", FakeData::files_and_text(paths, L"a.md")},
    };
    for (const bool engine_behind : {false, true}) {
        for (const auto& [name, files] : drags) {
            SCOPED_TRACE(std::string(name) + (engine_behind ? ", engine target behind" : ", alone"));
            EngineTarget engine(DROPEFFECT_MOVE);
            std::vector<DragEvent> events;
            const auto target = ComPtr<IDropTarget>::adopt(
                new FileDropTarget(window_, engine_behind ? ComPtr<IDropTarget>(&engine) : ComPtr<IDropTarget>(),
                                   [&](const DragEvent& event) { events.push_back(event); }));
            const DWORD offered = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

            DWORD effect = offered;
            EXPECT_EQ(target->DragEnter(files.Get(), MK_LBUTTON, POINTL{150, 170}, &effect), S_OK);
            EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
            effect = offered;
            EXPECT_EQ(target->DragOver(MK_LBUTTON, POINTL{160, 180}, &effect), S_OK);
            EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
            effect = offered;
            EXPECT_EQ(target->Drop(files.Get(), 0, POINTL{170, 190}, &effect), S_OK);
            EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

            EXPECT_TRUE(engine.calls.empty()) << engine.calls.size() << " calls reached the engine";
            ASSERT_EQ(events.size(), 3u);
            const std::vector<std::tuple<DragEvent::Kind, LONG, LONG>> expected = {
                {DragEvent::Kind::enter, 50, 50}, {DragEvent::Kind::over, 60, 60}, {DragEvent::Kind::drop, 70, 70}};
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const auto& [kind, x, y] = expected[i];
                EXPECT_EQ(events[i].kind, kind) << i;
                EXPECT_EQ(events[i].position.x, x) << i;
                EXPECT_EQ(events[i].position.y, y) << i;
                EXPECT_EQ(events[i].paths, paths) << i;
            }
        }
    }
}

TEST_F(DropTest, IgnoresDragsWithoutFiles)
{
    // Nothing behind the host's target to pass them on to: refused.
    std::vector<DragEvent> events;
    const auto target = ComPtr<IDropTarget>::adopt(
        new FileDropTarget(window_, {}, [&](const DragEvent& event) { events.push_back(event); }));
    const auto text = FakeData::text(L"some words");

    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target->DragEnter(text.Get(), MK_LBUTTON, POINTL{150, 170}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    effect = DROPEFFECT_COPY;
    target->DragOver(MK_LBUTTON, POINTL{151, 171}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    target->DragLeave();
    effect = DROPEFFECT_COPY;
    target->Drop(text.Get(), 0, POINTL{152, 172}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_TRUE(events.empty());
}

// A drag without files goes to the engine's target call for call: the same data object,
// key state, point (in screen coordinates) and offered effect, and the engine's own
// effect and result go back to the drag's source. The host reports none of it.
TEST_F(DropTest, PassesDragsWithoutFilesOnToTheEngineUnchanged)
{
    struct Case {
        const char* name;
        bool dropped;   // else the drag leaves
        DWORD answer;   // the engine's effect
        HRESULT result;  // and its result
    };
    const std::vector<Case> cases = {
        {"text moved within the page", true, DROPEFFECT_MOVE, S_OK},
        {"text copied within the page", true, DROPEFFECT_COPY, S_OK},
        {"text from outside, refused by the engine", true, DROPEFFECT_NONE, E_FAIL},
        {"text dragged across and out again", false, DROPEFFECT_MOVE, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineTarget engine(c.answer, c.result);
        std::vector<DragEvent> events;
        {
            const auto target = ComPtr<IDropTarget>::adopt(new FileDropTarget(
                window_, ComPtr<IDropTarget>(&engine), [&](const DragEvent& event) { events.push_back(event); }));
            const auto text = FakeData::text(L"some words");
            const DWORD offered = DROPEFFECT_COPY | DROPEFFECT_MOVE;

            DWORD effect = offered;
            EXPECT_EQ(target->DragEnter(text.Get(), MK_LBUTTON, POINTL{150, 170}, &effect), c.result);
            EXPECT_EQ(effect, c.answer);
            effect = offered;
            EXPECT_EQ(target->DragOver(MK_LBUTTON | MK_CONTROL, POINTL{160, 180}, &effect), c.result);
            EXPECT_EQ(effect, c.answer);
            std::vector<EngineTarget::Call> expected = {
                {"DragEnter", text.Get(), MK_LBUTTON, 150, 170, offered},
                {"DragOver", nullptr, MK_LBUTTON | MK_CONTROL, 160, 180, offered},
            };
            if (c.dropped) {
                effect = offered;
                EXPECT_EQ(target->Drop(text.Get(), MK_CONTROL, POINTL{170, 190}, &effect), c.result);
                EXPECT_EQ(effect, c.answer);
                expected.push_back({"Drop", text.Get(), MK_CONTROL, 170, 190, offered});
            } else {
                EXPECT_EQ(target->DragLeave(), S_OK);
                expected.push_back({"DragLeave"});
            }
            EXPECT_EQ(engine.calls, expected);
            EXPECT_TRUE(events.empty());
            EXPECT_GT(engine.references.load(), 1u) << "the host's target holds the engine's";
        }
        EXPECT_EQ(engine.references.load(), 1u) << "and lets it go with itself";
    }
}

// The engine saw a drag begin without files; the drop carries some after all: the
// engine is told the drag left, and the files go to the host alone.
TEST_F(DropTest, FilesAtTheDropNeverReachTheEngine)
{
    EngineTarget engine(DROPEFFECT_MOVE);
    std::vector<DragEvent::Kind> kinds;
    const auto target = ComPtr<IDropTarget>::adopt(new FileDropTarget(
        window_, ComPtr<IDropTarget>(&engine), [&](const DragEvent& event) { kinds.push_back(event.kind); }));
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(FakeData::text(L"words").Get(), MK_LBUTTON, POINTL{110, 130}, &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->Drop(FakeData::files({L"C:\\a.md"}).Get(), 0, POINTL{110, 130}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_EQ(engine.calls[0].method, "DragEnter");
    EXPECT_EQ(engine.calls[1].method, "DragLeave");
    EXPECT_EQ(kinds, std::vector<DragEvent::Kind>{DragEvent::Kind::drop});
}

TEST_F(DropTest, ALeftDragIsReportedOnce)
{
    std::vector<DragEvent::Kind> kinds;
    const auto target = ComPtr<IDropTarget>::adopt(
        new FileDropTarget(window_, {}, [&](const DragEvent& event) { kinds.push_back(event.kind); }));
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(FakeData::files({L"C:\\a.md"}).Get(), MK_LBUTTON, POINTL{110, 130}, &effect);
    target->DragLeave();
    target->DragLeave();
    EXPECT_EQ(kinds, (std::vector<DragEvent::Kind>{DragEvent::Kind::enter, DragEvent::Kind::leave}));
}

TEST_F(DropTest, AWithoutListenerDropReachesNothingAndStillCopies)
{
    const auto target = ComPtr<IDropTarget>::adopt(new FileDropTarget(window_, {}, {}));
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->Drop(FakeData::files({L"C:\\a.md"}).Get(), 0, POINTL{110, 130}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
}

TEST_F(DropTest, ReplacesOnlyTheDropTargetsChildWindowsHave)
{
    HWND with_target = CreateWindowExW(0, L"STATIC", L"engine", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, window_, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    HWND without_target = CreateWindowExW(0, L"STATIC", L"plain", WS_CHILD | WS_VISIBLE, 100, 0, 100, 100, window_,
                                          nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(with_target && without_target);
    EngineTarget engine(DROPEFFECT_MOVE);
    ASSERT_EQ(RegisterDragDrop(with_target, &engine), S_OK);
    const ULONG held_by_window = engine.references.load();
    ASSERT_GT(held_by_window, 1u);
    ASSERT_EQ(registered_drop_target(with_target).Get(), &engine) << "the window's target can be read";
    EXPECT_FALSE(registered_drop_target(without_target));

    std::vector<DragEvent> events;
    {
        const DropTakeover takeover(window_, [&](const DragEvent& event) { events.push_back(event); });
        EXPECT_EQ(takeover.windows(), std::vector<HWND>{with_target});
        EXPECT_EQ(RevokeDragDrop(without_target), DRAGDROP_E_NOTREGISTERED);

        // The window carries the host's target now, and the host holds the engine's.
        const ComPtr<IDropTarget> host = registered_drop_target(with_target);
        ASSERT_TRUE(host);
        EXPECT_NE(host.Get(), &engine);
        EXPECT_EQ(RegisterDragDrop(with_target, &engine), DRAGDROP_E_ALREADYREGISTERED);
        EXPECT_GT(engine.references.load(), 1u) << "the host holds the engine's target";

        // What OLE would do under the pointer: a text drag reaches the engine through it,
        // a file drag reaches the host's listener, in the container's client coordinates.
        const auto text = FakeData::text(L"words");
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(host->DragEnter(text.Get(), MK_LBUTTON, POINTL{120, 140}, &effect), S_OK);
        EXPECT_EQ(host->Drop(text.Get(), 0, POINTL{120, 140}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));
        const auto files = FakeData::files({L"C:\\a.md"});
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(host->DragEnter(files.Get(), MK_LBUTTON, POINTL{120, 140}, &effect), S_OK);
        EXPECT_EQ(host->Drop(files.Get(), 0, POINTL{130, 150}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    }
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_EQ(engine.calls[0].method, "DragEnter");
    EXPECT_EQ(engine.calls[1].method, "Drop");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, DragEvent::Kind::drop);
    EXPECT_EQ(events[1].position.x, 30);
    EXPECT_EQ(events[1].position.y, 30);

    // Gone with the takeover: the window has the engine's own target again, and nothing
    // else holds it.
    EXPECT_EQ(registered_drop_target(with_target).Get(), &engine);
    EXPECT_EQ(engine.references.load(), held_by_window);
    EXPECT_EQ(RevokeDragDrop(with_target), S_OK);
    EXPECT_EQ(engine.references.load(), 1u);
}

TEST_F(DropTest, GivesBackOnlyWhatIsStillItsOwn)
{
    HWND child = CreateWindowExW(0, L"STATIC", L"engine", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, window_, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    HWND gone = CreateWindowExW(0, L"STATIC", L"gone", WS_CHILD | WS_VISIBLE, 100, 0, 100, 100, window_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    EngineTarget engine;
    EngineTarget gone_target;
    EngineTarget newer;
    ASSERT_EQ(RegisterDragDrop(child, &engine), S_OK);
    ASSERT_EQ(RegisterDragDrop(gone, &gone_target), S_OK);

    DropTakeover takeover(window_, {});
    ASSERT_EQ(takeover.windows().size(), 2u);
    // The engine puts a target of its own on the window meanwhile, and destroys the other
    // (which give_back then skips).
    ASSERT_EQ(RevokeDragDrop(child), S_OK);
    ASSERT_EQ(RegisterDragDrop(child, &newer), S_OK);
    DestroyWindow(gone);

    takeover.give_back();
    EXPECT_TRUE(takeover.windows().empty());
    EXPECT_EQ(registered_drop_target(child).Get(), &newer) << "the engine's newer target stays";
    EXPECT_EQ(engine.references.load(), 1u) << "the replaced one is let go";
    EXPECT_EQ(RevokeDragDrop(child), S_OK);
    EXPECT_EQ(newer.references.load(), 1u);
}

}  // namespace
}  // namespace tessivo::win32
