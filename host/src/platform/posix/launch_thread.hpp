#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace tessivo::posix {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it to end.
// The thread carries `name` (cut to the 15 characters Linux keeps).
Result<void> launch_and_join_thread(std::size_t stack_bytes, const std::string& name, std::function<void()> work);

}  // namespace tessivo::posix
