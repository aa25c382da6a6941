#pragma once

namespace tessivo::exit_code {

// The whole set of codes the program ends with.
inline constexpr int success = 0;           // the last window was closed
inline constexpr int startup_failure = 101; // start-up failed; the reason is on standard error

}  // namespace tessivo::exit_code
