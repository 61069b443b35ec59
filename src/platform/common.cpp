#include "platform/common.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform {

void FpsCounter::add_frame(float seconds) {
    if (!(seconds >= 0.0f) || std::isinf(seconds)) {
        return;
    }
    frames_.push_back(seconds);
    total_ += seconds;
    // Keep the newest frames that just cover the window; a cap bounds the history when frames
    // take no time at all.
    constexpr std::size_t max_frames = 4096;
    while (frames_.size() > 1 &&
           (total_ - frames_.front() >= WINDOW_SECONDS || frames_.size() > max_frames)) {
        total_ -= frames_.front();
        frames_.pop_front();
    }
    if (frames_.size() == 1) {
        total_ = frames_.front();  // drop the rounding the running sum has gathered
    }
}

int FpsCounter::fps() const {
    if (total_ <= 0.0) {
        return 0;
    }
    return static_cast<int>(std::lround(static_cast<double>(frames_.size()) / total_));
}

std::string fps_text(int fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%2d FPS", fps);
    return text;
}

Color fps_color(int fps) {
    if (fps >= 30) {
        return LIME;
    }
    if (fps >= 15) {
        return ORANGE;
    }
    return RED;
}

void FrameSchedule::start(std::int64_t now_ns, int fps) {
    fps_ = fps;
    start_ns_ = now_ns;
    frame_ = 0;
}

std::int64_t FrameSchedule::next_deadline(std::int64_t previous_end_ns) {
    if (fps_ <= 0) {
        return previous_end_ns;
    }
    constexpr std::int64_t ns_per_second = 1'000'000'000;
    const std::int64_t previous_deadline = start_ns_ + frame_ * ns_per_second / fps_;
    if (previous_end_ns - previous_deadline > LATE_SLACK_NS) {
        start(previous_end_ns, fps_);
    }
    ++frame_;
    return start_ns_ + frame_ * ns_per_second / fps_;
}

bool read_regular_file(const char* path, std::vector<unsigned char>& bytes, std::string& error) {
    // Non-blocking, so that opening a FIFO without a writer returns at once; the type is then
    // checked on the open file itself, which cannot change under us.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
        error = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        ok = false;
    }
    bytes.clear();
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size) + 1);  // +1 sees a file that grew
        std::size_t size = 0;
        while (ok) {
            if (size == bytes.size()) {
                bytes.resize(bytes.size() * 2);
            }
            const ssize_t got = read(fd, bytes.data() + size, bytes.size() - size);
            if (got > 0) {
                size += static_cast<std::size_t>(got);
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                error = std::strerror(errno);
                ok = false;
            }
        }
        bytes.resize(size);
    }
    close(fd);
    return ok;
}

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void wait_until(std::int64_t deadline_ns) {
    const timespec deadline{static_cast<time_t>(deadline_ns / 1'000'000'000),
                            static_cast<long>(deadline_ns % 1'000'000'000)};
    // A signal ends the sleep early; sleep again to the same deadline.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace platform
