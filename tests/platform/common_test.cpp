// The frame schedule both backends' pacing rests on: pure arithmetic on a nanosecond clock.
#include "platform/common.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t SECOND = 1'000'000'000;

TEST(FrameSchedule, DeadlinesDoNotDriftOverAnHour) {
    platform::FrameSchedule schedule;
    const std::int64_t start = 123'456'789;
    schedule.start(start, 60);
    std::int64_t deadline = 0;
    for (int frame = 1; frame <= 60 * 3600; ++frame) {
        // Each frame finishes a little early and waits for its deadline.
        deadline = schedule.next_deadline(deadline == 0 ? start : deadline - 1000);
        if (frame % 60 == 0) {
            ASSERT_EQ(deadline, start + (frame / 60) * SECOND) << frame;
        }
    }
    EXPECT_EQ(deadline, start + 3600 * SECOND);
}

TEST(FrameSchedule, SlightlyLateFrameKeepsTheScheduleLongStallRestartsIt) {
    platform::FrameSchedule schedule;
    schedule.start(0, 50);  // 20 ms periods
    EXPECT_EQ(schedule.next_deadline(5'000'000), 20'000'000);
    // Late by 5 ms: the deadline has passed (no wait), the next one is unchanged.
    EXPECT_EQ(schedule.next_deadline(45'000'000), 40'000'000);
    EXPECT_EQ(schedule.next_deadline(50'000'000), 60'000'000);
    // A 1 s stall: no catch-up burst, the schedule starts again from now.
    EXPECT_EQ(schedule.next_deadline(1'060'000'000), 1'060'000'000);
    EXPECT_EQ(schedule.next_deadline(1'061'000'000), 1'080'000'000);
}

TEST(FrameSchedule, NoTargetMeansNoWait) {
    platform::FrameSchedule schedule;
    schedule.start(0, 0);
    EXPECT_EQ(schedule.next_deadline(42), 42);
    EXPECT_EQ(schedule.next_deadline(43), 43);
}

}  // namespace
