#include "platform/posix/launch_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace tessivo::posix {
namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> work;
};

void* thread_main(void* argument)
{
    auto* start = static_cast<ThreadStart*>(argument);
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->work();
    return nullptr;
}

Error system_error(int code) { return Error{std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"}; }

}  // namespace

Result<void> launch_and_join_thread(std::size_t stack_bytes, const std::string& name, std::function<void()> work)
{
    pthread_attr_t attributes;
    if (const int code = pthread_attr_init(&attributes)) return system_error(code);
    const auto destroy = [](pthread_attr_t* attr) { pthread_attr_destroy(attr); };
    const std::unique_ptr<pthread_attr_t, decltype(destroy)> guard(&attributes, destroy);
    // The stack is address space reserved by mmap; pages are committed only when touched.
    if (const int code = pthread_attr_setstacksize(&attributes, stack_bytes)) return system_error(code);

    ThreadStart start{name, std::move(work)};
    pthread_t thread;
    if (const int code = pthread_create(&thread, &attributes, thread_main, &start)) return system_error(code);
    if (const int code = pthread_join(thread, nullptr)) return system_error(code);
    return {};
}

}  // namespace tessivo::posix
