// The frame clock of this system (clock_posix.cpp or clock_windows.cpp): a sleep to a deadline
// never ends before it (the C runtime's clock_nanosleep on Windows returns at once, which would
// run the game at whatever rate the machine allows), and the clock never goes back.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/common.hpp"

namespace {

TEST(FrameClock, NeverGoesBack) {
    std::int64_t previous = platform::monotonic_ns();
    for (int i = 0; i < 100'000; ++i) {
        const std::int64_t now = platform::monotonic_ns();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

// Only the lower bound: how late a wake-up comes depends on the machine's load.
TEST(FrameClock, AWaitEndsNoEarlierThanItsDeadline) {
    for (const std::int64_t ahead_ns : {1'000'000, 4'000'000, 17'000'000, 20'000'000}) {
        const std::int64_t deadline = platform::monotonic_ns() + ahead_ns;
        platform::wait_until(deadline);
        EXPECT_GE(platform::monotonic_ns(), deadline) << ahead_ns << " ns ahead";
    }
}

TEST(FrameClock, SixtyDeadlinesInARowAreEachKept) {
    platform::FrameSchedule schedule;
    std::int64_t end = platform::monotonic_ns();
    schedule.start(end, 60);
    for (int frame = 0; frame < 60; ++frame) {
        const std::int64_t deadline = schedule.next_deadline(end);
        platform::wait_until(deadline);
        end = platform::monotonic_ns();
        ASSERT_GE(end, deadline) << "frame " << frame;
    }
}

}  // namespace
