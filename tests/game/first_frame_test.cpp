// Where a game starts and what its first frame shows: the start rule's tile, and the whole
// chunk window loaded before the first frame, at any window size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <queue>
#include <string>
#include <tuple>
#include <vector>

#include "game/app.hpp"
#include "game/game_fixture.hpp"
#include "game/player.hpp"
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"
#include "world/start.hpp"
#include "world/world_info.hpp"

namespace larch {
namespace {

using app::player;
using app::world;
using testing::fields;
using testing::GameFixture;
using testing::is_player_draw;
using testing::player_grid;

class FirstContactTest : public GameFixture {
protected:
    // Starts the game again, on a new world of that seed.
    void restart(const std::string& name, int64_t seed) {
        world.lock = WorldLock{};
        world = World{};
        platform::headless::reset();
        GameOptions options;
        options.world_name = name;
        options.seed = seed;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(start_up(options), std::nullopt);
        ::testing::internal::GetCapturedStdout();
    }

    // A shortest walk of `length` steps from the player over tiles that are not SOLID, as the
    // keys that make it; nothing when no tile lies that many steps away.
    std::optional<std::vector<int>> walk_of(int length) {
        struct Move {
            Vec2i offset;
            int key;
        };
        const Move moves[] = {{{1, 0}, KEY_D}, {{-1, 0}, KEY_A}, {{0, -1}, KEY_W}, {{0, 1}, KEY_S}};
        const Vec2i from = player_grid();
        std::map<std::pair<int64_t, int64_t>, std::pair<Vec2i, int>> came_from;  // cell: previous
        std::map<std::pair<int64_t, int64_t>, int> distance{{{from.x, from.y}, 0}};
        std::queue<Vec2i> queue;
        queue.push(from);
        while (!queue.empty()) {
            const Vec2i cell = queue.front();
            queue.pop();
            const int steps = distance[{cell.x, cell.y}];
            if (steps == length) {
                std::vector<int> keys;
                for (Vec2i at = cell; !(at == from);) {
                    const auto& [previous, key] = came_from.at({at.x, at.y});
                    keys.push_back(key);
                    at = previous;
                }
                std::reverse(keys.begin(), keys.end());
                return keys;
            }
            for (const Move& move : moves) {
                const Vec2i next{cell.x + move.offset.x, cell.y + move.offset.y};
                if (distance.contains({next.x, next.y}) ||
                    get_world_tile(world, next).type == SOLID) {
                    continue;
                }
                distance[{next.x, next.y}] = steps + 1;
                came_from[{next.x, next.y}] = {cell, move.key};
                queue.push(next);
            }
        }
        return std::nullopt;
    }
};

TEST_F(FirstContactTest, TheDefaultWorldStartsAtTenTen) {
    EXPECT_EQ(player_grid(), DEFAULT_START);
    EXPECT_EQ(player.position, (Vector2{160.0f, 160.0f}));
    EXPECT_EQ(player.camera.target, (Vector2{168.0f, 168.0f}));
}

// Seeds 248 and 294 wall (10, 10) in with cacti; seed 4 puts a cactus on it.
TEST_F(FirstContactTest, SeedsThatTrapTenTenStartWhereThePlayerCanWalkTwentySteps) {
    for (const int64_t seed : {int64_t{248}, int64_t{294}, int64_t{4}}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        restart("seed_" + std::to_string(seed), seed);
        const StartPlace start = find_start(seed);
        ASSERT_TRUE(start.open);
        EXPECT_EQ(player_grid(), start.grid);
        EXPECT_NE(player_grid(), DEFAULT_START);
        EXPECT_NE(get_world_tile(world, player_grid()).type, SOLID);
        EXPECT_EQ(player.camera.target,
                  (Vector2{player.position.x + 8.0f, player.position.y + 8.0f}));

        const std::optional<std::vector<int>> walk = walk_of(20);
        ASSERT_TRUE(walk.has_value());
        platform::headless::set_frame_time(
            0.25f);  // longer than a step's delay: every frame may step
        Vec2i expected = player_grid();
        for (const int key : *walk) {
            expected.x += key == KEY_D ? 1 : key == KEY_A ? -1 : 0;
            expected.y += key == KEY_S ? 1 : key == KEY_W ? -1 : 0;
            tap({key});
            ASSERT_EQ(player_grid(), expected) << "a step of the walk was refused";
        }
        EXPECT_EQ(platform::headless::frames().size(), 20u);
    }
}

// The screen rectangle (x, y, width, height) that the texture draws of a frame fill, per chunk.
using Draws = std::vector<std::tuple<float, float, float, float, float, float>>;

Draws sorted_draws(const platform::headless::Frame& frame) {
    Draws draws;
    for (const platform::headless::TextureDraw& draw : frame.textures) {
        draws.emplace_back(draw.dest.x, draw.dest.y, draw.dest.width, draw.dest.height,
                           draw.source.x, draw.source.y);
    }
    std::sort(draws.begin(), draws.end());
    return draws;
}

// Every chunk any of whose pixels the camera shows, with the number of tiles the frame draws
// inside it (the player's draw left out).
std::map<std::pair<int64_t, int64_t>, int> drawn_tiles_per_chunk_in_view(
    const platform::headless::Frame& frame, int width, int height) {
    const Camera2D& camera = player.camera;
    const double left = camera.target.x - camera.offset.x / camera.zoom;
    const double top = camera.target.y - camera.offset.y / camera.zoom;
    const double right = left + static_cast<double>(width) / camera.zoom;
    const double bottom = top + static_cast<double>(height) / camera.zoom;
    const double chunk_pixels = CHUNK_SIZE * TILE_SIZE;
    std::map<std::pair<int64_t, int64_t>, int> counts;
    for (auto cy = static_cast<int64_t>(std::floor(top / chunk_pixels));
         static_cast<double>(cy) * chunk_pixels < bottom; ++cy) {
        for (auto cx = static_cast<int64_t>(std::floor(left / chunk_pixels));
             static_cast<double>(cx) * chunk_pixels < right; ++cx) {
            counts[{cx, cy}] = 0;
        }
    }
    for (const platform::headless::TextureDraw& draw : frame.textures) {
        if (is_player_draw(draw)) {
            continue;
        }
        // Back from screen to world pixels, at the draw's top-left corner.
        const double x = (draw.dest.x - camera.offset.x) / camera.zoom + camera.target.x;
        const double y = (draw.dest.y - camera.offset.y) / camera.zoom + camera.target.y;
        const std::pair<int64_t, int64_t> chunk{static_cast<int64_t>(std::floor(x / chunk_pixels)),
                                                static_cast<int64_t>(std::floor(y / chunk_pixels))};
        if (counts.contains(chunk)) {
            ++counts[chunk];
        }
    }
    return counts;
}

class WholeViewTest : public FirstContactTest,
                      public ::testing::WithParamInterface<std::pair<int, int>> {};

// A window larger than the start chunk's share of the view shows land everywhere from the first
// frame: the same frame the player sees after one step and back.
TEST_P(WholeViewTest, FirstFrameHasLandInEveryChunkInViewAsAfterAStepAndBack) {
    const auto [width, height] = GetParam();
    put({11, 10}, grass_tile);  // somewhere to step to
    platform::headless::resize_window(width, height);
    frame();
    const platform::headless::Frame first = platform::headless::frames().back();
    EXPECT_EQ(player.camera.offset,
              (Vector2{static_cast<float>(width) / 2.0f, static_cast<float>(height) / 2.0f}));
    const auto counts = drawn_tiles_per_chunk_in_view(first, width, height);
    EXPECT_GT(counts.size(), 1u) << "the view spans more than the start chunk";
    for (const auto& [chunk, tiles] : counts) {
        EXPECT_GT(tiles, 0) << "no land drawn in chunk " << chunk.first << ", " << chunk.second;
    }

    platform::headless::set_frame_time(0.25f);
    tap({KEY_D});
    ASSERT_EQ(player_grid(), (Vec2i{11, 10}));
    tap({KEY_A});
    ASSERT_EQ(player_grid(), DEFAULT_START);
    EXPECT_EQ(sorted_draws(platform::headless::frames().back()), sorted_draws(first));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeViewTest,
                         ::testing::Values(std::pair{1600, 900}, std::pair{3840, 2160}),
                         [](const auto& test) {
                             return std::to_string(test.param.first) + "x" +
                                    std::to_string(test.param.second);
                         });

// After every resize the centre of the player's tile is at the centre of the window, half
// pixels included.
TEST_F(FirstContactTest, ResizeKeepsThePlayerCentred) {
    frame();
    const std::pair<int, int> sizes[] = {
        {1600, 900}, {3840, 2160}, {801, 601}, {640, 480}, {1280, 720}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        platform::headless::resize_window(width, height);
        frame();
        EXPECT_EQ(GetScreenWidth(), width);
        const auto& draws = platform::headless::frames().back().textures;
        const auto drawn = std::find_if(draws.begin(), draws.end(), is_player_draw);
        ASSERT_NE(drawn, draws.end());
        EXPECT_EQ(drawn->dest.x + drawn->dest.width / 2.0f, static_cast<float>(width) / 2.0f);
        EXPECT_EQ(drawn->dest.y + drawn->dest.height / 2.0f, static_cast<float>(height) / 2.0f);
    }
}

}  // namespace
}  // namespace larch
