#include "world/start.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "world/chunk.hpp"
#include "world/terrain.hpp"
#include "world/tiles.hpp"
#include "world/world_info.hpp"

namespace larch {
namespace {

// The world's tiles by grid position, from whole generated chunks.
class Tiles {
public:
    explicit Tiles(int64_t seed) : seed_(seed) {}

    const Tile& at(Vec2i grid) {
        const Vec2i c{floor_div(grid.x), floor_div(grid.y)};
        auto found = chunks_.find({c.x, c.y});
        if (found == chunks_.end()) {
            found = chunks_.emplace(std::pair{c.x, c.y}, generate_chunk(c, seed_)).first;
        }
        return tile_at(found->second, grid.x - c.x * 32, grid.y - c.y * 32);
    }

    // Tiles reachable from `from` through tiles that are not SOLID, counted up to `cap`.
    int64_t reachable(Vec2i from, int64_t cap) {
        std::set<std::pair<int64_t, int64_t>> seen{{from.x, from.y}};
        std::deque<Vec2i> todo{from};
        while (!todo.empty() && static_cast<int64_t>(seen.size()) < cap) {
            const Vec2i p = todo.front();
            todo.pop_front();
            for (const Vec2i n : {Vec2i{p.x + 1, p.y}, Vec2i{p.x - 1, p.y}, Vec2i{p.x, p.y + 1},
                                  Vec2i{p.x, p.y - 1}}) {
                if (at(n).type != SOLID && seen.insert({n.x, n.y}).second) {
                    todo.push_back(n);
                }
            }
        }
        return std::min(static_cast<int64_t>(seen.size()), cap);
    }

    bool free_and_open(Vec2i grid) { return at(grid).type != SOLID && reachable(grid, 256) >= 256; }

private:
    static int64_t floor_div(int64_t v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); }

    int64_t seed_;
    std::map<std::pair<int64_t, int64_t>, Chunk> chunks_;
};

TEST(FindStart, DefaultWorldStartsAtTenTen) {
    const StartPlace start = find_start(GAME_SEED);
    EXPECT_EQ(start.grid, (Vec2i{10, 10}));
    EXPECT_TRUE(start.open);
}

TEST(FindStart, SeedsWalledInByCactiStartFreeAndOpen) {
    for (const int64_t seed : {int64_t{248}, int64_t{294}}) {
        Tiles tiles(seed);
        // What made these seeds unplayable: the four neighbours of (10, 10) are cacti.
        for (const Vec2i n : {Vec2i{11, 10}, Vec2i{9, 10}, Vec2i{10, 11}, Vec2i{10, 9}}) {
            ASSERT_EQ(tiles.at(n), cactus_tile) << seed << " " << to_string(n);
        }
        const StartPlace start = find_start(seed);
        EXPECT_TRUE(start.open) << seed;
        EXPECT_NE(start.grid, (Vec2i{10, 10})) << seed;
        EXPECT_TRUE(tiles.free_and_open(start.grid)) << seed << " " << to_string(start.grid);
    }
}

// The region bound itself: seed 14411965's (10, 10) region and that of every tile before its
// start in the search order hold fewer than 256 tiles (exactly 256 is open), so a bound taken
// as "more than 256" would move the start to a later tile.
TEST(FindStart, ARegionOfExactlyTheBoundIsOpen) {
    constexpr int64_t seed = 14411965;
    Tiles tiles(seed);
    const StartPlace start = find_start(seed);
    EXPECT_EQ(start.grid, (Vec2i{9, 11}));
    EXPECT_TRUE(start.open);
    // Counted one past the bound: the start's region holds exactly OPEN_START_TILES.
    EXPECT_EQ(tiles.reachable(start.grid, OPEN_START_TILES + 1), OPEN_START_TILES);
}

TEST(FindStart, SeedStartingOnACactusStartsOnAFreeTile) {
    Tiles tiles(4);
    ASSERT_EQ(tiles.at({10, 10}).type, SOLID);
    const StartPlace start = find_start(4);
    EXPECT_NE(tiles.at(start.grid).type, SOLID) << to_string(start.grid);
    EXPECT_TRUE(start.open);
}

// Every tile of the start chunk before the start in the search order is SOLID or enclosed; the
// start is neither. Seeds 12110 and 35015 start nine rings out.
TEST(FindStart, IsTheFirstFreeOpenTileOfTheStartChunkInRingOrder) {
    static_assert(START_SEARCH_RINGS == 21 && START_CHUNK == Vec2i{0, 0});
    for (const int64_t seed :
         {int64_t{4}, int64_t{248}, int64_t{294}, GAME_SEED, int64_t{0}, int64_t{-7},
          int64_t{12110}, int64_t{35015}, std::numeric_limits<int64_t>::min()}) {
        Tiles tiles(seed);
        const StartPlace start = find_start(seed);
        std::vector<Vec2i> order;
        for (int64_t d = 0; d <= START_SEARCH_RINGS; ++d) {
            for_each_in_ring(DEFAULT_START, d, [&](Vec2i p) {
                if (p.x >= 0 && p.x < 32 && p.y >= 0 && p.y < 32) {
                    order.push_back(p);
                }
            });
        }
        ASSERT_EQ(order.size(), 1024u);  // the search reaches every tile of chunk (0, 0)
        bool reached = false;
        for (const Vec2i p : order) {
            if (p == start.grid) {
                reached = true;
                EXPECT_TRUE(tiles.free_and_open(p)) << seed;
                break;
            }
            ASSERT_FALSE(tiles.free_and_open(p)) << seed << " " << to_string(p);
        }
        EXPECT_TRUE(reached) << seed;
        EXPECT_EQ(chunk_of_grid(start.grid), START_CHUNK) << seed;
    }
    EXPECT_EQ(find_start(12110).grid, (Vec2i{1, 1}));
}

TEST(FindStart, LakeAtTheOriginProvesTheDefaultStart) {
    int lakes = 0;
    for (int64_t seed = 0; seed < 120; ++seed) {
        if (!start_is_default_by_biomes(seed)) {
            continue;
        }
        ++lakes;
        const StartPlace start = find_start(seed);
        EXPECT_EQ(start.grid, DEFAULT_START) << seed;
        EXPECT_TRUE(start.open) << seed;
    }
    EXPECT_GT(lakes, 0);  // the table meets the case
}

TEST(ForEachInRing, VisitsRowsTopToBottomEachLeftToRight) {
    std::vector<Vec2i> ring;
    for_each_in_ring({5, -3}, 1, [&](Vec2i p) { ring.push_back(p); });
    const std::vector<Vec2i> expected{{4, -4}, {5, -4}, {6, -4}, {4, -3},
                                      {6, -3}, {4, -2}, {5, -2}, {6, -2}};
    EXPECT_EQ(ring, expected);
    std::vector<Vec2i> centre;
    for_each_in_ring({5, -3}, 0, [&](Vec2i p) { centre.push_back(p); });
    EXPECT_EQ(centre, (std::vector<Vec2i>{Vec2i{5, -3}}));
    for (const int64_t d : {2, 5, 21}) {
        std::set<std::pair<int64_t, int64_t>> seen;
        std::pair<int64_t, int64_t> last{INT64_MIN, INT64_MIN};
        for_each_in_ring({0, 0}, d, [&](Vec2i p) {
            EXPECT_EQ(std::max(std::abs(p.x), std::abs(p.y)), d);
            const std::pair<int64_t, int64_t> key{p.y, p.x};
            EXPECT_LT(last, key);  // (y, x) ascending
            last = key;
            seen.insert(key);
        });
        EXPECT_EQ(static_cast<int64_t>(seen.size()), 8 * d);
    }
}

TEST(ChunkOfGrid, FloorsTowardMinusInfinity) {
    const std::pair<int64_t, int64_t> cases[] = {{-33, -2}, {-32, -1}, {-1, -1},
                                                 {0, 0},    {31, 0},   {32, 1}};
    for (const auto& [grid, chunk] : cases) {
        EXPECT_EQ(chunk_of_grid({grid, -grid}).x, chunk) << grid;
    }
    EXPECT_EQ(chunk_of_grid({10, -33}), (Vec2i{0, -2}));
}

}  // namespace
}  // namespace larch
