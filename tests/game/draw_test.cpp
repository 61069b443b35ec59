#include "game/draw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "game/app.hpp"
#include "game/game_fixture.hpp"
#include "game/player.hpp"
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"

namespace larch {
namespace {

using app::player;
using testing::fields;
using testing::GameFixture;
using testing::is_player_draw;

// Draws through a camera with the headless backend and returns that frame's texture draws.
template <typename DrawCall>
std::vector<platform::headless::TextureDraw> drawn_with(Camera2D camera, DrawCall draw_call) {
    BeginDrawing();
    BeginMode2D(camera);
    draw_call();
    EndMode2D();
    EndDrawing();
    return platform::headless::frames().back().textures;
}

constexpr Camera2D START_CAMERA{{640.0f, 360.0f}, {168.0f, 168.0f}, 0.0f, 4.0f};

using DrawTest = GameFixture;

TEST_F(DrawTest, DrawTileTakesTheCellsSourceRectangleAndTint) {
    const Color tint{1, 2, 3, 4};
    const auto draws = drawn_with(START_CAMERA, [&] {
        draw_tile(app::tilemap_image, {25.0f, 0.0f}, {160.0f, 160.0f}, tint);
    });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(fields(draws[0].source), fields(Rectangle{400.0f, 0.0f, 16.0f, 16.0f}));
    EXPECT_EQ(draws[0].tint, tint);
    // World pixel (160, 160) lands at (608, 328), a 16-pixel cell covers 64 x 64.
    EXPECT_EQ(fields(draws[0].dest), fields(Rectangle{608.0f, 328.0f, 64.0f, 64.0f}));

    const auto water = drawn_with(START_CAMERA, [] {
        draw_tile(app::tilemap_image, {19.0f, 1.0f}, {160.0f, 176.0f}, WHITE);
    });
    ASSERT_EQ(water.size(), 1u);
    EXPECT_EQ(fields(water[0].source), fields(Rectangle{304.0f, 16.0f, 16.0f, 16.0f}));
    EXPECT_EQ(fields(water[0].dest), fields(Rectangle{608.0f, 392.0f, 64.0f, 64.0f}));
}

TEST_F(DrawTest, DrawPlayerUsesItsCellAndTintAtItsPosition) {
    Player moved = player;
    moved.position = {-32.0f, 48.0f};
    const Camera2D camera{{640.0f, 360.0f}, {-24.0f, 56.0f}, 0.0f, 4.0f};
    const auto draws = drawn_with(camera, [&] { draw_player(moved, app::tilemap_image); });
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
    auto draws = drawn_with(camera, [&] { draw_world(test_world, camera, app::tilemap_image); });
    EXPECT_EQ(platform::headless::frames().back().culled_textures, 0);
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

// Keys derived from stored positions can lie anywhere in the 64-bit range; the pixel position
// wraps like the rest of the integer arithmetic instead of overflowing.
TEST_F(DrawTest, DrawWorldWrapsPixelPositionsOfChunksAtTheLimits) {
    constexpr int64_t two_54 = int64_t{1} << 54;
    constexpr int64_t two_58 = int64_t{1} << 58;
    constexpr float minus_two_63 = -9223372036854775808.0f;
    const struct {
        Vec2i key;
        Vec2i local;
        Vector2 pixel;
    } cases[] = {
        {{INT64_MAX, INT64_MIN}, {1, 2}, {-496.0f, 32.0f}},  // -512 + 16, 0 + 32
        {{INT64_MIN, INT64_MAX}, {31, 31}, {496.0f, -16.0f}},
        {{two_54, -two_54}, {0, 0}, {minus_two_63, minus_two_63}},
        {{two_58, two_58 + 1}, {3, 0}, {48.0f, 512.0f}},
        {{-INT64_MAX, 0}, {0, 1}, {512.0f, 16.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_string(c.key));
        World test_world;
        Chunk chunk = empty_chunk(c.key);
        set_chunk_tile(chunk, grass_tile, c.local);
        test_world.chunks.emplace(c.key, chunk);
        // The expected pixel at the window's centre: only an exact match lands there.
        const Camera2D camera{{640.0f, 360.0f}, c.pixel, 0.0f, 1.0f};
        const auto draws =
            drawn_with(camera, [&] { draw_world(test_world, camera, app::tilemap_image); });
        ASSERT_EQ(draws.size(), 1u);
        // The size is not compared: near 2^63 a float cannot tell x from x + 16.
        EXPECT_EQ(draws[0].dest.x, 640.0f);
        EXPECT_EQ(draws[0].dest.y, 360.0f);
    }
}

// What every drawable tile of every loaded chunk gives after the platform's culling: drawing
// only what the camera can show must submit exactly these, and cull few others.
struct Drawn {
    // Destination and source corners by bit pattern (so a NaN equals itself), and the tint's r.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, unsigned char>> draws;
    int culled;
};

Drawn sorted_draws(const platform::headless::Frame& frame) {
    Drawn out{{}, frame.culled_textures};
    for (const platform::headless::TextureDraw& d : frame.textures) {
        out.draws.emplace_back(std::bit_cast<uint32_t>(d.dest.x), std::bit_cast<uint32_t>(d.dest.y),
                               std::bit_cast<uint32_t>(d.source.x),
                               std::bit_cast<uint32_t>(d.source.y), d.tint.r);
    }
    std::sort(out.draws.begin(), out.draws.end());
    return out;
}

Drawn every_tile_through(const World& w, const Camera2D& camera) {
    BeginDrawing();
    BeginMode2D(camera);
    for (const auto& [key, chunk] : w.chunks) {
        for (int64_t x = 0; x < CHUNK_SIZE; ++x) {
            for (int64_t y = 0; y < CHUNK_SIZE; ++y) {
                const Tile& tile = tile_at(chunk, x, y);
                if (tile.type != NOTHING) {
                    const Vector2 pixel{
                        static_cast<float>(mul_wrapping(grid_coordinate(key.x, x), TILE_SIZE)),
                        static_cast<float>(mul_wrapping(grid_coordinate(key.y, y), TILE_SIZE))};
                    draw_tile(app::tilemap_image, vec2i_to_vec2(tile.atlas_pos), pixel, tile.color);
                }
            }
        }
    }
    EndMode2D();
    EndDrawing();
    return sorted_draws(platform::headless::frames().back());
}

TEST_F(DrawTest, DrawWorldSubmitsExactlyTheTilesTheCameraShows) {
    constexpr int64_t two_54 = int64_t{1} << 54;
    World test_world;
    // 5 x 5 chunks around the origin with a changing pattern of tiles, and keys that wrap to
    // pixels near 0 or near the ends of the range.
    std::vector<Vec2i> keys;
    for (int64_t cx = -2; cx <= 2; ++cx) {
        for (int64_t cy = -2; cy <= 2; ++cy) {
            keys.push_back({cx, cy});
        }
    }
    for (const Vec2i key :
         {Vec2i{INT64_MAX, INT64_MIN}, Vec2i{two_54, -two_54}, Vec2i{-INT64_MAX, 0},
          Vec2i{int64_t{1} << 55, 1}, Vec2i{(int64_t{1} << 31) + 64, 0}}) {
        keys.push_back(key);
    }
    for (const Vec2i key : keys) {
        Chunk chunk = empty_chunk(key);
        for (int64_t x = 0; x < CHUNK_SIZE; ++x) {
            for (int64_t y = 0; y < CHUNK_SIZE; ++y) {
                const int64_t pattern =
                    floor_mod(x * 7 + y * 3 + floor_mod(key.x, 5) + floor_mod(key.y, 5), 5);
                const Tile tiles[] = {nothing_tile, grass_tile, water_tile, tree_tile, cactus_tile};
                set_chunk_tile(chunk, tiles[pattern], {x, y});
            }
        }
        test_world.chunks.emplace(key, chunk);
    }
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Camera2D camera;
        bool few_culled;  // a camera that shows a small part of the loaded chunks
    } cases[] = {
        {START_CAMERA, true},
        {{{640, 360}, {-168, -168}, 0, 1}, true},
        {{{640, 360}, {256, 256}, 0, 0.25f}, false},  // every chunk near the origin in view
        {{{0, 0}, {100.3f, -57.7f}, 0, 3.7f}, true},
        {{{1280, 720}, {-8.5f, 1000.25f}, 0, 2}, true},
        {{{640, 360}, {511.9f, 512.1f}, 0, 1000}, true},
        {{{640, 360}, {-496, 32}, 0, 1}, true},                    // INT64_MAX's chunk
        {{{640, 360}, {-9223372036854775808.0f, 0}, 0, 1}, true},  // near -2^63
        // Pixels 2^40 + 32768 and on round to the float 2^40, which the camera centres.
        {{{640, 360}, {1099511627776.0f, 0}, 0, 1}, true},
        {{{640, 360}, {3e38f, -3e38f}, 0, 1}, true},  // beyond any pixel
        {{{640, 360}, {0, 0}, 0, 1e-30f}, false},
        {{{640, 360}, {0, 0}, 0, 0}, false},
        {{{640, 360}, {0, 0}, 0, -1}, false},
        {{{640, 360}, {nan, 0}, 0, 1}, false},
    };
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1001, 601}}) {
        platform::headless::resize_window(width, height);
        for (const auto& c : cases) {
            const Camera2D& camera = c.camera;
            SCOPED_TRACE(::testing::Message()
                         << width << "x" << height << " target " << camera.target.x << ", "
                         << camera.target.y << " zoom " << camera.zoom);
            const Drawn all = every_tile_through(test_world, camera);
            BeginDrawing();
            BeginMode2D(camera);
            draw_world(test_world, camera, app::tilemap_image);
            EndMode2D();
            EndDrawing();
            const Drawn seen = sorted_draws(platform::headless::frames().back());
            EXPECT_EQ(seen.draws, all.draws);
            if (c.few_culled) {
                // At most a ring of a tile or two around the screen, of ~29,000 tiles loaded.
                EXPECT_LT(seen.culled, 400);
            }
        }
    }
}

}  // namespace
}  // namespace larch
