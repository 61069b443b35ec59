/*
 * Pins terrain generation from the bottom up: the position hash, the biome table, the biome chosen
 * from noise, the tile chosen within a biome, and finally whole chunks. Worked values are compared
 * bit for bit, since a tiny rounding change can push a value across a threshold and alter the
 * world a seed gives. Chunk tests then compare generate_chunk with a plain tile-by-tile
 * composition of get_biome_type, hash_noise and generate_tile. That composition is only as good as
 * its parts, which the worked rows pin separately.
 */
#include "world/terrain.hpp"
#include "world/chunk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "noise/exact_float.hpp"
#include "noise/noise.hpp"

namespace larch {
namespace {

// The worked numbers below belong to this seed, except where a row names another, so changing it
// invalidates them.
constexpr int64_t SEED = 10172020;

// Comparing bit patterns tells -0.0 from 0.0, which == treats as equal, and allows no rounding
// tolerance.
uint32_t bits(float f) {
    return bit_cast<uint32_t>(f);
}

// Both arguments appear again in the failure message, so they should have no side effects. The
// macro ends in an open stream expression so that callers can append their own context with <<.
#define EXPECT_SAME_FLOAT(actual, expected) \
    EXPECT_EQ(bits(actual), bits(expected)) << (actual) << " vs " << (expected)

// Turns a tile into text so that a failed comparison reads as names. Matching is by value, not
// address, so copies returned by the generator are recognised. The result points to a string
// literal and stays valid after the call.
const char* tile_name(const Tile& t) {
    const std::pair<const Tile*, const char*> catalogue[] = {
        {&nothing_tile, "nothing_tile"}, {&grass_tile, "grass_tile"},
        {&tree_tile, "tree_tile"},       {&double_tree_tile, "double_tree_tile"},
        {&water_tile, "water_tile"},     {&shallow_water_tile, "shallow_water_tile"},
        {&cactus_tile, "cactus_tile"},   {&dead_bush_tile, "dead_bush_tile"},
    };
    for (const auto& [tile, name] : catalogue) {
        if (*tile == t) {
            return name;
        }
    }
    // The tests expect catalogue names, so an unknown tile shows up as a mismatch instead of
    // passing.
    return "not a catalogue tile";
}

TEST(HashNoise, WorkedValuesMatchToTheBit) {
    struct Case {
        int64_t x, y, seed;
        // The hash is a 16-bit integer k divided by 65535: k = 35681 gives about 0.5444571, k = 0
        // gives 0 and k = 65535 gives exactly 1. The range therefore includes both ends.
        int k;
        float expected;
    };
    // clang-format off
    const Case cases[] = {
        {5,   7,    SEED, 35681, 0.544457138f},
        {1,   1,    SEED, 62810, 0.958419144f},
        {-3,  4,    SEED, 32705, 0.499046326f},
        {100, -100, SEED, 56920, 0.868543506f},
        {1,   1,    1,    56987, 0.869565904f},
        {0,   9,    SEED, 0,     0.0f},
        {349, 181,  SEED, 65535, 1.0f},
    };
    // clang-format on
    for (const Case& c : cases) {
        const float h = hash_noise(c.x, c.y, c.seed);
        EXPECT_SAME_FLOAT(h, c.expected) << c.x << " " << c.y << " " << c.seed;
        // Recomputing from k shows that the result is a single float division, not merely a number
        // near the printed decimal.
        EXPECT_SAME_FLOAT(h, static_cast<float>(c.k) / 65535.0f);
    }
}

// These properties fit a hash that depends on the product of x, y and the seed: a zero factor
// gives 0, and swapping x with y or negating both changes nothing. Consequently tiles with x = 0
// or y = 0 have hash 0 under every seed tried here, which matters for cacti and chunk borders
// below.
TEST(HashNoise, IsZeroOnTheAxesAndSymmetric) {
    // clang-format off
    const int64_t seeds[] = {SEED, 1, -1, std::numeric_limits<int64_t>::min(),
                             std::numeric_limits<int64_t>::max(), 0x123456789ABCDEFLL};
    // clang-format on
    for (const int64_t s : seeds) {
        for (int64_t v = -40; v <= 40; v += 7) {
            EXPECT_EQ(bits(hash_noise(0, v, s)), 0u);
            EXPECT_EQ(bits(hash_noise(v, 0, s)), 0u);
            // A zero seed flattens the hash to 0 away from the axes too.
            EXPECT_EQ(bits(hash_noise(v, v + 3, 0)), 0u);
            for (int64_t w = -33; w <= 33; w += 11) {
                const float h = hash_noise(v, w, s);
                EXPECT_EQ(bits(h), bits(hash_noise(w, v, s)));
                EXPECT_EQ(bits(h), bits(hash_noise(-v, -w, s)));
                EXPECT_GE(h, 0.0f);
                EXPECT_LE(h, 1.0f);
            }
        }
    }
    // Only the low 32 bits of each argument count.
    EXPECT_EQ(bits(hash_noise(5 + (int64_t{1} << 32), 7, SEED)), bits(hash_noise(5, 7, SEED)));
}

TEST(Biomes, GlobalsHoldTheirFieldsAndIdsDifferFromTypes) {
    struct Row {
        const Biome* biome;
        int32_t id;
        const char* name;
        BiomeType type;
        int64_t type_value;
        Color color;
    };
    // Ids and type values agree for Grasslands and Forest but cross for the others: Desert is id 2
    // with type 3, Lake is id 3 with type 2. Casting an id to a BiomeType would swap those two.
    const Row rows[] = {
        {&grasslands_biome, 0, "Grasslands", GRASSLANDS, 0, {50, 120, 25, 255}},
        {&forest_biome, 1, "Forest", FOREST, 1, {30, 80, 20, 255}},
        {&desert_biome, 2, "Desert", DESERT, 3, {200, 180, 100, 255}},
        {&lake_biome, 3, "Lake", LAKE, 2, {0, 50, 150, 255}},
    };
    // Fixes the enum at eight bytes, in line with the int64_t it is cast to below.
    static_assert(sizeof(BiomeType) == 8);
    EXPECT_EQ(biome_list.size(), 4u);
    for (const Row& r : rows) {
        EXPECT_EQ(r.biome->id, r.id);
        EXPECT_EQ(r.biome->name, r.name);
        EXPECT_EQ(r.biome->type, r.type);
        EXPECT_EQ(static_cast<int64_t>(r.biome->type), r.type_value);
        EXPECT_EQ(r.biome->color, r.color);
        const Biome found = get_biome_from_id(r.id);
        EXPECT_EQ(found.id, r.id);
        EXPECT_EQ(found.name, r.name);
        EXPECT_EQ(found.type, r.type);
        EXPECT_EQ(found.color, r.color);
    }
}

// The fallback has id 0 and type GRASSLANDS, just like the real Grasslands, so only its empty name
// and zero colour tell the two apart.
TEST(Biomes, UnknownIdGivesTheAllZeroRecord) {
    // Covers the first id past the end, the one just below zero and both int32_t limits, so a
    // check of one bound alone is not enough.
    for (const int32_t id : {4, -1, 5, 100, std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max()}) {
        const Biome b = get_biome_from_id(id);
        EXPECT_EQ(b.id, 0) << id;
        EXPECT_EQ(b.name, "") << id;
        EXPECT_EQ(b.type, GRASSLANDS) << id;
        EXPECT_EQ(b.color, (Color{0, 0, 0, 0})) << id;
    }
}

// The registry is complete at compile time: no entry point has to build it first.
TEST(Biomes, RegistryIsConstantData) {
    static_assert(biome_list.size() == 4);
    static_assert(find_biome(2)->name == "Desert");
    static_assert(find_biome(3)->type == LAKE);
    // find_biome reports an unknown id as a null pointer, whereas get_biome_from_id returns a zero
    // record by value.
    static_assert(find_biome(4) == nullptr && find_biome(-1) == nullptr);
    EXPECT_EQ(get_biome_from_id(2).name, "Desert");
}

TEST(Biomes, TypesPrintByName) {
    EXPECT_EQ(to_string(GRASSLANDS), "GRASSLANDS");
    EXPECT_EQ(to_string(FOREST), "FOREST");
    EXPECT_EQ(to_string(LAKE), "LAKE");
    EXPECT_EQ(to_string(DESERT), "DESERT");
    // A value outside the enum still prints, with its number and sign kept.
    EXPECT_EQ(to_string(static_cast<BiomeType>(4)), "%!(BAD ENUM VALUE=4)");
    EXPECT_EQ(to_string(static_cast<BiomeType>(-1)), "%!(BAD ENUM VALUE=-1)");
}

// Repeats the biome computation step by step so that a mismatch points to the first stage that
// drifted. For (16, 16), a = -0.0538 leads to e = -0.3492 and b = -0.1086, hence h = 0.4457, m =
// 0.7524 and t = 0.6218. That is not low enough for Lake nor dry enough for Desert, and m above
// 0.5 makes it Forest, id 1.
TEST(GetBiomeType, WorkedRowsMatchEveryIntermediate) {
    struct Row {
        Vec2i pos;
        float a, e, r, s, u, d, h, m, t;
        int32_t id;
    };
    // Each position is local (16, 16) of its chunk, the point that decides the chunk's biome: -560
    // = -18 * 32 + 16 and -368 = -12 * 32 + 16. The chunk tests below reuse these chunks.
    const Row rows[] = {
        {{16, 16},
         -0.053810332f,
         -0.349192917f,
         0.630948007f,
         0.504884183f,
         0.243536875f,
         -0.0534947887f,
         0.44567728f,
         0.752442122f,
         0.621768415f,
         1},
        {{-16, -16},
         0.0538104698f,
         -0.235057533f,
         -0.63094759f,
         -0.504883826f,
         -0.243536726f,
         0.0534947887f,
         0.349835098f,
         0.247558087f,
         0.378231645f,
         0},
        {{-560, -368},
         -0.0529210083f,
         -0.348275125f,
         -0.476447225f,
         -0.638976455f,
         0.550514758f,
         0.0445463471f,
         0.328909814f,
         0.180511773f,
         0.775257349f,
         2},
        {{-624, -624},
         -0.241987795f,
         -0.533341408f,
         -0.795045614f,
         0.753754735f,
         0.189870656f,
         -0.00348162651f,
         0.192332864f,
         0.876877367f,
         0.594935298f,
         3},
        {{-624, 112},
         -0.544770122f,
         -0.782814324f,
         0.366568953f,
         -0.285330921f,
         0.451678395f,
         0.0699187741f,
         0.315959752f,
         0.357334554f,
         0.725839198f,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(to_string(row.pos));
        // Coordinates are scaled as doubles. Multiplying in float would round the noise input
        // differently and could change the last bits.
        const double x = static_cast<double>(row.pos.x), y = static_cast<double>(row.pos.y);
        const float a = noise_2d(SEED, x * 0.001, y * 0.001);
        const float c = a * 0.5f + 0.5f;
        const float p = powf(c, 1.5f);
        // Maps c, which lies between 0 and 1 for noise between -1 and 1, through a power curve and
        // back to the range -1 to 1.
        const float e = (p + p) - 1.0f;
        const float r = noise_2d(SEED + 10000, x * 0.005, y * 0.005);
        const float s = noise_2d(SEED + 20000, x * 0.005, y * 0.005);
        const float u = noise_2d(SEED + 30000, x * 0.005, y * 0.005);
        const float d = noise_2d(SEED, x * 0.02, y * 0.02) * 0.1f;
        // The grouping is part of the expected result: float addition is not associative, so
        // another order may differ in the last bit.
        const float b = ((0.7f * e) + (0.3f * r)) + d;
        EXPECT_SAME_FLOAT(a, row.a);
        EXPECT_SAME_FLOAT(e, row.e);
        EXPECT_SAME_FLOAT(r, row.r);
        EXPECT_SAME_FLOAT(s, row.s);
        EXPECT_SAME_FLOAT(u, row.u);
        EXPECT_SAME_FLOAT(d, row.d);
        EXPECT_SAME_FLOAT(0.5f * b + 0.5f, row.h);
        EXPECT_SAME_FLOAT(0.5f * s + 0.5f, row.m);
        EXPECT_SAME_FLOAT(0.5f * u + 0.5f, row.t);
        if (row.pos == Vec2i{16, 16}) {
            EXPECT_SAME_FLOAT(c, 0.473094821f);
            EXPECT_SAME_FLOAT(p, 0.325403541f);
            EXPECT_SAME_FLOAT(b, -0.108645417f);
        }
        // Only here does the function under test run; the lines above pin the noise and the
        // formula it has to agree with.
        const Biome biome = get_biome_type(row.pos, SEED);
        EXPECT_EQ(biome.id, row.id);
        EXPECT_EQ(biome.name, get_biome_from_id(row.id).name);
        EXPECT_EQ(biome.type, get_biome_from_id(row.id).type);
    }
}

// The cases fit one chain: H below 0.3 is Lake, then T above 0.6 with M below 0.3 is Desert, then
// M above 0.5 is Forest, and the rest is Grasslands. Desert and Forest cannot overlap in M, so the
// order matters only for Lake, which has to be tested first.
TEST(ChooseBiome, ThresholdsAreStrictAndTestedInOrder) {
    // The neighbouring floats are the closest possible inputs on either side of a threshold, so
    // swapping < for <= changes a result.
    const float above_03 = std::nextafter(0.3f, 1.0f), below_03 = std::nextafter(0.3f, 0.0f);
    const float above_05 = std::nextafter(0.5f, 1.0f), above_06 = std::nextafter(0.6f, 1.0f);
    struct Case {
        float h, m, t;
        const Biome* expected;
    };
    const Case cases[] = {
        {below_03, 0.9f, 0.9f, &lake_biome},        // lake whatever M and T are
        {below_03, 0.1f, 0.9f, &lake_biome},        //
        {0.3f, 0.1f, above_06, &desert_biome},      // H exactly 0.3 is not lake
        {0.3f, 0.1f, 0.6f, &grasslands_biome},      // T exactly 0.6 is not desert
        {0.5f, below_03, above_06, &desert_biome},  //
        {0.5f, 0.3f, above_06, &grasslands_biome},  // M exactly 0.3 is not below it
        {0.5f, 0.4f, above_06, &grasslands_biome},  // T > 0.6, 0.3 <= M <= 0.5
        {0.5f, 0.5f, 0.9f, &grasslands_biome},      // M exactly 0.5 is not forest
        {0.5f, above_05, 0.9f, &forest_biome},      // T > 0.6 and M > 0.5
        {above_03, above_05, 0.1f, &forest_biome},  //
        {0.9f, 0.1f, 0.1f, &grasslands_biome},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_biome(c.h, c.m, c.t).id, c.expected->id)
            << c.h << " " << c.m << " " << c.t;
    }
}

TEST(ChooseTile, ThresholdsAreStrict) {
    // Gives the next float up. For 0.0 this is the smallest positive subnormal, which is already
    // enough for Forest to grow grass.
    const auto up = [](float v) { return std::nextafter(v, 2.0f); };
    struct Case {
        BiomeType type;
        float v, m, hash;
        const Tile* expected;
    };
    // Grasslands, Forest and Lake look only at v here. Desert first needs both m above 0.7 and
    // hash above 0.6 for a cactus; failing either, v above 0.85 gives a dead bush, otherwise
    // nothing.
    const Case cases[] = {
        {GRASSLANDS, 0.5f, 0.0f, 0.0f, &nothing_tile},
        {GRASSLANDS, up(0.5f), 0.0f, 0.0f, &grass_tile},
        {GRASSLANDS, 0.7f, 0.0f, 0.0f, &grass_tile},
        {GRASSLANDS, up(0.7f), 0.0f, 0.0f, &tree_tile},
        {FOREST, 0.0f, 0.0f, 0.0f, &nothing_tile},
        {FOREST, -0.0f, 0.0f, 0.0f, &nothing_tile},
        {FOREST, up(0.0f), 0.0f, 0.0f, &grass_tile},
        {FOREST, 0.4f, 0.0f, 0.0f, &grass_tile},
        {FOREST, up(0.4f), 0.0f, 0.0f, &tree_tile},
        {FOREST, 0.8f, 0.0f, 0.0f, &tree_tile},
        {FOREST, up(0.8f), 0.0f, 0.0f, &double_tree_tile},
        {LAKE, -1.0f, 0.0f, 0.0f, &water_tile},
        {LAKE, 0.7f, 0.0f, 0.0f, &water_tile},
        {LAKE, up(0.7f), 0.0f, 0.0f, &shallow_water_tile},
        {DESERT, 0.85f, 0.0f, 0.0f, &nothing_tile},
        {DESERT, up(0.85f), 0.0f, 0.0f, &dead_bush_tile},
        {DESERT, 0.0f, up(0.7f), up(0.6f), &cactus_tile},
        {DESERT, 0.99f, up(0.7f), up(0.6f), &cactus_tile},  // the cactus wins over the bush
        {DESERT, 0.99f, 0.7f, 0.99f, &dead_bush_tile},      // m exactly 0.7 is no cactus
        {DESERT, 0.0f, 0.99f, 0.6f, &nothing_tile},         // hash exactly 0.6 is no cactus
        {DESERT, 0.99f, 0.99f, 0.0f, &dead_bush_tile},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(tile_name(choose_tile(c.type, c.v, c.m, c.hash)), tile_name(*c.expected))
            << to_string(c.type) << " " << c.v << " " << c.m << " " << c.hash;
    }
}

// Runs each position under all four biomes, whatever biome it really lies in. At (37, 2) the
// weighted noise is 0.5616 + 0.1806 + 0.0603 = 0.8024, enough for a double tree in Forest, a tree
// in Grasslands and shallow water in Lake. With m = 0.8010 and hash 0.9226, Desert gives a cactus.
TEST(GenerateTile, WorkedTilesUnderAllFourTypes) {
    struct Row {
        Vec2i pos;
        float na, nb, nc, v, h, m;
        const Tile* grasslands;
        const Tile* forest;
        const Tile* lake;
        const Tile* desert;
    };
    // Row (0, 10) has m = 0.8102, high enough for a cactus, but its hash is 0 because x is 0, so
    // Desert leaves it empty. Row (38, 3) likewise misses the cactus with hash 0.2591 and gets a
    // dead bush from v = 0.8773.
    const Row rows[] = {
        {{0, 0},
         0.0f,
         0.0f,
         0.0f,
         0.0f,
         0.0f,
         0.5f,
         &nothing_tile,
         &nothing_tile,
         &water_tile,
         &nothing_tile},
        {{0, 10},
         0.340256065f,
         0.620388985f,
         0.192833543f,
         0.409553707f,
         0.0f,
         0.810194492f,
         &nothing_tile,
         &tree_tile,
         &water_tile,
         &nothing_tile},
        {{1, 2},
         -0.0194671303f,
         0.476269066f,
         0.596946657f,
         0.19089511f,
         0.916838348f,
         0.738134503f,
         &nothing_tile,
         &grass_tile,
         &water_tile,
         &cactus_tile},
        {{33, 29},
         0.481861621f,
         0.815594077f,
         -0.190602422f,
         0.514734983f,
         0.201373309f,
         0.907797039f,
         &grass_tile,
         &tree_tile,
         &water_tile,
         &nothing_tile},
        {{36, 3},
         0.919466674f,
         0.396298349f,
         0.47048831f,
         0.717618346f,
         0.508613706f,
         0.698149204f,
         &tree_tile,
         &tree_tile,
         &shallow_water_tile,
         &nothing_tile},
        {{37, 2},
         0.935924768f,
         0.601927459f,
         0.60258019f,
         0.802391171f,
         0.922575712f,
         0.800963759f,
         &tree_tile,
         &double_tree_tile,
         &shallow_water_tile,
         &cactus_tile},
        {{38, 3},
         0.932035506f,
         0.790653408f,
         0.809226692f,
         0.877340019f,
         0.259098202f,
         0.895326734f,
         &tree_tile,
         &double_tree_tile,
         &shallow_water_tile,
         &dead_bush_tile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(to_string(row.pos));
        const double x = static_cast<double>(row.pos.x), y = static_cast<double>(row.pos.y);
        // The three layers use different seeds as well as different scales, so they do not simply
        // repeat one pattern at several sizes.
        const float na = noise_2d(SEED, x * 0.02, y * 0.02);
        const float nb = noise_2d(SEED + 5000, x * 0.05, y * 0.05);
        const float nc = noise_2d(SEED + 10000, x * 0.15, y * 0.15);
        // Lattice zeros may carry either sign; the worked value is a plain zero.
        EXPECT_EQ(na, row.na);
        EXPECT_EQ(nb, row.nb);
        EXPECT_EQ(nc, row.nc);
        // The bitwise checks skip the origin, where a negative zero would be equal in value yet
        // differ in its bits.
        if (row.pos != Vec2i{0, 0}) {
            EXPECT_SAME_FLOAT(na, row.na);
            EXPECT_SAME_FLOAT(nb, row.nb);
            EXPECT_SAME_FLOAT(nc, row.nc);
            // The weights 0.6, 0.3 and 0.1 are applied and summed in this order, because the
            // result is compared to the last bit.
            EXPECT_SAME_FLOAT(((na * 0.6f) + (nb * 0.3f)) + (nc * 0.1f), row.v);
            // The desert moisture value reuses the second layer, moved from the range -1 to 1 into
            // 0 to 1.
            EXPECT_SAME_FLOAT(0.5f * nb + 0.5f, row.m);
        }
        EXPECT_SAME_FLOAT(hash_noise(row.pos.x, row.pos.y, SEED), row.h);
        EXPECT_STREQ(tile_name(generate_tile(row.pos, SEED, grasslands_biome)),
                     tile_name(*row.grasslands));
        EXPECT_STREQ(tile_name(generate_tile(row.pos, SEED, forest_biome)), tile_name(*row.forest));
        EXPECT_STREQ(tile_name(generate_tile(row.pos, SEED, lake_biome)), tile_name(*row.lake));
        EXPECT_STREQ(tile_name(generate_tile(row.pos, SEED, desert_biome)), tile_name(*row.desert));
    }
}

TEST(GenerateTile, ReadsTheTypeNotTheId) {
    // A record with Desert's id but Lake's type follows the Lake rules, and the reverse.
    const Biome lake_by_type{2, "Desert", LAKE, {}};
    // At (1, 2) the worked row gives water for Lake and a cactus for Desert, so following the id
    // or the name instead of the type would swap the two answers.
    const Biome desert_by_type{3, "Lake", DESERT, {}};
    EXPECT_STREQ(tile_name(generate_tile({1, 2}, SEED, lake_by_type)), "water_tile");
    EXPECT_STREQ(tile_name(generate_tile({1, 2}, SEED, desert_by_type)), "cactus_tile");
}

TEST(GenerateTile, UnknownTypeGivesNothing) {
    for (const int64_t type : {4, -1, 100}) {
        const Biome odd{7, "Odd", static_cast<BiomeType>(type), {}};
        // At (37, 2) and (38, 3) each of the four known types places something, so an unknown type
        // that fell through to one of them would be noticed.
        for (const Vec2i pos : {Vec2i{37, 2}, Vec2i{38, 3}, Vec2i{1, 2}}) {
            EXPECT_EQ(generate_tile(pos, SEED, odd), nothing_tile);
        }
    }
}

TEST(GenerateTile, LakeIsAlwaysWater) {
    int shallow = 0;
    for (int64_t x = -300; x < 300; x += 3) {
        for (int64_t y = -300; y < 300; y += 7) {
            const Tile t = generate_tile({x, y}, SEED, lake_biome);
            ASSERT_TRUE(t == water_tile || t == shallow_water_tile) << x << " " << y;
            // Counting shallow tiles proves that the sample crosses the 0.7 threshold; without it
            // the test could pass on deep water alone.
            shallow += t == shallow_water_tile;
        }
    }
    EXPECT_GT(shallow, 0);
}

// Trees holds local positions of tree_tile only; double trees appear just in the counts.
struct ChunkCounts {
    std::map<std::string, int> tiles;
    std::vector<Vec2i> trees;
};

// A tile name enters the map only once it has been seen, so comparing whole maps also proves that
// no other kind occurs. Walking i outside and j inside leaves trees sorted by x, then y, the order
// the expected list uses.
ChunkCounts count(const Chunk& chunk) {
    ChunkCounts counts;
    for (int64_t i = 0; i < CHUNK_SIZE; ++i) {
        for (int64_t j = 0; j < CHUNK_SIZE; ++j) {
            const Tile& t = tile_at(chunk, i, j);
            ++counts.tiles[tile_name(t)];
            if (t == tree_tile) {
                counts.trees.push_back({i, j});
            }
        }
    }
    return counts;
}

// The chunk's biome comes from grid (16, 16), worked out above as Forest. The three counts add up
// to 711 + 304 + 9 = 1024, the whole chunk.
TEST(GenerateChunk, WorkedChunkAtOriginIsAllForest) {
    const Chunk chunk = generate_chunk({0, 0}, SEED);
    EXPECT_EQ(chunk.position, (Vec2i{0, 0}));
    EXPECT_EQ(chunk.biome_id, 1);
    const ChunkCounts counts = count(chunk);
    EXPECT_EQ(counts.tiles, (std::map<std::string, int>{
                                {"nothing_tile", 711}, {"grass_tile", 304}, {"tree_tile", 9}}));
    // clang-format off
    const std::vector<Vec2i> trees{{0, 10}, {0, 11}, {0, 15}, {0, 16}, {0, 17},
                                   {1, 15}, {1, 16}, {31, 29}, {31, 30}};
    // clang-format on
    EXPECT_EQ(counts.trees, trees);
    // Local (0, 0) is Grasslands by its own position but keeps the chunk's Forest: hash 0 is not
    // above the outermost ring's threshold 0.
    EXPECT_EQ(get_biome_type({0, 0}, SEED).id, grasslands_biome.id);
    // With x = 0 the hash is 0, and even the outermost ring demands more than 0, so this tile
    // takes the chunk's biome rather than its own.
    EXPECT_EQ(chunk.tiles[0][0], generate_tile({0, 0}, SEED, forest_biome));
}

TEST(GenerateChunk, WorkedChunkAtMinusOneTakesLakeInItsCorner) {
    const Chunk chunk = generate_chunk({-1, -1}, SEED);
    EXPECT_EQ(chunk.position, (Vec2i{-1, -1}));
    EXPECT_EQ(chunk.biome_id, 0);

    // Collects the tiles whose own position is Lake, before the border rule decides which of them
    // may use it.
    std::set<std::pair<int64_t, int64_t>> own_lake;
    for (int64_t i = 0; i < CHUNK_SIZE; ++i) {
        for (int64_t j = 0; j < CHUNK_SIZE; ++j) {
            if (get_biome_type({-32 + i, -32 + j}, SEED).type == LAKE) {
                own_lake.insert({i, j});
            }
        }
    }
    // Of these 25 tiles only 21 turn into water; the other 4 lose the hash test and stay with the
    // chunk's Grasslands.
    EXPECT_EQ(own_lake.size(), 25u);
    for (const auto& [i, j] : own_lake) {
        // A tile may use its own biome only within four tiles of an edge, so the Lake strip has to
        // lie in columns 0 to 3 to count in full.
        EXPECT_LE(i, 3);
    }

    const std::set<std::pair<int64_t, int64_t>> water{
        {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {1, 0},
        {1, 2}, {1, 3}, {1, 4}, {1, 6}, {1, 7}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}};
    std::set<std::pair<int64_t, int64_t>> found_water;
    for (int64_t i = 0; i < CHUNK_SIZE; ++i) {
        for (int64_t j = 0; j < CHUNK_SIZE; ++j) {
            if (tile_at(chunk, i, j) == water_tile) {
                found_water.insert({i, j});
            }
        }
    }
    EXPECT_EQ(found_water, water);
    // std::includes needs sorted ranges, which std::set provides. Water outside own_lake would
    // mean that a tile took a biome from neither its position nor its chunk.
    EXPECT_TRUE(std::includes(own_lake.begin(), own_lake.end(), water.begin(), water.end()));

    const ChunkCounts counts = count(chunk);
    EXPECT_EQ(
        counts.tiles,
        (std::map<std::string, int>{
            {"nothing_tile", 923}, {"grass_tile", 73}, {"tree_tile", 7}, {"water_tile", 21}}));
}

// generate_chunk spelled out with get_biome_type and generate_tile, tile by tile.
Chunk reference_chunk(Vec2i position, int64_t seed) {
    // Works in unsigned arithmetic so that huge chunk positions wrap instead of overflowing a
    // signed integer. Chunk -1 with local 16 gives -16, and chunk INT64_MAX with local 0 gives
    // -32.
    const auto grid = [](int64_t chunk, int64_t local) {
        return static_cast<int64_t>(static_cast<uint64_t>(chunk) * 32 +
                                    static_cast<uint64_t>(local));
    };
    Chunk chunk{};
    chunk.position = position;
    // A single tile, local (16, 16), decides the biome of the whole chunk.
    const Biome chunk_biome = get_biome_type({grid(position.x, 16), grid(position.y, 16)}, seed);
    chunk.biome_id = chunk_biome.id;
    for (int64_t i = 0; i < 32; ++i) {
        for (int64_t j = 0; j < 32; ++j) {
            const Vec2i g{grid(position.x, i), grid(position.y, j)};
            const Biome tile_biome = get_biome_type(g, seed);
            // Distance to the nearest edge, from 0 on the border to 15 in the middle.
            const int64_t d = std::min(std::min(i, 31 - i), std::min(j, 31 - j));
            // The chance to use the tile's own biome falls with distance, through thresholds 0,
            // 0.25, 0.5 and 0.75, which blends borders between chunks. Grid (37, 2) is local (5,
            // 2), so d = 2 and hash 0.9226 beats 0.5: own biome. Grid (33, 29) is local (1, 29),
            // so d = 1 and hash 0.2014 stays below 0.25: the chunk's biome.
            const bool own = d < 4 && hash_noise(g.x, g.y, seed) > static_cast<float>(d) / 4.0f;
            tile_at(chunk, i, j) = generate_tile(g, seed, own ? tile_biome : chunk_biome);
        }
    }
    return chunk;
}

// An optimised generate_chunk may share or reorder work, but has to give the same tiles as the
// plain composition above.
TEST(GenerateChunk, MatchesTheTileByTileComposition) {
    std::vector<std::pair<Vec2i, int64_t>> cases;
    // The 36 chunks around the origin cover each combination of signs, where flooring and mirrored
    // hash values matter.
    for (int64_t cx = -3; cx <= 2; ++cx) {
        for (int64_t cy = -3; cy <= 2; ++cy) {
            cases.push_back({{cx, cy}, SEED});
        }
    }
    // Around the worked biome rows, so that band tiles meet Desert, Lake and Forest.
    for (const Vec2i c : {Vec2i{-18, -12}, Vec2i{-17, -12}, Vec2i{-20, -20}, Vec2i{-19, -20},
                          Vec2i{-20, 3}, Vec2i{-19, 3}, Vec2i{-18, -11}}) {
        cases.push_back({c, SEED});
    }
    // The extreme seeds also exercise the offsets that the noise layers add to the seed.
    for (const int64_t seed :
         {int64_t{0}, int64_t{-1}, int64_t{987654321987}, std::numeric_limits<int64_t>::min(),
          std::numeric_limits<int64_t>::max()}) {
        for (const Vec2i c : {Vec2i{0, 0}, Vec2i{-1, 0}, Vec2i{5, -7}, Vec2i{-40, 40}}) {
            cases.push_back({c, seed});
        }
    }
    // Far chunks: lattice indices beyond 32 bits, and grid positions that wrap.
    const int64_t far = int64_t{1} << 40;
    // Chunk 2^58 starts at grid 2^63, which wraps to INT64_MIN. INT64_MAX * 32 wraps to -32 and
    // INT64_MIN * 32 to 0, so those chunks land on ordinary grid positions in x.
    for (const Vec2i c :
         {Vec2i{far, -far}, Vec2i{-far, 3}, Vec2i{int64_t{1} << 58, -(int64_t{1} << 58)},
          Vec2i{std::numeric_limits<int64_t>::max(), 0},
          Vec2i{std::numeric_limits<int64_t>::min(), -1}}) {
        cases.push_back({c, SEED});
    }

    std::set<int32_t> biomes_seen;
    for (const auto& [position, seed] : cases) {
        const Chunk expected = reference_chunk(position, seed);
        const Chunk actual = generate_chunk(position, seed);
        EXPECT_EQ(actual.position, expected.position);
        EXPECT_EQ(actual.biome_id, expected.biome_id) << to_string(position) << " " << seed;
        for (int64_t i = 0; i < 32; ++i) {
            for (int64_t j = 0; j < 32; ++j) {
                // Stops at the first differing tile, since a wrong chunk could otherwise report up
                // to 1024 failures.
                ASSERT_EQ(tile_at(actual, i, j), tile_at(expected, i, j))
                    << to_string(position) << " seed " << seed << " local " << i << ", " << j;
            }
        }
        biomes_seen.insert(actual.biome_id);
    }
    EXPECT_EQ(biomes_seen.size(), 4u);  // the cases reach every biome
}

TEST(GenerateChunkBiomes, EveryTileComesOutOfItsBiome) {
    // Chunk (-1, -1) is Grasslands with 21 band tiles of its own Lake; the others meet Desert,
    // Lake and Forest in their bands, or wrap their grid positions.
    const ChunkBiomeIds minus_one = generate_chunk_biomes({-1, -1}, SEED);
    // The corner has distance 0 and a positive hash, so it uses its own Lake although the chunk is
    // Grasslands.
    EXPECT_EQ(minus_one[0][0], lake_biome.id);
    EXPECT_EQ(minus_one[16][16], grasslands_biome.id);
    int lake_tiles = 0;
    // The outer index is x, so each inner array is one column of tiles along y.
    for (const auto& column : minus_one) {
        lake_tiles += static_cast<int>(std::count(column.begin(), column.end(), lake_biome.id));
    }
    // Agrees with the 21 water tiles counted in the same chunk above, this time from the ids and
    // not from the tiles.
    EXPECT_EQ(lake_tiles, 21);
    std::set<int32_t> seen;
    for (const Vec2i c :
         {Vec2i{-1, -1}, Vec2i{0, 0}, Vec2i{-18, -12}, Vec2i{-17, -12}, Vec2i{-20, -20},
          Vec2i{-19, -20}, Vec2i{-20, 3}, Vec2i{std::numeric_limits<int64_t>::max(), 0},
          Vec2i{std::numeric_limits<int64_t>::min(), -1}}) {
        const Chunk chunk = generate_chunk(c, SEED);
        const ChunkBiomeIds ids = generate_chunk_biomes(c, SEED);
        // Local (16, 16) is 15 tiles from the nearest edge, so the border rule never touches it
        // and its id is the chunk's own.
        EXPECT_EQ(ids[16][16], chunk.biome_id) << to_string(c);
        for (int64_t i = 0; i < 32; ++i) {
            for (int64_t j = 0; j < 32; ++j) {
                const Vec2i g{grid_coordinate(c.x, i), grid_coordinate(c.y, j)};
                const int32_t id = ids[static_cast<size_t>(i)][static_cast<size_t>(j)];
                // Regenerating each tile from its reported id ties the two functions together: an
                // id that differs from the biome generate_chunk used shows up wherever the two
                // biomes give different tiles.
                ASSERT_EQ(tile_at(chunk, i, j), generate_tile(g, SEED, get_biome_from_id(id)))
                    << to_string(c) << " local " << i << ", " << j;
                seen.insert(id);
                // Indices 4 to 27 are at least four tiles from each edge (31 - 27 = 4), so here
                // the chunk's biome applies without exception.
                if (i >= 4 && i <= 27 && j >= 4 && j <= 27) {
                    ASSERT_EQ(id, chunk.biome_id);
                }
            }
        }
    }
    // Grasslands, Forest, Desert and Lake all have to occur, or the checks above would say nothing
    // about the missing one.
    EXPECT_EQ(seen.size(), 4u);
}

// The biome can be had without generating the tiles, and must still agree with a fully generated
// chunk, including at chunk positions whose grid coordinates wrap.
TEST(GetChunkBiome, IsTheBiomeGenerateChunkGives) {
    std::set<int32_t> seen;
    for (const int64_t seed : {SEED, int64_t{0}, int64_t{-1}, int64_t{248}, int64_t{294},
                               std::numeric_limits<int64_t>::min()}) {
        for (const Vec2i c :
             {Vec2i{0, 0}, Vec2i{-1, -1}, Vec2i{-18, -12}, Vec2i{-20, -20}, Vec2i{-17, -12},
              Vec2i{-20, 3}, Vec2i{7, -3}, Vec2i{std::numeric_limits<int64_t>::max(), 0},
              Vec2i{std::numeric_limits<int64_t>::min(), -1}}) {
            const Biome biome = get_chunk_biome(c, seed);
            EXPECT_EQ(biome.id, generate_chunk(c, seed).biome_id) << to_string(c) << " " << seed;
            seen.insert(biome.id);
        }
    }
    EXPECT_EQ(seen.size(), 4u);  // the cases reach every biome
}

// Compares complete chunks, so the result may depend only on position and seed, not on earlier
// calls.
TEST(GenerateChunk, SameChunkTwiceIsIdentical) {
    for (const Vec2i pos : {Vec2i{0, 0}, Vec2i{-1, -1}, Vec2i{-18, -12}, Vec2i{7, -3}}) {
        EXPECT_EQ(generate_chunk(pos, SEED), generate_chunk(pos, SEED)) << to_string(pos);
    }
}

}  // namespace
}  // namespace larch
