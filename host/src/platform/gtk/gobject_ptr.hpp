#pragma once

// Ownership of GObject references and of the data handed to GLib callbacks, and signal
// connections whose handler type is checked against the instance at compile time.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace tessivo::gtk {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    // Adds a reference of our own to an object somebody else owns.
    static GObjectPtr retain(T* object) { return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    void reset()
    {
        if (object_) g_object_unref(std::exchange(object_, nullptr));
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit GObjectPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// The data of a GLib callback: `give_data` hands GLib a value of its own, the callback
// takes it back with `take_data`, and `free_data<T>` is the GDestroyNotify that frees it.
template <class T>
gpointer give_data(T value)
{
    return std::make_unique<T>(std::move(value)).release();
}
template <class T>
std::unique_ptr<T> take_data(gpointer data)
{
    return std::unique_ptr<T>(static_cast<T*>(data));
}
template <class T>
void free_data(gpointer data)
{
    take_data<T>(data);
}

// g_signal_connect for a plain function whose first parameter is the instance's type,
// so a handler written for another kind of object fails to compile.
template <class Instance, class Return, class... Parameters>
gulong connect_signal(Instance* instance, const char* signal, Return (*handler)(Instance*, Parameters...),
                      void* data)
{
    return g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), data);
}

}  // namespace tessivo::gtk
