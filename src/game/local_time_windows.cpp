/*
 * Converts with localtime_s, zeroing the struct again on failure because the call may have altered
 * it.
 */
#include <time.h>

#include "game/local_time.hpp"

namespace larch {

std::tm local_time(std::time_t moment) {
    std::tm local{};
    if (localtime_s(&local, &moment) != 0) {
        local = std::tm{};
    }
    return local;
}

}  // namespace larch
