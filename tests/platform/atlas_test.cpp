// The committed tile atlas, loaded the way the game loads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"

namespace {

// The repository's copy, found from this file's own path so the test runs from any directory.
const std::filesystem::path atlas_path =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "assets" /
    "tiles.png";

constexpr int CELL = 16;  // pixels

int opaque_pixels(const platform::headless::LoadedTexture& t, int column, int row) {
    int count = 0;
    for (int y = row * CELL; y < (row + 1) * CELL; ++y) {
        for (int x = column * CELL; x < (column + 1) * CELL; ++x) {
            count += t.pixels[static_cast<std::size_t>(y * t.width + x)].a > 0 ? 1 : 0;
        }
    }
    return count;
}

TEST(Atlas, LoadsWithArtInEveryUsedCellAndNothingElse) {
    platform::headless::reset();
    InitWindow(1280, 720, "Atlas test");
    const Texture2D atlas = LoadTexture(atlas_path.string().c_str());
    ASSERT_NE(atlas.id, 0u) << atlas_path;
    EXPECT_GE(atlas.width, 416);
    EXPECT_GE(atlas.height, 48);
    const platform::headless::LoadedTexture* t = platform::headless::texture(atlas.id);
    ASSERT_NE(t, nullptr);

    // Grass, tree, double tree, water, cactus, dead bush, player.
    const std::set<std::pair<int, int>> used = {{5, 0}, {0, 1}, {3, 2}, {19, 1},
                                                {6, 1}, {6, 2}, {25, 0}};
    for (int row = 0; row < t->height / CELL; ++row) {
        for (int column = 0; column < t->width / CELL; ++column) {
            const int opaque = opaque_pixels(*t, column, row);
            if (used.contains({column, row})) {
                EXPECT_GE(opaque, CELL * CELL / 4) << "cell " << column << "," << row;
            } else {
                EXPECT_EQ(opaque, 0) << "unused cell " << column << "," << row;
            }
        }
    }
    // Drawn in white and greys, so a tint colours it directly.
    for (const Color& c : t->pixels) {
        if (c.a > 0) {
            ASSERT_TRUE(c.r == c.g && c.g == c.b) << int{c.r} << "," << int{c.g} << "," << int{c.b};
        }
    }
    const int brightest =
        std::max_element(t->pixels.begin(), t->pixels.end(), [](Color a, Color b) {
            return a.r < b.r;
        })->r;
    EXPECT_EQ(brightest, 255);
    platform::headless::reset();
}

}  // namespace
