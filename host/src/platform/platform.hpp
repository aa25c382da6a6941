#pragma once

// The platform this build is for, chosen by the build: its backend and its way of
// starting a thread.

#if defined(TESSIVO_BACKEND_GTK)
#include "platform/gtk/gtk_backend.hpp"
#include "platform/posix/launch_thread.hpp"
namespace tessivo {
using posix::launch_and_join_thread;
}
#elif defined(TESSIVO_BACKEND_WIN32)
#include "platform/win32/win32_backend.hpp"
#include "platform/win32/launch_thread.hpp"
namespace tessivo {
using win32::launch_and_join_thread;
}
#else
#error "no platform backend selected"
#endif
