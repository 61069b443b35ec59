// The frame schedule the SDL backend's pacing rests on: pure arithmetic on a nanosecond clock.
#include "platform/common.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t SECOND = 1'000'000'000;

TEST(FrameSchedule, DeadlinesDoNotDriftOverAnHour) {
    platform::FrameSchedule schedule;
    const std::int64_t start = 123'456'789;
    schedule.start(start, 60);
    std::int64_t end = start;
    for (int frame = 1; frame <= 60 * 3600; ++frame) {
        // Each frame waits for its deadline and wakes up a little after it.
        const std::int64_t deadline = schedule.next_deadline(end);
        end = deadline + 80'000;
        if (frame % 60 == 0) {
            ASSERT_EQ(deadline, start + (frame / 60) * SECOND) << frame;
        }
    }
    EXPECT_EQ(end, start + 3600 * SECOND + 80'000);
}

TEST(FrameSchedule, FrameAfterALateOneStillLastsAWholePeriod) {
    platform::FrameSchedule schedule;
    schedule.start(0, 50);  // 20 ms periods
    EXPECT_EQ(schedule.next_deadline(0), 20'000'000);
    // Woken within the slack: on time, the schedule holds.
    EXPECT_EQ(schedule.next_deadline(20'000'000 + platform::FrameSchedule::LATE_SLACK_NS),
              40'000'000);
    // Ended 5 ms late: the next frame lasts 20 ms from that end, not 15.
    EXPECT_EQ(schedule.next_deadline(45'000'000), 65'000'000);
    EXPECT_EQ(schedule.next_deadline(65'000'000), 85'000'000);
    // A 1 s stall: no burst of short frames follows.
    EXPECT_EQ(schedule.next_deadline(1'085'000'000), 1'105'000'000);
    EXPECT_EQ(schedule.next_deadline(1'105'000'000), 1'125'000'000);
}

TEST(FrameSchedule, WaitUntilReturnsAtOrAfterTheDeadline) {
    // A deadline that has passed must not block (an unsigned difference would sleep for ages).
    platform::wait_until(platform::monotonic_ns() - SECOND);
    const std::int64_t deadline = platform::monotonic_ns() + 2'000'000;
    platform::wait_until(deadline);
    EXPECT_GE(platform::monotonic_ns(), deadline);
}

TEST(FrameSchedule, NoTargetMeansNoWait) {
    platform::FrameSchedule schedule;
    schedule.start(0, 0);
    EXPECT_EQ(schedule.next_deadline(42), 42);
    EXPECT_EQ(schedule.next_deadline(43), 43);
}

}  // namespace
