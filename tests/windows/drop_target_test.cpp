#include "platform/win32/drop_target.hpp"
#include "platform/win32/com.hpp"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace tessivo::win32 {
namespace {

// A data object that carries either a file list in the shell's drop format or text.
class FakeData final : public IDataObject {
public:
    static ComPtr<IDataObject> files(const std::vector<std::wstring>& paths)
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
        return make(CF_HDROP, memory);
    }

    static ComPtr<IDataObject> text(const std::wstring& words)
    {
        HGLOBAL memory = GlobalAlloc(GHND, (words.size() + 1) * sizeof(wchar_t));
        std::memcpy(GlobalLock(memory), words.c_str(), (words.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(memory);
        return make(CF_UNICODETEXT, memory);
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
        // A copy: the receiver frees what it gets.
        const SIZE_T size = GlobalSize(memory_);
        HGLOBAL copy = GlobalAlloc(GHND, size);
        std::memcpy(GlobalLock(copy), GlobalLock(memory_), size);
        GlobalUnlock(copy);
        GlobalUnlock(memory_);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override
    {
        return format && format->cfFormat == format_ && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    static ComPtr<IDataObject> make(CLIPFORMAT format, HGLOBAL memory)
    {
        return ComPtr<IDataObject>::adopt(new FakeData(format, memory));
    }
    FakeData(CLIPFORMAT format, HGLOBAL memory) : format_(format), memory_(memory) {}
    ~FakeData() { GlobalFree(memory_); }

    CLIPFORMAT format_;
    HGLOBAL memory_;
    std::atomic<ULONG> references_{1};
};

// A drop target that only counts its references, standing in for the engine's own.
class CountingTarget final : public IDropTarget {
public:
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
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }

    std::atomic<ULONG> references{1};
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
    for (const auto& paths : cases) EXPECT_EQ(dragged_files(FakeData::files(paths).Get()), paths);
    EXPECT_TRUE(dragged_files(FakeData::text(L"C:\\notes\\a.md").Get()).empty()) << "text is not a file";
    EXPECT_TRUE(dragged_files(nullptr).empty());
}

TEST_F(DropTest, TakesFileDragsWithTheCopyEffectAndReportsThem)
{
    std::vector<DragEvent> events;
    const auto target = ComPtr<IDropTarget>::adopt(
        new FileDropTarget(window_, [&](const DragEvent& event) { events.push_back(event); }));
    const auto files = FakeData::files({L"C:\\notes\\a.md"});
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

    ASSERT_EQ(events.size(), 3u);
    const std::vector<std::tuple<DragEvent::Kind, LONG, LONG>> expected = {
        {DragEvent::Kind::enter, 50, 50}, {DragEvent::Kind::over, 60, 60}, {DragEvent::Kind::drop, 70, 70}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [kind, x, y] = expected[i];
        EXPECT_EQ(events[i].kind, kind) << i;
        EXPECT_EQ(events[i].position.x, x) << i;
        EXPECT_EQ(events[i].position.y, y) << i;
        EXPECT_EQ(events[i].paths, std::vector<std::wstring>{L"C:\\notes\\a.md"}) << i;
    }
}

TEST_F(DropTest, IgnoresDragsWithoutFiles)
{
    std::vector<DragEvent> events;
    const auto target = ComPtr<IDropTarget>::adopt(
        new FileDropTarget(window_, [&](const DragEvent& event) { events.push_back(event); }));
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

TEST_F(DropTest, ALeftDragIsReportedOnce)
{
    std::vector<DragEvent::Kind> kinds;
    const auto target = ComPtr<IDropTarget>::adopt(
        new FileDropTarget(window_, [&](const DragEvent& event) { kinds.push_back(event.kind); }));
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(FakeData::files({L"C:\\a.md"}).Get(), MK_LBUTTON, POINTL{110, 130}, &effect);
    target->DragLeave();
    target->DragLeave();
    EXPECT_EQ(kinds, (std::vector<DragEvent::Kind>{DragEvent::Kind::enter, DragEvent::Kind::leave}));
}

TEST_F(DropTest, AWithoutListenerDropReachesNothingAndStillCopies)
{
    const auto target = ComPtr<IDropTarget>::adopt(new FileDropTarget(window_, {}));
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
    CountingTarget engine_target;
    ASSERT_EQ(RegisterDragDrop(with_target, &engine_target), S_OK);
    ASSERT_GT(engine_target.references.load(), 1u);

    CountingTarget host_target;
    const std::vector<HWND> replaced = replace_child_drop_targets(window_, &host_target);

    EXPECT_EQ(replaced, std::vector<HWND>{with_target});
    EXPECT_EQ(engine_target.references.load(), 1u) << "the engine's target was revoked";
    EXPECT_GT(host_target.references.load(), 1u) << "the host's target holds its place";
    EXPECT_EQ(RevokeDragDrop(without_target), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(RevokeDragDrop(with_target), S_OK);
    EXPECT_EQ(host_target.references.load(), 1u);
}

}  // namespace
}  // namespace tessivo::win32
