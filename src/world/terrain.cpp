#include "world/terrain.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string_view>

#include "noise/exact_float.hpp"  // refuses a build that rounds floats wider
#include "noise/noise.hpp"
#include "world/chunk.hpp"
#include "world/text.hpp"

namespace larch {

namespace {

// Every noise sample terrain generation takes, named for what it decides.
enum Sample : size_t {
    CONTINENT,     // broad height: lakes lie where it is low
    RELIEF,        // regional height, added to the continent's
    MOISTURE,      // forest where it is wet, desert only where it is dry
    TEMPERATURE,   // desert only where it is hot
    COVER_COARSE,  // plant cover over tens of tiles; also the biome height's finest term
    COVER_MEDIUM,  // plant cover over a few tiles; also where cacti grow
    COVER_FINE,    // plant cover from tile to tile
    SAMPLE_COUNT,
};

struct SampleSource {
    int64_t seed_offset;  // added to the world seed, wrapping
    double frequency;     // noise units per tile
};

// The one table of seed offsets and frequencies, read by get_biome_type and generate_tile
// (one tile at a time) and by generate_chunk (in batches).
// clang-format off
constexpr std::array<SampleSource, SAMPLE_COUNT> SAMPLES = {{
    /* CONTINENT    */ {0, 0.001},
    /* RELIEF       */ {10000, 0.005},
    /* MOISTURE     */ {20000, 0.005},
    /* TEMPERATURE  */ {30000, 0.005},
    /* COVER_COARSE */ {0, 0.02},
    /* COVER_MEDIUM */ {5000, 0.05},
    /* COVER_FINE   */ {10000, 0.15},
}};
// clang-format on

int64_t sample_seed(Sample role, int64_t seed) {
    return add_wrapping(seed, SAMPLES[role].seed_offset);
}

// The sample of one role at a grid position.
float sample(Sample role, Vec2i pos, int64_t seed) {
    const double frequency = SAMPLES[role].frequency;
    return noise_2d(sample_seed(role, seed), static_cast<double>(pos.x) * frequency,
                    static_cast<double>(pos.y) * frequency);
}

// The biome's height in [0, 1] from its samples. The continent sample goes through a power
// curve that lowers it wherever it lies strictly between -1 and 1, which widens the ground under
// the lake test.
float height_from_samples(float continent, float relief, float cover_coarse) {
    const float continent_01 = continent * 0.5f + 0.5f;
    const float curved = std::pow(continent_01, 1.5f);  // float overload: the C library's powf
    const float continent_height = (curved + curved) - 1.0f;
    const float detail = cover_coarse * 0.1f;
    const float height = ((0.7f * continent_height) + (0.3f * relief)) + detail;
    return 0.5f * height + 0.5f;
}

// Moisture and temperature in [0, 1] from their samples.
float climate_from_sample(float value) {
    return 0.5f * value + 0.5f;
}

// The biome from its samples.
const Biome& biome_from_samples(float continent, float relief, float moisture, float temperature,
                                float cover_coarse) {
    return choose_biome(height_from_samples(continent, relief, cover_coarse),
                        climate_from_sample(moisture), climate_from_sample(temperature));
}

const Tile& tile_from_samples(BiomeType type, float cover_coarse, float cover_medium,
                              float cover_fine, float hash) {
    const float cover = ((cover_coarse * 0.6f) + (cover_medium * 0.3f)) + (cover_fine * 0.1f);
    return choose_tile(type, cover, 0.5f * cover_medium + 0.5f, hash);
}

// Tiles per chunk, indexed i * 32 + j for local (i, j).
constexpr size_t SIDE = CHUNK_SIZE;  // the chunk side as an index type, 32-bit on some targets
constexpr size_t TILE_COUNT = SIDE * SIDE;
// Width of the band along the chunk's edges whose tiles may take their own biome.
constexpr int64_t BAND_WIDTH = 4;

struct BandTile {
    uint16_t index;  // i * 32 + j
    uint8_t ring;    // edge distance, 0..3
};

// The 448 tiles within BAND_WIDTH of an edge, in generation order.
constexpr auto BAND_TILES = [] {
    std::array<BandTile, 448> band{};
    size_t n = 0;
    for (int64_t i = 0; i < CHUNK_SIZE; ++i) {
        for (int64_t j = 0; j < CHUNK_SIZE; ++j) {
            const int64_t d =
                std::min(std::min(i, CHUNK_SIZE - 1 - i), std::min(j, CHUNK_SIZE - 1 - j));
            if (d < BAND_WIDTH) {
                band[n++] = {static_cast<uint16_t>(i * CHUNK_SIZE + j), static_cast<uint8_t>(d)};
            }
        }
    }
    return band;
}();

// Whether a band tile at edge distance `ring` takes its own biome: its hash is above d / 4.
bool takes_own_biome(int64_t ring, float hash) {
    return hash > static_cast<float>(ring) / 4.0f;
}

// Scratch space of one chunk generation, about 50 KB.
struct ChunkSamples {
    std::array<double, TILE_COUNT> x;  // noise coordinates of the batch being evaluated
    std::array<double, TILE_COUNT> y;
    std::array<float, TILE_COUNT> cover_coarse;
    std::array<float, TILE_COUNT> cover_medium;
    std::array<float, TILE_COUNT> cover_fine;
    std::array<float, TILE_COUNT> hash;
    std::array<const Biome*, TILE_COUNT> biome;  // the biome each tile is chosen under
    int32_t chunk_biome_id;
    // Own-biome samples of the band tiles that take their own biome, then of local (16, 16).
    std::array<uint16_t, BAND_TILES.size() + 1> own_index;
    std::array<float, BAND_TILES.size() + 1> continent;
    std::array<float, BAND_TILES.size() + 1> relief;
    std::array<float, BAND_TILES.size() + 1> moisture;
    std::array<float, BAND_TILES.size() + 1> temperature;
};

// Fills samples.x and samples.y with the tiles' grid coordinates times the frequency.
void scale_grid(const std::array<double, CHUNK_SIZE>& gx, const std::array<double, CHUNK_SIZE>& gy,
                double frequency, ChunkSamples& samples) {
    for (size_t i = 0; i < CHUNK_SIZE; ++i) {
        for (size_t j = 0; j < CHUNK_SIZE; ++j) {
            samples.x[i * SIDE + j] = gx[i] * frequency;
            samples.y[i * SIDE + j] = gy[j] * frequency;
        }
    }
}

// One noise sample per seed at every point filled into samples.x and samples.y.
void batch_noise(ChunkSamples& samples, size_t count, std::span<const int64_t> seeds,
                 std::span<float* const> out) {
    noise_2d_batch(seeds, std::span(samples.x).first(count), std::span(samples.y).first(count),
                   out);
}

}  // namespace

float hash_noise(int64_t x, int64_t y, int64_t seed) {
    uint64_t h = static_cast<uint64_t>(x) * 374761393u;
    h *= static_cast<uint64_t>(y) * 668265263u;
    h *= static_cast<uint64_t>(seed);
    h *= 3266489917u;
    const uint64_t k = (h >> 16) & 0xFFFF;
    return static_cast<float>(k) / 65535.0f;
}

namespace {

// choose_biome's three tests, also asked one at a time by the early-out biome test.
constexpr float LAKE_BELOW = 0.3f;  // heights below it are a lake's
bool is_lake_height(float height) {
    return height < LAKE_BELOW;
}
bool is_desert_climate(float moisture, float temperature) {
    return temperature > 0.6f && moisture < 0.3f;
}
bool is_forest_moisture(float moisture) {
    return moisture > 0.5f;
}

}  // namespace

const Biome& choose_biome(float height, float moisture, float temperature) {
    if (is_lake_height(height)) {
        return lake_biome;
    }
    if (is_desert_climate(moisture, temperature)) {
        return desert_biome;
    }
    if (is_forest_moisture(moisture)) {
        return forest_biome;
    }
    return grasslands_biome;
}

const Tile& choose_tile(BiomeType type, float cover, float medium_cover, float hash) {
    switch (type) {
        case GRASSLANDS:
            if (cover > 0.7f) {
                return tree_tile;
            }
            if (cover > 0.5f) {
                return grass_tile;
            }
            return nothing_tile;
        case FOREST:
            if (cover > 0.8f) {
                return double_tree_tile;
            }
            if (cover > 0.4f) {
                return tree_tile;
            }
            if (cover > 0.0f) {
                return grass_tile;
            }
            return nothing_tile;
        case LAKE:
            if (cover > 0.7f) {
                return shallow_water_tile;
            }
            return water_tile;
        case DESERT:
            // Cacti follow the medium-scale sample and the hash, not the cover.
            if (medium_cover > 0.7f && hash > 0.6f) {
                return cactus_tile;
            }
            if (cover > 0.85f) {
                return dead_bush_tile;
            }
            return nothing_tile;
    }
    return nothing_tile;
}

Biome get_biome_type(Vec2i pos, int64_t seed) {
    return biome_from_samples(sample(CONTINENT, pos, seed), sample(RELIEF, pos, seed),
                              sample(MOISTURE, pos, seed), sample(TEMPERATURE, pos, seed),
                              sample(COVER_COARSE, pos, seed));
}

Biome get_biome_from_id(int32_t id) {
    const Biome* const found = find_biome(id);
    return found != nullptr ? *found : Biome{0, "", GRASSLANDS, {0, 0, 0, 0}};
}

Tile generate_tile(Vec2i pos, int64_t seed, const Biome& biome) {
    const float hash = hash_noise(pos.x, pos.y, seed);
    return tile_from_samples(biome.type, sample(COVER_COARSE, pos, seed),
                             sample(COVER_MEDIUM, pos, seed), sample(COVER_FINE, pos, seed), hash);
}

namespace {

// Every sample of the chunk's tiles and the biome each tile is chosen under, in the thread's
// scratch space: the same as get_biome_type and generate_tile tile by tile, in passes. The
// noise of all tiles first (batched, sharing lattice work between seeds), then the own biome of
// only those band tiles whose hash lets them take it (no other tile's own biome can show). The
// biome's finest height term is the tile's coarse cover sample.
const ChunkSamples& sample_chunk(Vec2i position, int64_t seed) {
    // Off the stack, one per thread; every entry read below is written first in this call.
    static thread_local ChunkSamples samples;

    std::array<int64_t, CHUNK_SIZE> grid_x;
    std::array<int64_t, CHUNK_SIZE> grid_y;
    std::array<double, CHUNK_SIZE> gx;
    std::array<double, CHUNK_SIZE> gy;
    for (size_t l = 0; l < grid_x.size(); ++l) {
        grid_x[l] = grid_coordinate(position.x, static_cast<int64_t>(l));
        grid_y[l] = grid_coordinate(position.y, static_cast<int64_t>(l));
        gx[l] = static_cast<double>(grid_x[l]);
        gy[l] = static_cast<double>(grid_y[l]);
    }

    // One role's sample at every tile.
    const auto tile_noise = [&](Sample role, float* out) {
        scale_grid(gx, gy, SAMPLES[role].frequency, samples);
        const int64_t seeds[] = {sample_seed(role, seed)};
        float* const rows[] = {out};
        batch_noise(samples, TILE_COUNT, seeds, rows);
    };
    tile_noise(COVER_COARSE, samples.cover_coarse.data());
    tile_noise(COVER_MEDIUM, samples.cover_medium.data());
    tile_noise(COVER_FINE, samples.cover_fine.data());
    for (size_t i = 0; i < CHUNK_SIZE; ++i) {
        for (size_t j = 0; j < CHUNK_SIZE; ++j) {
            samples.hash[i * SIDE + j] = hash_noise(grid_x[i], grid_y[j], seed);
        }
    }

    // Band tiles that take their own biome: hash above the ring's threshold d / 4.
    size_t own = 0;
    for (const BandTile& b : BAND_TILES) {
        samples.own_index[own] = b.index;
        own += takes_own_biome(b.ring, samples.hash[b.index]);
    }
    constexpr uint16_t centre = CHUNK_BIOME_LOCAL * CHUNK_SIZE + CHUNK_BIOME_LOCAL;
    samples.own_index[own++] = centre;  // the chunk's biome, last
    const auto scale_own = [&](double frequency) {
        for (size_t n = 0; n < own; ++n) {
            const size_t index = samples.own_index[n];
            samples.x[n] = gx[index / gx.size()] * frequency;
            samples.y[n] = gy[index % gy.size()] * frequency;
        }
    };
    scale_own(SAMPLES[CONTINENT].frequency);
    {
        const int64_t seeds[] = {sample_seed(CONTINENT, seed)};
        float* const rows[] = {samples.continent.data()};
        batch_noise(samples, own, seeds, rows);
    }
    // Three seeds at the same points: one batch shares their lattice work.
    static_assert(SAMPLES[RELIEF].frequency == SAMPLES[MOISTURE].frequency &&
                  SAMPLES[RELIEF].frequency == SAMPLES[TEMPERATURE].frequency);
    scale_own(SAMPLES[RELIEF].frequency);
    {
        const int64_t seeds[] = {sample_seed(RELIEF, seed), sample_seed(MOISTURE, seed),
                                 sample_seed(TEMPERATURE, seed)};
        float* const rows[] = {samples.relief.data(), samples.moisture.data(),
                               samples.temperature.data()};
        batch_noise(samples, own, seeds, rows);
    }

    // Own biomes; the finest height term is the tile's coarse cover sample.
    const auto own_biome = [&](size_t n) -> const Biome& {
        return biome_from_samples(samples.continent[n], samples.relief[n], samples.moisture[n],
                                  samples.temperature[n],
                                  samples.cover_coarse[samples.own_index[n]]);
    };
    const Biome& chunk_biome = own_biome(own - 1);
    samples.chunk_biome_id = chunk_biome.id;
    samples.biome.fill(&chunk_biome);
    for (size_t n = 0; n + 1 < own; ++n) {
        samples.biome[samples.own_index[n]] = &own_biome(n);
    }
    return samples;
}

}  // namespace

Chunk generate_chunk(Vec2i position, int64_t seed) {
    const ChunkSamples& samples = sample_chunk(position, seed);
    Chunk chunk;
    chunk.position = position;
    chunk.biome_id = samples.chunk_biome_id;
    for (size_t i = 0; i < CHUNK_SIZE; ++i) {
        for (size_t j = 0; j < CHUNK_SIZE; ++j) {
            const size_t index = i * SIDE + j;
            chunk.tiles[i][j] = tile_from_samples(
                samples.biome[index]->type, samples.cover_coarse[index],
                samples.cover_medium[index], samples.cover_fine[index], samples.hash[index]);
        }
    }
    return chunk;
}

Biome get_chunk_biome(Vec2i position, int64_t seed) {
    return get_biome_type({grid_coordinate(position.x, CHUNK_BIOME_LOCAL),
                           grid_coordinate(position.y, CHUNK_BIOME_LOCAL)},
                          seed);
}

ChunkBiomeIds generate_chunk_biomes(Vec2i position, int64_t seed) {
    const ChunkSamples& samples = sample_chunk(position, seed);
    ChunkBiomeIds ids;
    for (size_t i = 0; i < CHUNK_SIZE; ++i) {
        for (size_t j = 0; j < CHUNK_SIZE; ++j) {
            ids[i][j] = samples.biome[i * SIDE + j]->id;
        }
    }
    return ids;
}

namespace {

// Far more than the rounding of height_from_samples (a few float ulps of values below 2,
// under 1e-6), so that a test decided outside this margin is decided as the floats would.
constexpr double HEIGHT_MARGIN = 1e-4;

// Seeds per pass of chunk_biome_is: its scratch space stays on the stack.
constexpr size_t SEED_BLOCK = 256;

// One sample role at one grid position for many seeds, one noise_2d_batch: out[k] is
// sample(role, pos, seeds[k]).
void sample_seeds(Sample role, Vec2i pos, std::span<const int64_t> seeds, float* out) {
    std::array<int64_t, SEED_BLOCK> role_seeds;
    std::array<float*, SEED_BLOCK> rows;
    for (size_t k = 0; k < seeds.size(); ++k) {
        role_seeds[k] = sample_seed(role, seeds[k]);
        rows[k] = out + k;
    }
    const double frequency = SAMPLES[role].frequency;
    const double x[] = {static_cast<double>(pos.x) * frequency};
    const double y[] = {static_cast<double>(pos.y) * frequency};
    noise_2d_batch(std::span(role_seeds).first(seeds.size()), x, y,
                   std::span(rows).first(seeds.size()));
}

// is[index[j]] (is[j] without an index) = whether the height of get_biome_type(pos, seeds[j])
// is a lake's (want_lake) or not (!want_lake), for at most SEED_BLOCK seeds: continent and
// relief first, the coarse cover only when the detail it adds could decide, powf only when
// nothing else does.
void height_is(Vec2i pos, bool want_lake, std::span<const int64_t> seeds, const uint16_t* index,
               uint8_t* is) {
    const size_t n = seeds.size();
    std::array<float, SEED_BLOCK> continent;
    std::array<float, SEED_BLOCK> relief;
    sample_seeds(CONTINENT, pos, seeds, continent.data());
    sample_seeds(RELIEF, pos, seeds, relief.data());
    // The lake test as a test on the curve, in double: height_from_samples gives a lake's
    // height exactly when curved = continent_01^1.5 lies below
    //     limit = ((2 LAKE_BELOW - 1 - 0.3 relief - 0.1 cover) / 0.7 + 1) / 2,
    // up to its float rounding, a few ulps and far less than HEIGHT_MARGIN (which is margin
    // on the curve). As curved >= 0 grows with continent_01, curved < limit is continent_01^3
    // < limit^2 for a positive limit: no square root, and the loop vectorises. A continent_01
    // below 0 (powf gives NaN there) decides nothing.
    constexpr double k7 = 0.7f;
    constexpr double k3 = 0.3f;
    constexpr double k1 = 0.1f;
    const double threshold = 2.0 * static_cast<double>(LAKE_BELOW) - 1.0;
    const double margin = HEIGHT_MARGIN / k7;
    const double cover_spread = k1 * NOISE_SAMPLE_BOUND / (2.0 * k7);  // the unknown cover's reach
    std::array<double, SEED_BLOCK> cube;
    std::array<double, SEED_BLOCK> limit;
    std::array<uint8_t, SEED_BLOCK> lake;  // 1: a lake's height, 0: not, 2: undecided
    // Bitwise on the comparisons, so that no branch waits on a guess.
    const auto verdict = [](double c3, bool usable, double low, double high) {
        const bool surely_lake = usable & (low > 0.0) & (c3 < low * low);
        const bool surely_not = usable & ((high <= 0.0) | (c3 >= high * high));
        return static_cast<uint8_t>(static_cast<unsigned>(surely_lake) |
                                    (static_cast<unsigned>(!(surely_lake | surely_not)) << 1));
    };
    for (size_t j = 0; j < n; ++j) {
        const double c = static_cast<double>(continent[j] * 0.5f + 0.5f);
        const double c3 = c * c * c;
        const double l = ((threshold - k3 * static_cast<double>(relief[j])) / k7 + 1.0) * 0.5;
        cube[j] = c3;
        limit[j] = l;
        const double spread = cover_spread + margin;
        lake[j] = verdict(c3, c >= 0.0, l - spread, l + spread);
    }
    // The undecided seeds, packed with what the second pass needs of them.
    std::array<int64_t, SEED_BLOCK> open_seeds;
    std::array<uint16_t, SEED_BLOCK> open_slot;  // j of each undecided seed
    std::array<double, SEED_BLOCK> open_cube;
    std::array<double, SEED_BLOCK> open_limit;
    size_t open = 0;
    for (size_t j = 0; j < n; ++j) {
        const size_t at = index != nullptr ? index[j] : j;
        is[at] = static_cast<uint8_t>((lake[j] == 1) == want_lake);
        open_seeds[open] = seeds[j];
        open_slot[open] = static_cast<uint16_t>(j);
        open_cube[open] = cube[j];
        open_limit[open] = limit[j];
        open += lake[j] == 2;
    }
    if (open == 0) {
        return;
    }
    std::array<float, SEED_BLOCK> cover;
    sample_seeds(COVER_COARSE, pos, std::span<const int64_t>(open_seeds.data(), open),
                 cover.data());
    for (size_t m = 0; m < open; ++m) {
        const double l = open_limit[m] - k1 * static_cast<double>(cover[m]) / (2.0 * k7);
        lake[m] = verdict(open_cube[m], open_cube[m] >= 0.0, l - margin, l + margin);
    }
    for (size_t m = 0; m < open; ++m) {
        const size_t j = open_slot[m];
        uint8_t v = lake[m];
        if (v == 2) {  // within a hair of the threshold: the floats decide
            v = is_lake_height(height_from_samples(continent[j], relief[j], cover[m])) ? 1 : 0;
        }
        is[index != nullptr ? index[j] : j] = static_cast<uint8_t>((v == 1) == want_lake);
    }
}

// is[k] = whether get_biome_type(pos, seeds[k]) is `biome`, for at most SEED_BLOCK seeds.
// Moisture first (it alone rules out desert in most places, forest or grasslands in many),
// then temperature where desert is still possible, then the height.
void biome_is_block(Vec2i pos, const Biome& biome, std::span<const int64_t> seeds, uint8_t* is) {
    if (biome.type == LAKE) {
        height_is(pos, true, seeds, nullptr, is);
        return;
    }
    const size_t n = seeds.size();
    std::array<float, SEED_BLOCK> moisture;
    sample_seeds(MOISTURE, pos, seeds, moisture.data());
    // What the moisture alone shows: a desert needs is_desert_climate at the warmest
    // temperature, a forest wet ground, grasslands ground that is not wet; and where a desert
    // is possible, the temperature decides.
    std::array<int64_t, SEED_BLOCK> open_seeds;
    std::array<uint16_t, SEED_BLOCK> open_index;
    size_t open = 0;
    std::array<int64_t, SEED_BLOCK> warm_seeds;  // desert possible: the temperature decides
    std::array<uint16_t, SEED_BLOCK> warm_index;
    std::array<float, SEED_BLOCK> warm_moisture;
    size_t warm = 0;
    for (size_t k = 0; k < n; ++k) {
        is[k] = 0;
        const float m = climate_from_sample(moisture[k]);
        const bool may_be_desert = is_desert_climate(m, HUGE_VALF);
        const bool climate_fits = biome.type == DESERT   ? may_be_desert
                                  : biome.type == FOREST ? is_forest_moisture(m)
                                                         : !is_forest_moisture(m);
        if (!climate_fits) {
            continue;
        }
        if (may_be_desert) {
            warm_seeds[warm] = seeds[k];
            warm_index[warm] = static_cast<uint16_t>(k);
            warm_moisture[warm++] = m;
        } else {
            open_seeds[open] = seeds[k];
            open_index[open++] = static_cast<uint16_t>(k);
        }
    }
    if (warm > 0) {
        std::array<float, SEED_BLOCK> temperature;
        sample_seeds(TEMPERATURE, pos, std::span<const int64_t>(warm_seeds.data(), warm),
                     temperature.data());
        const bool want_desert = biome.type == DESERT;
        for (size_t w = 0; w < warm; ++w) {
            const bool desert =
                is_desert_climate(warm_moisture[w], climate_from_sample(temperature[w]));
            if (desert == want_desert) {
                open_seeds[open] = warm_seeds[w];
                open_index[open++] = warm_index[w];
            }
        }
    }
    if (open > 0) {
        // The seeds left have the biome exactly when their height is not a lake's.
        height_is(pos, false, std::span<const int64_t>(open_seeds.data(), open), open_index.data(),
                  is);
    }
}

}  // namespace

void chunk_biome_is(Vec2i position, const Biome& biome, std::span<const int64_t> seeds,
                    std::span<uint8_t> is) {
    const Vec2i centre{grid_coordinate(position.x, CHUNK_BIOME_LOCAL),
                       grid_coordinate(position.y, CHUNK_BIOME_LOCAL)};
    for (size_t first = 0; first < seeds.size(); first += SEED_BLOCK) {
        const size_t n = std::min(SEED_BLOCK, seeds.size() - first);
        biome_is_block(centre, biome, seeds.subspan(first, n), is.data() + first);
    }
}

std::span<const Tile* const> tiles_of_type(BiomeType type) {
    static constexpr const Tile* grasslands[] = {&tree_tile, &grass_tile, &nothing_tile};
    static constexpr const Tile* forest[] = {&double_tree_tile, &tree_tile, &grass_tile,
                                             &nothing_tile};
    static constexpr const Tile* lake[] = {&shallow_water_tile, &water_tile};
    static constexpr const Tile* desert[] = {&cactus_tile, &dead_bush_tile, &nothing_tile};
    switch (type) {
        case GRASSLANDS:
            return grasslands;
        case FOREST:
            return forest;
        case LAKE:
            return lake;
        case DESERT:
            return desert;
    }
    return {};
}

namespace {

constexpr std::array<BiomeType, 4> BIOME_TYPES{GRASSLANDS, FOREST, LAKE, DESERT};

// 1 when every tile choose_tile can give under the type is counted, 0 when none is, -1 when it
// takes the tile's samples to know.
int counted_under(BiomeType type, bool (*counted)(const Tile&)) {
    const std::span<const Tile* const> tiles = tiles_of_type(type);
    size_t yes = 0;
    for (const Tile* tile : tiles) {
        yes += counted(*tile);
    }
    return yes == 0 ? 0 : yes == tiles.size() ? 1 : -1;
}

// The types of the own biomes (get_biome_type) of the tiles at n grid points, batched over the
// points: each sample one noise_2d_batch, relief, moisture and temperature in one. The coarse
// cover, the biome's finest height term, is read from `cover_coarse` when it is known.
void own_biome_types(int64_t seed, const double* gx, const double* gy, size_t n,
                     const float* cover_coarse, BiomeType* types) {
    constexpr size_t MOST = BAND_TILES.size();
    std::array<double, MOST> x;
    std::array<double, MOST> y;
    const auto scale = [&](double frequency) {
        for (size_t k = 0; k < n; ++k) {
            x[k] = gx[k] * frequency;
            y[k] = gy[k] * frequency;
        }
    };
    const auto points_x = std::span<const double>(x.data(), n);
    const auto points_y = std::span<const double>(y.data(), n);
    std::array<float, MOST> continent;
    std::array<float, MOST> relief;
    std::array<float, MOST> moisture;
    std::array<float, MOST> temperature;
    std::array<float, MOST> coarse;
    scale(SAMPLES[CONTINENT].frequency);
    {
        const int64_t seeds[] = {sample_seed(CONTINENT, seed)};
        float* const rows[] = {continent.data()};
        noise_2d_batch(seeds, points_x, points_y, rows);
    }
    static_assert(SAMPLES[RELIEF].frequency == SAMPLES[MOISTURE].frequency &&
                  SAMPLES[RELIEF].frequency == SAMPLES[TEMPERATURE].frequency);
    scale(SAMPLES[RELIEF].frequency);
    {
        const int64_t seeds[] = {sample_seed(RELIEF, seed), sample_seed(MOISTURE, seed),
                                 sample_seed(TEMPERATURE, seed)};
        float* const rows[] = {relief.data(), moisture.data(), temperature.data()};
        noise_2d_batch(seeds, points_x, points_y, rows);
    }
    if (cover_coarse == nullptr) {
        scale(SAMPLES[COVER_COARSE].frequency);
        const int64_t seeds[] = {sample_seed(COVER_COARSE, seed)};
        float* const rows[] = {coarse.data()};
        noise_2d_batch(seeds, points_x, points_y, rows);
        cover_coarse = coarse.data();
    }
    for (size_t k = 0; k < n; ++k) {
        types[k] = biome_from_samples(continent[k], relief[k], moisture[k], temperature[k],
                                      cover_coarse[k])
                       .type;
    }
}

// count_chunk_tiles when every tile under the chunk's biome counts the same (`under_chunk`, 0 or
// 1), whatever its samples: a tree count in a lake, a water count anywhere. Only the band
// tiles that take their own biome need samples: their own biome alone when each biome's tiles
// all count or none do (water), otherwise their covers, and their own biome only where the
// tile is counted under some biomes and not others.
int64_t count_own_tiles(int64_t seed, const std::array<int64_t, CHUNK_SIZE>& grid_x,
                        const std::array<int64_t, CHUNK_SIZE>& grid_y, int under_chunk,
                        bool (*counted)(const Tile&)) {
    constexpr size_t MOST = BAND_TILES.size();
    std::array<uint16_t, MOST> own;
    std::array<float, MOST> hash;
    size_t owns = 0;
    for (const BandTile& b : BAND_TILES) {
        const float h = hash_noise(grid_x[b.index / SIDE], grid_y[b.index % SIDE], seed);
        own[owns] = b.index;
        hash[owns] = h;
        owns += takes_own_biome(b.ring, h);
    }
    int64_t count = under_chunk * static_cast<int64_t>(TILE_COUNT - owns);
    std::array<int, BIOME_TYPES.size()> per_type;
    bool by_type = true;  // every type's tiles all count or none do
    for (size_t t = 0; t < BIOME_TYPES.size(); ++t) {
        per_type[t] = counted_under(BIOME_TYPES[t], counted);
        by_type = by_type && per_type[t] >= 0;
    }
    const bool everywhere_same =
        by_type && std::all_of(per_type.begin(), per_type.end(),
                               [&](int under) { return under == per_type[0]; });
    if (everywhere_same || owns == 0) {  // no samples at all
        return count + std::max(per_type[0], 0) * static_cast<int64_t>(owns);
    }
    std::array<double, MOST> gx;
    std::array<double, MOST> gy;
    for (size_t n = 0; n < owns; ++n) {
        gx[n] = static_cast<double>(grid_x[own[n] / SIDE]);
        gy[n] = static_cast<double>(grid_y[own[n] % SIDE]);
    }
    std::array<BiomeType, MOST> types;
    const auto type_index = [](BiomeType type) { return static_cast<size_t>(type); };
    static_assert(BIOME_TYPES[GRASSLANDS] == GRASSLANDS && BIOME_TYPES[FOREST] == FOREST &&
                  BIOME_TYPES[LAKE] == LAKE && BIOME_TYPES[DESERT] == DESERT);
    if (by_type) {
        own_biome_types(seed, gx.data(), gy.data(), owns, nullptr, types.data());
        for (size_t n = 0; n < owns; ++n) {
            count += per_type[type_index(types[n])];
        }
        return count;
    }
    std::array<double, MOST> x;
    std::array<double, MOST> y;
    std::array<float, MOST> cover[3];
    constexpr Sample ROLES[3] = {COVER_COARSE, COVER_MEDIUM, COVER_FINE};
    for (size_t r = 0; r < 3; ++r) {
        const double frequency = SAMPLES[ROLES[r]].frequency;
        for (size_t n = 0; n < owns; ++n) {
            x[n] = gx[n] * frequency;
            y[n] = gy[n] * frequency;
        }
        const int64_t seeds[] = {sample_seed(ROLES[r], seed)};
        float* const rows[] = {cover[r].data()};
        noise_2d_batch(seeds, std::span(x).first(owns), std::span(y).first(owns), rows);
    }
    const auto tile_under = [&](size_t n, BiomeType type) -> const Tile& {
        return tile_from_samples(type, cover[0][n], cover[1][n], cover[2][n], hash[n]);
    };
    // The tiles counted under some biomes and not others, packed, for their own biome.
    std::array<uint16_t, MOST> mixed;
    std::array<double, MOST> mixed_x{};  // set, but GCC cannot see it through the pointers
    std::array<double, MOST> mixed_y{};
    std::array<float, MOST> mixed_coarse{};
    size_t mixes = 0;
    for (size_t n = 0; n < owns; ++n) {
        size_t under = 0;
        for (const BiomeType type : BIOME_TYPES) {
            under += counted(tile_under(n, type));
        }
        if (under == 0 || under == BIOME_TYPES.size()) {
            count += under != 0;
            continue;
        }
        mixed[mixes] = static_cast<uint16_t>(n);
        mixed_x[mixes] = gx[n];
        mixed_y[mixes] = gy[n];
        mixed_coarse[mixes++] = cover[0][n];
    }
    own_biome_types(seed, mixed_x.data(), mixed_y.data(), mixes, mixed_coarse.data(), types.data());
    for (size_t m = 0; m < mixes; ++m) {
        count += counted(tile_under(mixed[m], types[m]));
    }
    return count;
}

}  // namespace

int64_t count_chunk_tiles(Vec2i position, int64_t seed, bool (*counted)(const Tile&),
                          int64_t enough) {
    return count_chunk_tiles(position, seed, get_chunk_biome(position, seed), counted, enough);
}

int64_t count_chunk_tiles(Vec2i position, int64_t seed, const Biome& chunk_biome,
                          bool (*counted)(const Tile&), int64_t enough) {
    std::array<int64_t, CHUNK_SIZE> grid_x;
    std::array<int64_t, CHUNK_SIZE> grid_y;
    std::array<double, CHUNK_SIZE> gy;
    for (size_t l = 0; l < CHUNK_SIZE; ++l) {
        grid_x[l] = grid_coordinate(position.x, static_cast<int64_t>(l));
        grid_y[l] = grid_coordinate(position.y, static_cast<int64_t>(l));
        gy[l] = static_cast<double>(grid_y[l]);
    }
    if (const int under_chunk = counted_under(chunk_biome.type, counted); under_chunk >= 0) {
        return count_own_tiles(seed, grid_x, grid_y, under_chunk, counted);
    }
    constexpr std::array<BiomeType, 4> TYPES = BIOME_TYPES;
    int64_t count = 0;
    std::array<double, CHUNK_SIZE> x;
    std::array<double, CHUNK_SIZE> y;
    std::array<float, CHUNK_SIZE> cover[3];
    constexpr Sample ROLES[3] = {COVER_COARSE, COVER_MEDIUM, COVER_FINE};
    // A column of 32 tiles at a time (local x fixed), so that the count can stop early.
    for (size_t i = 0; i < CHUNK_SIZE && count < enough; ++i) {
        const double gx = static_cast<double>(grid_x[i]);
        for (size_t r = 0; r < 3; ++r) {
            const double frequency = SAMPLES[ROLES[r]].frequency;
            for (size_t j = 0; j < CHUNK_SIZE; ++j) {
                x[j] = gx * frequency;
                y[j] = gy[j] * frequency;
            }
            const int64_t seeds[] = {sample_seed(ROLES[r], seed)};
            float* const rows[] = {cover[r].data()};
            noise_2d_batch(seeds, x, y, rows);
        }
        const auto li = static_cast<int64_t>(i);
        for (size_t j = 0; j < CHUNK_SIZE; ++j) {
            const auto lj = static_cast<int64_t>(j);
            const float hash = hash_noise(grid_x[i], grid_y[j], seed);
            const int64_t ring =
                std::min(std::min(li, CHUNK_SIZE - 1 - li), std::min(lj, CHUNK_SIZE - 1 - lj));
            const auto tile_under = [&](BiomeType type) -> const Tile& {
                return tile_from_samples(type, cover[0][j], cover[1][j], cover[2][j], hash);
            };
            if (ring >= BAND_WIDTH || !takes_own_biome(ring, hash)) {
                count += counted(tile_under(chunk_biome.type));
                continue;
            }
            // The tile's own biome only when the tile would be counted under some biomes and
            // not under others.
            size_t under = 0;
            for (const BiomeType type : TYPES) {
                under += counted(tile_under(type));
            }
            if (under == 0 || under == TYPES.size()) {
                count += under != 0;
                continue;
            }
            count += counted(tile_under(get_biome_type({grid_x[i], grid_y[j]}, seed).type));
        }
    }
    return count;
}

std::string to_string(BiomeType type) {
    static constexpr std::array<std::string_view, 4> names{"GRASSLANDS", "FOREST", "LAKE",
                                                           "DESERT"};
    return enum_text(type, names);
}

}  // namespace larch
