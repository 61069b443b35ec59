// Standard error diverted while a call runs, to read what a library wrote there, one
// implementation per system (stderr_capture_posix.cpp, stderr_capture_windows.cpp).
#pragma once

#include <functional>
#include <string>

namespace platform {

// Runs `run` with standard error (descriptor 2) diverted to a temporary file, and returns the
// first KiB written there. If no such file can be made, or standard error is not open, nothing
// is diverted and nothing is returned.
std::string run_with_stderr_diverted(const std::function<void()>& run);

}  // namespace platform
