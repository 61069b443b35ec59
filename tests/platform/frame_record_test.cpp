// What a backend may leave on screen: a frame whose only change from the one shown is the text
// of some lines can be drawn in those lines' boxes alone; any other change draws it whole.
#include "platform/frame_record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::FrameRecord;

// The overlay over a few tiles: the frame rate, the status line, the grid line.
struct Overlay {
    std::string fps = "60 FPS";
    std::string status = "POS: [10,10] | MODE: INTERACT";
    Color clear = BLACK;
    int fps_x = 5;
    Color grid_color = YELLOW;
};
FrameRecord overlay_frame(const Overlay& o) {
    FrameRecord frame;
    frame.clear(o.clear);
    for (int i = 0; i < 3; ++i) {
        const float left = 64.0f * static_cast<float>(i);
        frame.add_quad(1, Rectangle{0, 0, 16, 16}, platform::ScreenRect{left, 0, left + 64, 64},
                       WHITE);
    }
    frame.add_text(o.fps.c_str(), o.fps_x, 5, 20, LIME);
    frame.add_text(o.status.c_str(), 5, 25, 20, RED);
    frame.add_text("Grid: (10,10)", 10, 45, 20, o.grid_color);
    return frame;
}

TEST(ChangedLines, OnlyTextsThatChangedInPlaceAreNamed) {
    const FrameRecord shown = overlay_frame({});
    EXPECT_EQ(changed_lines(shown, overlay_frame({})), std::vector<std::size_t>{});
    EXPECT_EQ(changed_lines(shown, overlay_frame({.fps = "59 FPS"})), std::vector<std::size_t>{0});
    EXPECT_EQ(changed_lines(shown, overlay_frame({.fps = "59 FPS", .status = "MODE: ATTACK"})),
              (std::vector<std::size_t>{0, 1}));

    struct Case {
        const char* what;
        FrameRecord next;
    };
    FrameRecord tile_more = overlay_frame({.fps = "59 FPS"});
    tile_more.add_quad(1, Rectangle{0, 0, 16, 16}, platform::ScreenRect{0, 64, 64, 128}, WHITE);
    FrameRecord line_more = overlay_frame({.fps = "59 FPS"});
    line_more.add_text("Collected Tree", 10, 690, 20, WHITE);
    const std::vector<Case> whole{
        {"a tile more", tile_more},
        {"a line more", line_more},
        {"another clear colour", overlay_frame({.fps = "59 FPS", .clear = GRAY})},
        {"a line at another place", overlay_frame({.fps_x = 6})},
        {"a line in another colour", overlay_frame({.grid_color = ORANGE})},
    };
    for (const Case& c : whole) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(changed_lines(shown, c.next), std::nullopt);
    }
    // A frame that does not clear draws over what is there: never in boxes.
    FrameRecord uncleared;
    EXPECT_EQ(changed_lines(uncleared, uncleared), std::nullopt);
}

}  // namespace
