// The game's window as a desktop window, through the headless backend: resizable with its least
// size, and the player's cell, tinted as it is drawn, as its icon.
#include "game/desktop_window.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "game/draw.hpp"
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "support/temp_dir.hpp"
#include "world/tiles.hpp"

namespace larch {
namespace {

// Three parent_path() calls climb from this source file past game and tests to the directory that
// holds assets. Moving the file to another depth changes the count needed.
const std::filesystem::path atlas_path =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "assets" /
    "tiles.png";

// Scales c by t / 255, rounded to nearest by the added 127: 10 and 100 give 1127 / 255 = 4, where
// plain division would give 3. A t of 255 leaves c unchanged. The product is computed as int, so
// it cannot overflow a byte.
unsigned char tinted(unsigned char c, unsigned char t) {
    return static_cast<unsigned char>((c * t + 127) / 255);
}

TEST(DesktopWindow, ResizableDownToTheLeastSizeWithThePlayersCellAsIcon) {
    platform::headless::reset();
    InitWindow(1280, 720, "Larch game");
    // Checked before the call so that the later EXPECT_TRUE can be credited to
    // set_up_desktop_window.
    EXPECT_FALSE(platform::headless::window().resizable);
    set_up_desktop_window(atlas_path.string().c_str());
    const platform::headless::WindowInfo window = platform::headless::window();
    EXPECT_TRUE(window.resizable);
    EXPECT_EQ(window.min_width, MIN_WINDOW_WIDTH);
    EXPECT_EQ(window.min_height, MIN_WINDOW_HEIGHT);
    // Fatal, as the loops below index 16 x 16 icon pixels.
    ASSERT_EQ(window.icon_width, 16);
    ASSERT_EQ(window.icon_height, 16);

    const Texture2D atlas = LoadTexture(atlas_path.string().c_str());
    const platform::headless::LoadedTexture* pixels = platform::headless::texture(atlas.id);
    ASSERT_NE(pixels, nullptr);
    int opaque = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // player_atlas_cell counts cells, so it is multiplied by 16 to reach pixels. For a
            // cell (2, 1) with x = 3 and y = 4, this reads row 20, column 35.
            const Color cell = pixels->pixels[static_cast<size_t>(
                (static_cast<int>(player_atlas_cell.y) * 16 + y) * pixels->width +
                static_cast<int>(player_atlas_cell.x) * 16 + x)];
            const Color icon = window.icon[static_cast<size_t>(y * 16 + x)];
            EXPECT_EQ(icon.r, tinted(cell.r, PLAYER_TINT.r)) << x << "," << y;
            EXPECT_EQ(icon.g, tinted(cell.g, PLAYER_TINT.g)) << x << "," << y;
            EXPECT_EQ(icon.b, tinted(cell.b, PLAYER_TINT.b)) << x << "," << y;
            // Alpha is compared untinted, unlike the three colours.
            EXPECT_EQ(icon.a, cell.a) << x << "," << y;
            opaque += icon.a > 0 ? 1 : 0;
        }
    }
    // Without this, a fully transparent cell could pass the comparisons above.
    EXPECT_GT(opaque, 0) << "the player's cell has art";
}

TEST(DesktopWindow, AnAtlasThatCannotBeReadLeavesTheWindowWithoutAnIcon) {
    const larch::testing::TempDir dir;
    platform::headless::reset();
    InitWindow(1280, 720, "Larch game");
    ::testing::internal::CaptureStderr();
    set_up_desktop_window((dir.path() / "none.png").string().c_str());
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stderr_text.find("LoadImage: cannot load"), std::string::npos) << stderr_text;
    // A failed icon must not cost the window its other settings.
    EXPECT_TRUE(platform::headless::window().resizable);
    EXPECT_EQ(platform::headless::window().icon_width, 0);
}

}  // namespace
}  // namespace larch
