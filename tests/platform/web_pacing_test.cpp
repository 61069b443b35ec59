// The browser backend's frame pacing and font fitting, which need no browser.
#include "platform/font_fit.hpp"
#include "platform/web/pacing.hpp"

#include <gtest/gtest.h>

namespace {

using platform::FontRatios;
using platform::web::FramePacer;

// Frames run in `seconds` of animation frames at `display_hz`, each `jitter_ms` early or late
// in turn.
int frames_run(double display_hz, int fps, double seconds, double jitter_ms = 0.0) {
    FramePacer pacer;
    int run = 0;
    const auto animation_frames = static_cast<int>(display_hz * seconds);
    for (int i = 0; i < animation_frames; ++i) {
        const double jitter = i % 2 == 0 ? jitter_ms : -jitter_ms;
        if (pacer.due(1000.0 * i / display_hz + jitter, fps)) {
            ++run;
        }
    }
    return run;
}

TEST(WebFramePacer, HoldsTheTargetRateOnEveryDisplay) {
    struct Case {
        double display_hz;
        int fps;
        double jitter_ms;
        int expected;  // frames in 10 s
    };
    const Case cases[] = {
        {60.0, 60, 0.0, 600},  {60.0, 60, 2.0, 600},  {144.0, 60, 0.0, 600},
        {144.0, 60, 1.0, 600}, {120.0, 60, 0.5, 600}, {75.0, 60, 0.0, 600},
        {144.0, 30, 0.0, 300}, {30.0, 60, 0.0, 300},  // a slow display runs every frame
        {144.0, 0, 0.0, 1440},                        // no target: every animation frame
    };
    for (const Case& c : cases) {
        const int run = frames_run(c.display_hz, c.fps, 10.0, c.jitter_ms);
        EXPECT_NEAR(run, c.expected, 1) << c.display_hz << " Hz at " << c.fps << " fps";
    }
}

TEST(WebFramePacer, LateFrameRunsAndStartsTheScheduleAgain) {
    FramePacer pacer;
    EXPECT_TRUE(pacer.due(0.0, 60));
    EXPECT_FALSE(pacer.due(5.0, 60));
    // Half a second without animation frames (a hidden tab): one frame, no burst of catch-up.
    EXPECT_TRUE(pacer.due(500.0, 60));
    EXPECT_FALSE(pacer.due(502.0, 60));
    EXPECT_TRUE(pacer.due(500.0 + 1000.0 / 60.0, 60));
}

// DejaVu Sans Mono's units per em 2048: ascent 1901, descent 483, advance 1233.
constexpr FontRatios DEJAVU_MONO{1901.0f / 2048.0f, 483.0f / 2048.0f, 1233.0f / 2048.0f};

TEST(WebFontFit, PicksTheDesktopsSizeForEachLineHeight) {
    struct Case {
        int pixels;
        int points, ascent, height, advance;
    };
    const Case cases[] = {
        {20, 17, 16, 20, 10},  // the overlay's lines
        {10, 8, 8, 10, 5},
        {1, 1, 1, 2, 1},  // nothing fits: the smallest size all the same
        {40, 34, 32, 40, 20},
    };
    for (const Case& c : cases) {
        const platform::FontSize size = platform::fit_font_size(DEJAVU_MONO, c.pixels);
        EXPECT_EQ(size.points, c.points) << c.pixels;
        EXPECT_EQ(size.ascent, c.ascent) << c.pixels;
        EXPECT_EQ(size.height, c.height) << c.pixels;
        EXPECT_EQ(size.advance, c.advance) << c.pixels;
    }
}

TEST(WebFontFit, RefusesFacesWithoutHeightOrAdvance) {
    EXPECT_TRUE(platform::usable_font(DEJAVU_MONO));
    EXPECT_FALSE(platform::usable_font({0.0f, 0.0f, 0.6f}));
    EXPECT_FALSE(platform::usable_font({0.9f, 0.2f, 0.0f}));
    EXPECT_FALSE(platform::usable_font({-0.5f, 0.2f, 0.6f}));
}

TEST(WebFontFit, CountsCharactersNotBytes) {
    EXPECT_EQ(platform::code_points(""), 0);
    EXPECT_EQ(platform::code_points("POS: [10,10]"), 12);
    EXPECT_EQ(platform::code_points("\xC3\xA9t\xC3\xA9"), 3);              // été
    EXPECT_EQ(platform::code_points("\xE2\x86\x91 \xF0\x9F\x8C\xB2"), 3);  // ↑ 🌲
}

}  // namespace
