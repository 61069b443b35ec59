#include "game/draw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

#include "game/app.hpp"
#include "game/game_fixture.hpp"
#include "game/player.hpp"
#include "game/world.hpp"
#include "platform/headless.hpp"
#include "platform/raylib.hpp"

namespace larch {
namespace {

using app::player;
using testing::fields;
using testing::GameFixture;
using testing::is_player_draw;

// Draws through a camera with the headless backend and returns that frame's texture draws.
template <typename DrawCall>
std::vector<headless::TextureDraw> drawn_with(Camera2D camera, DrawCall draw_call) {
    BeginDrawing();
    BeginMode2D(camera);
    draw_call();
    EndMode2D();
    EndDrawing();
    return headless::frames().back().textures;
}

constexpr Camera2D START_CAMERA{{640.0f, 360.0f}, {168.0f, 168.0f}, 0.0f, 4.0f};

using DrawTest = GameFixture;

TEST_F(DrawTest, DrawTileTakesTheCellsSourceRectangleAndTint) {
    const Color tint{1, 2, 3, 4};
    const auto draws = drawn_with(START_CAMERA, [&] {
        draw_tile({25.0f, 0.0f}, {160.0f, 160.0f}, tint);
    });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(fields(draws[0].source), fields(Rectangle{400.0f, 0.0f, 16.0f, 16.0f}));
    EXPECT_EQ(draws[0].tint, tint);
    // World pixel (160, 160) lands at (608, 328), a 16-pixel cell covers 64 x 64.
    EXPECT_EQ(fields(draws[0].dest), fields(Rectangle{608.0f, 328.0f, 64.0f, 64.0f}));

    const auto water = drawn_with(START_CAMERA, [] {
        draw_tile({19.0f, 1.0f}, {160.0f, 176.0f}, WHITE);
    });
    ASSERT_EQ(water.size(), 1u);
    EXPECT_EQ(fields(water[0].source), fields(Rectangle{304.0f, 16.0f, 16.0f, 16.0f}));
    EXPECT_EQ(fields(water[0].dest), fields(Rectangle{608.0f, 392.0f, 64.0f, 64.0f}));
}

TEST_F(DrawTest, DrawPlayerUsesItsCellAndTintAtItsPosition) {
    Player moved = player;
    moved.position = {-32.0f, 48.0f};
    const Camera2D camera{{640.0f, 360.0f}, {-24.0f, 56.0f}, 0.0f, 4.0f};
    const auto draws = drawn_with(camera, [&] { draw_player(moved); });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(is_player_draw(draws[0]));
    EXPECT_EQ(fields(draws[0].dest), fields(Rectangle{608.0f, 328.0f, 64.0f, 64.0f}));
}

Chunk empty_chunk(Vec2i position) {
    Chunk chunk{};
    chunk.position = position;
    for (auto& column : chunk.tiles) {
        column.fill(nothing_tile);
    }
    return chunk;
}

TEST_F(DrawTest, DrawWorldPlacesChunksByTheirKeyAndSkipsNothingTiles) {
    World test_world;
    // Stored position differs from the key, as only a foreign chunk file can make it.
    Chunk negative = empty_chunk({7, 7});
    set_chunk_tile(negative, grass_tile, {31, 31});  // grid (-1, -1)
    set_chunk_tile(negative, water_tile, {0, 0});    // grid (-32, -32)
    // A NOTHING tile with a visible cell and tint is still skipped.
    set_chunk_tile(negative, Tile{{5, 0}, {255, 255, 255, 255}, NOTHING, false, NONE}, {1, 1});
    test_world.chunks.emplace(Vec2i{-1, -1}, negative);
    Chunk origin = empty_chunk({0, 0});
    set_chunk_tile(origin, dead_bush_tile, {10, 10});
    test_world.chunks.emplace(Vec2i{0, 0}, origin);

    // Zoom 1 with world pixel (-168, -168) at the window's centre: every tile above is in view.
    const Camera2D camera{{640.0f, 360.0f}, {-168.0f, -168.0f}, 0.0f, 1.0f};
    auto draws = drawn_with(camera, [&] { draw_world(test_world); });
    EXPECT_EQ(headless::frames().back().culled_textures, 0);
    ASSERT_EQ(draws.size(), 3u);
    std::sort(draws.begin(), draws.end(), [](const auto& a, const auto& b) {
        return std::tie(a.dest.y, a.dest.x) < std::tie(b.dest.y, b.dest.x);
    });
    // Pixel (-32 * 16, -32 * 16) = (-512, -512).
    EXPECT_EQ(fields(draws[0].dest), fields(Rectangle{296.0f, 16.0f, 16.0f, 16.0f}));
    EXPECT_EQ(fields(draws[0].source), fields(Rectangle{304.0f, 16.0f, 16.0f, 16.0f}));
    EXPECT_EQ(draws[0].tint, water_tile.color);
    // Pixel (-16, -16).
    EXPECT_EQ(fields(draws[1].dest), fields(Rectangle{792.0f, 512.0f, 16.0f, 16.0f}));
    EXPECT_EQ(fields(draws[1].source), fields(Rectangle{80.0f, 0.0f, 16.0f, 16.0f}));
    EXPECT_EQ(draws[1].tint, grass_tile.color);
    // Pixel (160, 160).
    EXPECT_EQ(fields(draws[2].dest), fields(Rectangle{968.0f, 688.0f, 16.0f, 16.0f}));
    EXPECT_EQ(fields(draws[2].source), fields(Rectangle{96.0f, 32.0f, 16.0f, 16.0f}));
    EXPECT_EQ(draws[2].tint, dead_bush_tile.color);
}

}  // namespace
}  // namespace larch
