#pragma once

// Small helpers for WebView2's COM objects: owning pointers, event handlers made from
// lambdas, and conversions between UTF-8 and the UTF-16 of Windows.

#include "platform/win32/webview2_sdk.hpp"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tessivo::win32 {

// An owning pointer to a COM interface: one reference, released on scope exit.
template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(Interface* pointer) : pointer_(pointer) { add_reference(); }
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) { add_reference(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Takes over a reference the caller already owns, as from `new` or a Create function.
    static ComPtr adopt(Interface* pointer)
    {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }

    Interface* Get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // For a function that hands out a new reference: the old one is released first.
    Interface** put()
    {
        Reset();
        return &pointer_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    void Reset()
    {
        if (pointer_) std::exchange(pointer_, nullptr)->Release();
    }

private:
    void add_reference()
    {
        if (pointer_) pointer_->AddRef();
    }

    Interface* pointer_ = nullptr;
};

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for an error code or HRESULT, without a trailing full stop; empty
// when the system has none.
std::string system_message(DWORD code);

// The system's text for an HRESULT, followed by the code in hex: "... (0x80070002)".
std::string hresult_text(HRESULT result);

// Copies `text` into memory from CoTaskMemAlloc, the way COM getters hand strings out.
HRESULT copy_to_co_task_memory(std::wstring_view text, LPWSTR* out);

// A string a COM getter allocated; freed when this goes out of scope.
class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { CoTaskMemFree(text_); }

    LPWSTR* put()
    {
        CoTaskMemFree(text_);
        text_ = nullptr;
        return &text_;
    }
    [[nodiscard]] std::wstring_view view() const { return text_ ? std::wstring_view(text_) : std::wstring_view(); }
    [[nodiscard]] std::string utf8() const { return narrow(view()); }

private:
    LPWSTR text_ = nullptr;
};

// Asks `object` for another of its interfaces; empty when it has none.
template <class Interface>
ComPtr<Interface> query(IUnknown* object, const IID& iid)
{
    ComPtr<Interface> result;
    if (object) object->QueryInterface(iid, result.put_void());
    return result;
}

// A COM object whose Invoke calls a function: WebView2's completion and event handlers.
// GCC has no __uuidof for the SDK's interfaces, so the interface id is passed in.
template <class Interface, class Method = decltype(&Interface::Invoke)>
class Handler;

template <class Interface, class... Args>
class Handler<Interface, HRESULT (Interface::*)(Args...)> final : public Interface {
public:
    Handler(const IID& iid, std::function<HRESULT(Args...)> function) : iid_(iid), function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == iid_) {
            *out = static_cast<Interface*>(this);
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
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

private:
    const IID& iid_;
    std::function<HRESULT(Args...)> function_;
    std::atomic<ULONG> references_{1};
};

template <class Interface, class Function>
ComPtr<Interface> make_handler(const IID& iid, Function function)
{
    return ComPtr<Interface>::adopt(new Handler<Interface>(iid, std::move(function)));
}

}  // namespace tessivo::win32
