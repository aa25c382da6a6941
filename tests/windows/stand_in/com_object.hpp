#pragma once

// COM objects for the stand-in engine, written against the C form of the SDK's
// interfaces: a vtable is a struct of function pointers, so an object can answer the
// few methods the host calls and leave the hundreds of others to a stub that records
// the unexpected call and fails. Every object of the stand-in counts its references;
// the ones still alive when the process ends are reported.

// The C form: structs with a vtable pointer, no C++ classes.
#ifndef CINTERFACE
#define CINTERFACE
#endif
#include "platform/win32/webview2_sdk.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace stand_in {

class Engine;

// The common IUnknown calls on any interface pointer, ours or the host's.
template <class Interface>
ULONG add_ref(Interface* pointer)
{
    return pointer->lpVtbl->AddRef(pointer);
}
template <class Interface>
ULONG release_ref(Interface* pointer)
{
    return pointer ? pointer->lpVtbl->Release(pointer) : 0;
}

// What every stand-in object starts with: its vtable, then its bookkeeping.
struct ObjectHeader {
    const void* vtable;
    ULONG references = 1;
    std::string kind;                  // "WebView", "Controller", ... as the recording names it
    std::vector<const IID*> answers;   // the interfaces QueryInterface hands this object out for
    void (*destroy)(ObjectHeader*) = nullptr;
};

// Called for a vtable slot the stand-in does not implement: the host asked for more
// than the stand-in knows, which the recording shows as an unexpected call.
void record_unexpected_call(void* object, std::size_t slot);

template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE unexpected_call(void* object)
{
    record_unexpected_call(object, Slot);
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE query_interface(void* object, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE add_reference(void* object);
ULONG STDMETHODCALLTYPE release(void* object);

inline constexpr std::size_t max_slots = 160;

template <std::size_t... Slots>
constexpr std::array<void*, sizeof...(Slots)> unexpected_stubs(std::index_sequence<Slots...>)
{
    return {reinterpret_cast<void*>(&unexpected_call<Slots>)...};
}

// A vtable whose every slot reports an unexpected call, apart from IUnknown's three.
// The caller fills in the methods it implements.
template <class Vtbl>
Vtbl make_vtable()
{
    constexpr std::size_t slots = sizeof(Vtbl) / sizeof(void*);
    static_assert(slots <= max_slots, "raise max_slots for this interface");
    static const auto stubs = unexpected_stubs(std::make_index_sequence<max_slots>());
    Vtbl vtable;
    auto* slot = reinterpret_cast<void**>(&vtable);
    for (std::size_t i = 0; i < slots; ++i) slot[i] = stubs[i];
    slot[0] = reinterpret_cast<void*>(&query_interface);
    slot[1] = reinterpret_cast<void*>(&add_reference);
    slot[2] = reinterpret_cast<void*>(&release);
    return vtable;
}

// An object of the stand-in: the header first, so that an interface pointer is also a
// pointer to the whole object, then the state the methods work on.
// For objects whose methods need nothing but the engine's shared state.
struct NoState {};

template <class State>
struct Object {
    ObjectHeader header;
    State state;
};

void track(ObjectHeader* header);
void untrack(ObjectHeader* header);

// Makes an object with one reference, owned by the caller, answering for `answers`.
template <class State, class Vtbl>
Object<State>* make_object(const Vtbl* vtable, std::string kind, std::vector<const IID*> answers, State state)
{
    auto* object = new Object<State>{
        .header = {.vtable = vtable, .references = 1, .kind = std::move(kind), .answers = std::move(answers)},
        .state = std::move(state)};
    object->header.destroy = [](ObjectHeader* header) {
        auto* whole = reinterpret_cast<Object<State>*>(header);
        // A state that holds references of its own gives them back first.
        if constexpr (requires { whole->state.let_go(); }) whole->state.let_go();
        delete whole;
    };
    track(&object->header);
    return object;
}

// The object behind an interface pointer the stand-in handed out.
template <class State, class Interface>
State& state_of(Interface* pointer)
{
    return reinterpret_cast<Object<State>*>(pointer)->state;
}

template <class Interface, class State>
Interface* as(Object<State>* object)
{
    return reinterpret_cast<Interface*>(object);
}

}  // namespace stand_in
