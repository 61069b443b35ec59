// The finder's shortcuts against the world library's plain functions, over many seeds: the
// batched chunk biome test against get_chunk_biome, the early-stopping tile count against
// generate_chunk, and the seed tester against a loop over both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "find/search.hpp"
#include "noise/noise.hpp"
#include "world/chunk.hpp"
#include "world/start.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace larch::find {
namespace {

constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
constexpr int64_t MAX = std::numeric_limits<int64_t>::max();

// Runs of consecutive seeds: from 0, negative, across the 64-bit wrap, at both ends.
std::vector<int64_t> seed_runs(int64_t per_run) {
    // The six runs lie back to back, each per_run long, so run r starts at index r * per_run; the
    // SeedTester test below cuts the result up that way.
    std::vector<int64_t> seeds;
    // With per_run 50000, MAX - 25000 crosses the wrap halfway and MAX - 40000 crosses it after
    // 40001 seeds; with 20000 or fewer the latter stays below MAX. From 2^53 on, a double cannot
    // hold every integer, so a seed passed through one could change.
    for (const int64_t first : {int64_t{0}, int64_t{-5'000'000'000}, MAX - per_run / 2, MIN + 12345,
                                int64_t{1} << 53, MAX - 40000}) {
        for (int64_t i = 0; i < per_run; ++i) {
            // Signed overflow is undefined in C++, so a plain first + i would not do for the runs
            // that pass MAX.
            seeds.push_back(add_wrapping(first, i));
        }
    }
    return seeds;
}

// NOISE_SAMPLE_BOUND from the geometry of the noise's cells: F(p), the sum over the three
// vertices of a cell's triangle of (1/2 - |d|^2)^4 |g| |d|, bounds |noise_2d| at p whatever
// the gradients. F is evaluated on a grid over the skewed cell; between grid points it changes
// by at most its slope bound (3 vertices, each term's derivative at most 1/8 * 1/2 |g|) times
// the distance to the nearest grid point.
TEST(NoiseSampleBound, HoldsOverEveryPointOfACell) {
    // About -0.2113. A point (xi, yi) of the skewed unit cell moves by (xi + yi) * unskew on both
    // axes to reach the plane: the corner (1, 1) lands at 1 - 0.4226 = 0.5774 on each.
    const double unskew = (std::sqrt(3.0) - 3.0) / 6.0;
    const double gradient = 1.0 / 0.01001634121365712;
    constexpr int STEPS = 2000;
    double largest = 0.0;
    for (int a = 0; a <= STEPS; ++a) {
        for (int b = 0; b <= STEPS; ++b) {
            const double xi = static_cast<double>(a) / STEPS;
            const double yi = static_cast<double>(b) / STEPS;
            const double t = (xi + yi) * unskew;
            const double dx = xi + t;
            const double dy = yi + t;
            const double side[2][2] = {{dx - 1.0 - unskew, dy + unskew},
                                       {dx + unskew, dy - 1.0 - unskew}};
            const double vertices[3][2] = {{dx, dy},
                                           {dx - 1.0 - 2.0 * unskew, dy - 1.0 - 2.0 * unskew},
                                           {side[dy > dx][0], side[dy > dx][1]}};
            double f = 0.0;
            for (const auto& d : vertices) {
                const double r2 = d[0] * d[0] + d[1] * d[1];
                const double reach = 0.5 - r2;
                // A vertex farther away than sqrt(1/2) adds nothing. The sign of reach has to be
                // tested first, because the fourth power is even and would turn a negative reach
                // into a positive share.
                f += reach > 0.0 ? reach * reach * reach * reach * gradient * std::sqrt(r2) : 0.0;
            }
            largest = std::max(largest, f);
        }
    }
    // The slope of (1/2 - r^2)^4 r is steepest at r = 0, where it is 1/16, hence 0.0625. With |g|
    // about 99.84, three such terms give a bound of about 18.72.
    const double slope = 3.0 * 0.0625 * gradient;
    // Half the diagonal of a grid square, about 0.00035. Unskewing keeps lengths across the cell's
    // (1, 1) diagonal and shrinks those along it to about 0.577, so the skewed distance is never
    // less than the one in the plane. The margin slope * spacing comes to about 0.0066.
    const double spacing = std::sqrt(2.0) / 2.0 / STEPS;  // to the nearest grid point, skewed
    EXPECT_LT(largest + slope * spacing, NOISE_SAMPLE_BOUND);
    // And the samples themselves.
    for (int64_t k = 0; k < 200000; ++k) {
        // The samples form 977 columns, x from -5 to about 8.37, and 205 rows, y from -3 to about
        // 2.94. k * 7919 gives each sample its own seed, so the gradients vary along with the
        // position.
        const double x = static_cast<double>(k % 977) * 0.0137 - 5.0;
        const double y = static_cast<double>(k / 977) * 0.0291 - 3.0;
        ASSERT_LE(std::fabs(noise_2d(k * 7919, x, y)), NOISE_SAMPLE_BOUND);
    }
}

TEST(ChunkBiomeIs, AgreesWithGetChunkBiomeForEveryBiomeSeedAndChunk) {
    const std::vector<int64_t> seeds = seed_runs(50000);
    const std::vector<Vec2i> chunks = {START_CHUNK, {1, -1},  {-2, 2},  {123456, -98765},
                                       {MAX, MIN},  {MIN, 7}, {-1, MAX}};
    for (const Vec2i chunk : chunks) {
        // Every seed's biome the plain way, then each biome's batched answer (a block size that
        // is not a multiple of the internal one).
        std::vector<int32_t> plain(seeds.size());
        for (size_t k = 0; k < seeds.size(); ++k) {
            plain[k] = get_chunk_biome(chunk, seeds[k]).id;
        }
        for (const Biome& biome : biome_list) {
            // Filled with 7, which is neither valid answer, so an entry the batch leaves unwritten
            // fails the comparison below instead of passing as a no.
            std::vector<uint8_t> is(seeds.size(), 7);
            int64_t yes = 0;
            for (size_t first = 0; first < seeds.size(); first += 1000) {
                const size_t n = std::min<size_t>(1000, seeds.size() - first);
                chunk_biome_is(chunk, biome, std::span(seeds).subspan(first, n),
                               std::span(is).subspan(first, n));
            }
            for (size_t k = 0; k < seeds.size(); ++k) {
                ASSERT_EQ(is[k], plain[k] == biome.id ? 1 : 0)
                    << biome.name << " chunk " << chunk.x << "," << chunk.y << " seed " << seeds[k];
                yes += is[k];
            }
            // Without this, a biome that none of the seeds gives would pass on zeros alone; each
            // must turn up in each chunk.
            EXPECT_GT(yes, 0) << biome.name;
        }
    }
}

TEST(CountChunkTiles, AgreesWithGenerateChunkAndStopsOnlyPastEnough) {
    std::vector<std::pair<int64_t, Vec2i>> places;
    for (const int64_t seed : {int64_t{0}, int64_t{1}, int64_t{3}, int64_t{4}, int64_t{-1},
                               int64_t{GAME_SEED}, MIN, MAX, MAX - 20000, int64_t{987654321}}) {
        for (const Vec2i chunk :
             {START_CHUNK, Vec2i{1, 0}, Vec2i{-1, -1}, Vec2i{5, -3}, Vec2i{MAX, MIN}}) {
            places.emplace_back(seed, chunk);
        }
    }
    for (int64_t seed = 100; seed < 160; ++seed) {
        // 3 and 5 share no factor, so the 60 seeds go four times through the 15 chunks with x in
        // -1..1 and y in -2..2. Seed 100, for one, gives chunk (0, -2).
        places.emplace_back(seed, Vec2i{seed % 3 - 1, seed % 5 - 2});
    }
    for (const auto& place : places) {
        const int64_t seed = place.first;
        const Vec2i position = place.second;
        const Chunk chunk = generate_chunk(position, seed);
        for (const TileKindName& kind : tile_kind_names) {
            const auto counted = [k = kind.kind](const Tile& t) { return is_tile_kind(k, t); };
            int64_t expected = 0;
            for (const auto& column : chunk.tiles) {
                for (const Tile& t : column) {
                    expected += counted(t);
                }
            }
            // The predicates are spelled out here, while expected is counted through is_tile_kind,
            // so a kind whose two definitions drift apart fails. TREE looks at interaction alone
            // and WATER at type alone; the other five compare the whole tile.
            const auto count = [&](int64_t enough) {
                switch (kind.kind) {
                    case TileKind::TREE:
                        return count_chunk_tiles(
                            position, seed, [](const Tile& t) { return t.interaction == TREE; },
                            enough);
                    case TileKind::WATER:
                        return count_chunk_tiles(
                            position, seed, [](const Tile& t) { return t.type == WATER; }, enough);
                    case TileKind::CACTUS:
                        return count_chunk_tiles(
                            position, seed, [](const Tile& t) { return t == cactus_tile; }, enough);
                    case TileKind::GRASS:
                        return count_chunk_tiles(
                            position, seed, [](const Tile& t) { return t == grass_tile; }, enough);
                    case TileKind::DOUBLE_TREE:
                        return count_chunk_tiles(
                            position, seed, [](const Tile& t) { return t == double_tree_tile; },
                            enough);
                    case TileKind::SHALLOW_WATER:
                        return count_chunk_tiles(
                            position, seed, [](const Tile& t) { return t == shallow_water_tile; },
                            enough);
                    case TileKind::DEAD_BUSH:
                        return count_chunk_tiles(
                            position, seed, [](const Tile& t) { return t == dead_bush_tile; },
                            enough);
                }
                // Reached only by a kind without a case above. As expected is never negative, the
                // first assertion then fails and names the kind.
                return int64_t{-1};
            };
            // The whole count, then stopping at fewer: at least `enough`, never past the
            // chunk's own count.
            ASSERT_EQ(count(MAX), expected) << kind.name << " seed " << seed;
            // The last two values lie on either side of the limit: at expected the count may stop
            // only once it has the last match, at expected + 1 it must run to the end. In a chunk
            // with no match the third value is 0, and only an answer of 0 passes.
            for (const int64_t enough : {int64_t{1}, int64_t{5}, expected, expected + 1}) {
                const int64_t got = count(enough);
                if (expected >= enough) {
                    EXPECT_GE(got, enough) << kind.name << " seed " << seed;
                    EXPECT_LE(got, expected);
                } else {
                    EXPECT_EQ(got, expected);
                }
            }
        }
    }
}

// The tile count skips the samples of tiles whose biome decides them; that rests on
// tiles_of_type listing every tile choose_tile gives, checked here on both sides of every
// threshold.
TEST(TilesOfType, ListsEveryTileChooseTileGivesAndNoOther) {
    std::vector<float> values;
    for (const float edge : {-1.0f, 0.0f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.85f, 1.0f}) {
        // -2 and 2 lie outside every edge, so nextafter gives the closest float below and above
        // it, which tells < from <= at that edge. With the 21 tenths added below there are 48
        // values, or 110592 triples for each biome type.
        values.push_back(std::nextafter(edge, -2.0f));
        values.push_back(edge);
        values.push_back(std::nextafter(edge, 2.0f));
    }
    for (int i = -10; i <= 10; ++i) {
        values.push_back(static_cast<float>(i) / 10.0f);
    }
    for (const BiomeType type : {GRASSLANDS, FOREST, LAKE, DESERT}) {
        const std::span<const Tile* const> listed = tiles_of_type(type);
        std::vector<bool> seen(listed.size(), false);
        for (const float cover : values) {
            for (const float medium : values) {
                for (const float hash : values) {
                    const Tile& tile = choose_tile(type, cover, medium, hash);
                    const auto found = std::find_if(listed.begin(), listed.end(),
                                                    [&](const Tile* t) { return *t == tile; });
                    // This has to end the test: with found at the end of the list, the next line
                    // would index one past seen.
                    ASSERT_NE(found, listed.end()) << to_string(type);
                    seen[static_cast<size_t>(found - listed.begin())] = true;
                }
            }
        }
        // The other half of the check: each listed tile was given at least once. find_if stops at
        // the first equal entry, so a tile listed twice would leave its second entry unseen and
        // fail here.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true),
                  static_cast<std::ptrdiff_t>(listed.size()))
            << to_string(type);
    }
}

// Whether the plain functions say the seed meets the conditions: chunk biomes from
// get_chunk_biome, the start from find_start, tiles from generate_chunk.
bool plain_matches(const Conditions& c, int64_t seed) {
    // The open and trees conditions are not read in this function, so a case for the test below
    // must not set them.
    const auto biome = [&](Vec2i chunk) { return get_chunk_biome(chunk, seed).id; };
    // Visits the square of (2r + 1)^2 chunks centred on START_CHUNK, not on the chunk where
    // find_start puts the seed's start. Radius 0 is that one chunk, radius 3 is 49.
    const auto within = [&](int64_t r, auto&& visit) {
        for (int64_t x = -r; x <= r; ++x) {
            for (int64_t y = -r; y <= r; ++y) {
                visit(Vec2i{START_CHUNK.x + x, START_CHUNK.y + y});
            }
        }
    };
    if (c.start_biome && biome(START_CHUNK) != *c.start_biome) {
        return false;
    }
    for (const NearCondition& n : c.near_biomes) {
        bool any = false;
        within(n.radius, [&](Vec2i chunk) { any = any || biome(chunk) == n.biome_id; });
        if (!any) {
            return false;
        }
    }
    for (const NearCondition& n : c.not_near) {
        bool any = false;
        within(n.radius, [&](Vec2i chunk) { any = any || biome(chunk) == n.biome_id; });
        if (any) {
            return false;
        }
    }
    for (const BiomeAtCondition& b : c.biome_at) {
        if (biome(b.chunk) != b.biome_id) {
            return false;
        }
    }
    for (const ChunkCountCondition& k : c.chunks) {
        int64_t count = 0;
        within(k.radius, [&](Vec2i chunk) { count += biome(chunk) == k.biome_id; });
        if (count < k.count) {
            return false;
        }
    }
    if (c.start_at || c.start_moved) {
        const Vec2i start = find_start(seed).grid;
        if ((c.start_at && start != *c.start_at) || (c.start_moved && start == DEFAULT_START)) {
            return false;
        }
    }
    for (const TilesCondition& t : c.tiles) {
        int64_t count = 0;
        // The tiles of the whole square are pooled before the comparison, so {TREE, 1500, 1} asks
        // for 1500 trees over nine chunks together, not in any one of them.
        within(t.radius, [&](Vec2i chunk) {
            for (const auto& column : generate_chunk(chunk, seed).tiles) {
                for (const Tile& tile : column) {
                    count += is_tile_kind(t.kind, tile);
                }
            }
        });
        if (count < t.count) {
            return false;
        }
    }
    return true;
}

TEST(SeedTester, EveryKindOfConditionAgreesWithThePlainFunctionsOverManySeeds) {
    struct Case {
        Conditions conditions;
        int64_t per_run;   // seeds in each run of seed_runs
        bool both = true;  // the seeds hold some that meet it and some that do not
    };
    // per_run shrinks as the plain answer gets dearer. A cactus count at radius 3 generates 49
    // chunks a seed, so 20 a run already means 6 * 20 * 49 = 5880 chunks, while a start biome is
    // one lookup a seed and can afford 20000.
    const std::vector<Case> cases = {
        {{.start_biome = lake_biome.id}, 20000},
        {{.start_biome = desert_biome.id}, 20000},
        {{.near_biomes = {{desert_biome.id, 2}}}, 4000},
        {{.near_biomes = {{lake_biome.id, 1}, {forest_biome.id, 1}}}, 4000},
        {{.tiles = {{TileKind::TREE, 5, 1}}}, 150, false},
        {{.tiles = {{TileKind::TREE, 1500, 1}}}, 60},
        {{.tiles = {{TileKind::CACTUS, 20, 1}}}, 60},
        {{.tiles = {{TileKind::WATER, 700, 1}}}, 60},
        {{.tiles = {{TileKind::CACTUS, 40, 3}}}, 20},
        {{.not_near = {{lake_biome.id, 1}}}, 4000},
        {{.biome_at = {{{3, -2}, forest_biome.id}, {{MAX, MIN}, grasslands_biome.id}}}, 20000},
        {{.chunks = {{forest_biome.id, 4, 1}}}, 4000},
        {{.chunks = {{desert_biome.id, 10, 3}}}, 2000},
        {{.start_moved = true}, 150},
        {{.start_at = Vec2i{10, 11}}, 150},
        {{.start_biome = grasslands_biome.id,
          .not_near = {{desert_biome.id, 2}},
          .chunks = {{lake_biome.id, 2, 1}},
          .tiles = {{TileKind::GRASS, 100, 0}}},
         2000},
    };
    for (const Case& c : cases) {
        SeedTester tester(c.conditions);
        const std::vector<int64_t> seeds = seed_runs(c.per_run);
        std::vector<int64_t> found;
        std::vector<int64_t> expected;
        for (size_t run = 0; run < seeds.size(); run += static_cast<size_t>(c.per_run)) {
            // The tester gets only the first seed and the length, so it has to wrap past MAX by
            // itself. found is not cleared between runs: test must append, in range order, for the
            // comparison with expected to hold.
            tester.test(seeds[run], static_cast<size_t>(c.per_run), found);
            for (size_t k = run; k < run + static_cast<size_t>(c.per_run); ++k) {
                if (plain_matches(c.conditions, seeds[k])) {
                    expected.push_back(seeds[k]);
                }
            }
        }
        EXPECT_EQ(found, expected) << tester.condition_texts()[0];
        // Two empty lists would agree without proving anything.
        EXPECT_GT(expected.size(), 0u);
        if (c.both) {
            EXPECT_LT(expected.size(), seeds.size());
        }
    }
}

}  // namespace
}  // namespace larch::find
