/*
 * Converts with localtime_r into a zeroed struct of the caller's own.
 */
#include <time.h>

#include "game/local_time.hpp"

namespace larch {

std::tm local_time(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

}  // namespace larch
