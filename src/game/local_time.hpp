// The local time of a moment, thread-safe, as each system gives it (local_time_posix.cpp,
// local_time_windows.cpp).
#pragma once

#include <ctime>

namespace larch {

// `moment` in the local time zone; all fields zero if the system cannot say.
std::tm local_time(std::time_t moment);

}  // namespace larch
