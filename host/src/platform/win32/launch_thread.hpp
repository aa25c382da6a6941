#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace tessivo::win32 {

// Runs `work` on a new thread whose stack reserves `stack_bytes` (reserved, committed
// only as it is used) and waits for it to end. The thread carries `name` as its
// description where Windows supports one.
Result<void> launch_and_join_thread(std::size_t stack_bytes, const std::string& name, std::function<void()> work);

}  // namespace tessivo::win32
