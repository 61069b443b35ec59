#include "platform/web/pacing.hpp"

namespace platform::web {

bool FramePacer::due(double now_ms, int fps) {
    if (fps <= 0) {
        return true;
    }
    const double period = 1000.0 / fps;
    if (!started_ || now_ms - next_ms_ > period) {
        started_ = true;
        next_ms_ = now_ms;  // the first frame, or late: the schedule starts again
    }
    if (now_ms < next_ms_ - period / 2.0) {
        return false;
    }
    next_ms_ += period;
    return true;
}

}  // namespace platform::web
