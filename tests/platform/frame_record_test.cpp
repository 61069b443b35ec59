// What a backend may leave on screen: a frame whose only change from the one shown is the text
// of some lines can be drawn in those lines' boxes alone; any other change draws it whole.
#include "platform/frame_record.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::FrameRecord;

// The overlay over a few tiles: the frame rate, the status line, the grid line.
FrameRecord overlay_frame(const std::string& fps, const std::string& status, Color clear = BLACK) {
    FrameRecord frame;
    frame.clear(clear);
    for (int i = 0; i < 3; ++i) {
        frame.add_quad(1, Rectangle{0, 0, 16, 16},
                       platform::ScreenRect{64.0f * static_cast<float>(i), 0,
                                            64.0f * static_cast<float>(i + 1), 64},
                       WHITE);
    }
    frame.add_text(fps.c_str(), 5, 5, 20, LIME);
    frame.add_text(status.c_str(), 5, 25, 20, RED);
    frame.add_text("Grid: (10,10)", 10, 45, 20, YELLOW);
    return frame;
}

TEST(ChangedLines, OnlyTextsThatChangedInPlaceAreNamed) {
    const FrameRecord shown = overlay_frame("60 FPS", "POS: [10,10] | MODE: INTERACT");
    EXPECT_EQ(changed_lines(shown, overlay_frame("60 FPS", "POS: [10,10] | MODE: INTERACT")),
              std::vector<std::size_t>{});
    EXPECT_EQ(changed_lines(shown, overlay_frame("59 FPS", "POS: [10,10] | MODE: INTERACT")),
              std::vector<std::size_t>{0});
    EXPECT_EQ(changed_lines(shown, overlay_frame("59 FPS", "POS: [10,10] | MODE: ATTACK")),
              (std::vector<std::size_t>{0, 1}));

    struct Case {
        const char* what;
        std::function<void(FrameRecord&)> change;
    };
    const std::vector<Case> whole{
        {"a tile moved",
         [](FrameRecord& f) {
             f.add_quad(1, Rectangle{0, 0, 16, 16}, platform::ScreenRect{0, 64, 64, 128}, WHITE);
         }},
        {"a line more", [](FrameRecord& f) { f.add_text("Collected Tree", 10, 690, 20, WHITE); }},
    };
    for (const Case& c : whole) {
        SCOPED_TRACE(c.what);
        FrameRecord next = overlay_frame("59 FPS", "POS: [10,10] | MODE: INTERACT");
        c.change(next);
        EXPECT_EQ(changed_lines(shown, next), std::nullopt);
    }
    EXPECT_EQ(changed_lines(shown, overlay_frame("59 FPS", "POS: [10,10] | MODE: INTERACT", GRAY)),
              std::nullopt)
        << "another clear colour";
    // A line at another place, or in another colour, is drawn whole too.
    FrameRecord moved;
    moved.clear(BLACK);
    for (int i = 0; i < 3; ++i) {
        moved.add_quad(1, Rectangle{0, 0, 16, 16},
                       platform::ScreenRect{64.0f * static_cast<float>(i), 0,
                                            64.0f * static_cast<float>(i + 1), 64},
                       WHITE);
    }
    moved.add_text("60 FPS", 6, 5, 20, LIME);
    moved.add_text("POS: [10,10] | MODE: INTERACT", 5, 25, 20, RED);
    moved.add_text("Grid: (10,10)", 10, 45, 20, ORANGE);
    EXPECT_EQ(changed_lines(shown, moved), std::nullopt);
    // A frame that does not clear draws over what is there: never in boxes.
    FrameRecord uncleared;
    EXPECT_EQ(changed_lines(uncleared, uncleared), std::nullopt);
}

}  // namespace
