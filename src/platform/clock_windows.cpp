// The frame clock on Windows: the performance counter, and sleeps on a high-resolution waitable
// timer. The C runtime's clock_nanosleep returns at once there, and Sleep keeps to the system's
// timer tick (15.6 ms unless raised), both useless for 60 frames a second.
#define NOGDI  // its Rectangle() would hide the platform's Rectangle type
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <algorithm>
#include <cstdint>

#include "platform/common.hpp"

namespace platform {

namespace {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803 and later), which MinGW-w64's headers
// do not name yet.
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x00000002;

std::int64_t counter_frequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);  // never fails on Windows XP and later
    return frequency.QuadPart;
}

// One timer per thread that paces, made on first use. Where the system has no high-resolution
// timers, an ordinary one with the system's tick raised to 1 ms.
class FrameTimer {
public:
    FrameTimer() {
        handle_ = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS);
        if (handle_ == nullptr) {
            handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
            raised_tick_ = timeBeginPeriod(1) == TIMERR_NOERROR;
        }
    }
    ~FrameTimer() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
        if (raised_tick_) {
            timeEndPeriod(1);
        }
    }
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    // Waits about `ns` nanoseconds; false if the timer cannot be used.
    bool wait(std::int64_t ns) const {
        if (handle_ == nullptr) {
            return false;
        }
        LARGE_INTEGER due{};
        due.QuadPart = -std::max<std::int64_t>(1, ns / 100);  // relative, in 100 ns units
        return SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE) != 0 &&
               WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0;
    }

private:
    HANDLE handle_ = nullptr;
    bool raised_tick_ = false;
};

}  // namespace

std::int64_t monotonic_ns() {
    static const std::int64_t frequency = counter_frequency();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // In two parts, so that the product never overflows however long the system has run.
    const std::int64_t seconds = now.QuadPart / frequency;
    const std::int64_t rest = now.QuadPart % frequency;
    return seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency;
}

void wait_until(std::int64_t deadline_ns) {
    static thread_local const FrameTimer timer;
    // The timer wakes the thread some tenths of a millisecond late (more where it keeps to the
    // system's tick), which would make every frame late and the rate fall short of its target.
    // So it wakes early by this much, and the rest is waited by yielding the processor. A
    // relative wait that ends early anyway (a clock adjustment) waits again for what is left.
    constexpr std::int64_t YIELD_NS = 1'500'000;
    for (std::int64_t left = deadline_ns - monotonic_ns(); left > 0;
         left = deadline_ns - monotonic_ns()) {
        if (left <= YIELD_NS) {
            SwitchToThread();
        } else if (!timer.wait(left - YIELD_NS)) {
            Sleep(static_cast<DWORD>((left - YIELD_NS) / 1'000'000));
        }
    }
}

}  // namespace platform
