#include "game/terrain.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string_view>

#include "game/chunk.hpp"
#include "game/text.hpp"
#include "noise/noise.hpp"

namespace larch {

Biome grasslands_biome;
Biome forest_biome;
Biome desert_biome;
Biome lake_biome;
std::unordered_map<int32_t, Biome> biome_list;

namespace {

// Seed offsets and grid positions wrap like the hashes, so extreme seeds and chunk positions
// stay defined behaviour.
int64_t wrapping_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Grid coordinate of local coordinate `local` in chunk coordinate `chunk`: chunk * 32 + local.
int64_t grid_coord(int64_t chunk, int64_t local) {
    return static_cast<int64_t>(static_cast<uint64_t>(chunk) * CHUNK_SIZE +
                                static_cast<uint64_t>(local));
}

constexpr int64_t BIOME_R_SEED = 10000;
constexpr int64_t BIOME_S_SEED = 20000;
constexpr int64_t BIOME_U_SEED = 30000;
constexpr int64_t TILE_B_SEED = 5000;
constexpr int64_t TILE_C_SEED = 10000;

// Biome from its samples: A at frequency 0.001, R, S and U at 0.005, and the tile sample Na at
// 0.02, which is also the biome's D term before its weight.
const Biome& biome_from_samples(float a, float r, float s, float u, float na) {
    const float c = a * 0.5f + 0.5f;
    const float p = std::pow(c, 1.5f);  // float overload: the C library's powf
    const float e = (p + p) - 1.0f;
    const float d = na * 0.1f;
    const float b = ((0.7f * e) + (0.3f * r)) + d;
    return choose_biome(0.5f * b + 0.5f, 0.5f * s + 0.5f, 0.5f * u + 0.5f);
}

const Tile& tile_from_samples(BiomeType type, float na, float nb, float nc, float hash) {
    const float v = ((na * 0.6f) + (nb * 0.3f)) + (nc * 0.1f);
    return choose_tile(type, v, 0.5f * nb + 0.5f, hash);
}

// Tiles per chunk, indexed i * 32 + j for local (i, j).
constexpr size_t TILE_COUNT = CHUNK_SIZE * CHUNK_SIZE;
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

// Scratch space of one chunk generation, about 50 KB.
struct ChunkSamples {
    std::array<double, TILE_COUNT> x;  // noise coordinates of the batch being evaluated
    std::array<double, TILE_COUNT> y;
    std::array<float, TILE_COUNT> na;
    std::array<float, TILE_COUNT> nb;
    std::array<float, TILE_COUNT> nc;
    std::array<float, TILE_COUNT> hash;
    std::array<BiomeType, TILE_COUNT> type;
    // Own-biome samples of the band tiles that take their own biome, then of local (16, 16).
    std::array<uint16_t, BAND_TILES.size() + 1> own_index;
    std::array<float, BAND_TILES.size() + 1> a;
    std::array<float, BAND_TILES.size() + 1> r;
    std::array<float, BAND_TILES.size() + 1> s;
    std::array<float, BAND_TILES.size() + 1> u;
};

// Fills samples.x and samples.y with the tiles' grid coordinates times the frequency.
void scale_grid(const std::array<double, CHUNK_SIZE>& gx, const std::array<double, CHUNK_SIZE>& gy,
                double frequency, ChunkSamples& samples) {
    for (size_t i = 0; i < CHUNK_SIZE; ++i) {
        for (size_t j = 0; j < CHUNK_SIZE; ++j) {
            samples.x[i * CHUNK_SIZE + j] = gx[i] * frequency;
            samples.y[i * CHUNK_SIZE + j] = gy[j] * frequency;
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

void init_biomes() {
    grasslands_biome = {0, "Grasslands", GRASSLANDS, {50, 120, 25, 255}};
    forest_biome = {1, "Forest", FOREST, {30, 80, 20, 255}};
    desert_biome = {2, "Desert", DESERT, {200, 180, 100, 255}};
    lake_biome = {3, "Lake", LAKE, {0, 50, 150, 255}};
    biome_list.clear();
    for (const Biome* b : {&grasslands_biome, &forest_biome, &desert_biome, &lake_biome}) {
        biome_list.emplace(b->id, *b);
    }
}

float hash_noise(int64_t x, int64_t y, int64_t seed) {
    uint64_t h = static_cast<uint64_t>(x) * 374761393u;
    h *= static_cast<uint64_t>(y) * 668265263u;
    h *= static_cast<uint64_t>(seed);
    h *= 3266489917u;
    const uint64_t k = (h >> 16) & 0xFFFF;
    return static_cast<float>(k) / 65535.0f;
}

const Biome& choose_biome(float h, float m, float t) {
    if (h < 0.3f) {
        return lake_biome;
    }
    if (t > 0.6f && m < 0.3f) {
        return desert_biome;
    }
    if (m > 0.5f) {
        return forest_biome;
    }
    return grasslands_biome;
}

const Tile& choose_tile(BiomeType type, float v, float m, float hash) {
    switch (type) {
        case GRASSLANDS:
            if (v > 0.7f) {
                return tree_tile;
            }
            if (v > 0.5f) {
                return grass_tile;
            }
            return nothing_tile;
        case FOREST:
            if (v > 0.8f) {
                return double_tree_tile;
            }
            if (v > 0.4f) {
                return tree_tile;
            }
            if (v > 0.0f) {
                return grass_tile;
            }
            return nothing_tile;
        case LAKE:
            if (v > 0.7f) {
                return shallow_water_tile;
            }
            return water_tile;
        case DESERT:
            // The cactus test reads the middle sample and the hash, not V.
            if (m > 0.7f && hash > 0.6f) {
                return cactus_tile;
            }
            if (v > 0.85f) {
                return dead_bush_tile;
            }
            return nothing_tile;
    }
    return nothing_tile;
}

Biome get_biome_type(Vec2i pos, int64_t seed) {
    const double x = static_cast<double>(pos.x);
    const double y = static_cast<double>(pos.y);
    const float a = noise_2d(seed, x * 0.001, y * 0.001);
    const float r = noise_2d(wrapping_add(seed, BIOME_R_SEED), x * 0.005, y * 0.005);
    const float s = noise_2d(wrapping_add(seed, BIOME_S_SEED), x * 0.005, y * 0.005);
    const float u = noise_2d(wrapping_add(seed, BIOME_U_SEED), x * 0.005, y * 0.005);
    const float na = noise_2d(seed, x * 0.02, y * 0.02);
    return biome_from_samples(a, r, s, u, na);
}

Biome get_biome_from_id(int32_t id) {
    const auto it = biome_list.find(id);
    if (it == biome_list.end()) {
        return Biome{0, "", GRASSLANDS, {0, 0, 0, 0}};
    }
    return it->second;
}

Tile generate_tile(Vec2i pos, int64_t seed, const Biome& biome) {
    const float hash = hash_noise(pos.x, pos.y, seed);
    const double x = static_cast<double>(pos.x);
    const double y = static_cast<double>(pos.y);
    const float na = noise_2d(seed, x * 0.02, y * 0.02);
    const float nb = noise_2d(wrapping_add(seed, TILE_B_SEED), x * 0.05, y * 0.05);
    const float nc = noise_2d(wrapping_add(seed, TILE_C_SEED), x * 0.15, y * 0.15);
    return tile_from_samples(biome.type, na, nb, nc, hash);
}

// The same chunk as choosing every tile with get_biome_type and generate_tile, in passes: the
// noise of all tiles first (batched, sharing lattice work between seeds), then the own biome
// of only those band tiles whose hash lets them take it (no other tile's own biome can show),
// then the tiles. The biome's D term is the tile's Na at the same position.
Chunk generate_chunk(Vec2i position, int64_t seed) {
    // Off the stack, one per thread; every entry read below is written first in this call.
    static thread_local ChunkSamples samples;

    std::array<int64_t, CHUNK_SIZE> grid_x;
    std::array<int64_t, CHUNK_SIZE> grid_y;
    std::array<double, CHUNK_SIZE> gx;
    std::array<double, CHUNK_SIZE> gy;
    for (int64_t l = 0; l < CHUNK_SIZE; ++l) {
        grid_x[l] = grid_coord(position.x, l);
        grid_y[l] = grid_coord(position.y, l);
        gx[l] = static_cast<double>(grid_x[l]);
        gy[l] = static_cast<double>(grid_y[l]);
    }

    const auto tile_noise = [&](double frequency, int64_t tile_seed, float* out) {
        scale_grid(gx, gy, frequency, samples);
        const int64_t seeds[] = {tile_seed};
        float* const rows[] = {out};
        batch_noise(samples, TILE_COUNT, seeds, rows);
    };
    tile_noise(0.02, seed, samples.na.data());
    tile_noise(0.05, wrapping_add(seed, TILE_B_SEED), samples.nb.data());
    tile_noise(0.15, wrapping_add(seed, TILE_C_SEED), samples.nc.data());
    for (size_t i = 0; i < CHUNK_SIZE; ++i) {
        for (size_t j = 0; j < CHUNK_SIZE; ++j) {
            samples.hash[i * CHUNK_SIZE + j] = hash_noise(grid_x[i], grid_y[j], seed);
        }
    }

    // Band tiles that take their own biome: hash above the ring's threshold d / 4.
    size_t own = 0;
    for (const BandTile& b : BAND_TILES) {
        const float threshold = static_cast<float>(b.ring) / 4.0f;
        samples.own_index[own] = b.index;
        own += samples.hash[b.index] > threshold;
    }
    const uint16_t centre = (CHUNK_SIZE / 2) * CHUNK_SIZE + CHUNK_SIZE / 2;
    samples.own_index[own++] = centre;  // the chunk's biome, last
    const auto scale_own = [&](double frequency) {
        for (size_t n = 0; n < own; ++n) {
            samples.x[n] = gx[samples.own_index[n] / CHUNK_SIZE] * frequency;
            samples.y[n] = gy[samples.own_index[n] % CHUNK_SIZE] * frequency;
        }
    };
    scale_own(0.001);
    {
        const int64_t seeds[] = {seed};
        float* const rows[] = {samples.a.data()};
        batch_noise(samples, own, seeds, rows);
    }
    scale_own(0.005);
    {
        const int64_t seeds[] = {wrapping_add(seed, BIOME_R_SEED), wrapping_add(seed, BIOME_S_SEED),
                                 wrapping_add(seed, BIOME_U_SEED)};
        float* const rows[] = {samples.r.data(), samples.s.data(), samples.u.data()};
        batch_noise(samples, own, seeds, rows);
    }

    Chunk chunk;
    chunk.position = position;
    const Biome& chunk_biome =
        biome_from_samples(samples.a[own - 1], samples.r[own - 1], samples.s[own - 1],
                           samples.u[own - 1], samples.na[centre]);
    chunk.biome_id = chunk_biome.id;
    samples.type.fill(chunk_biome.type);
    for (size_t n = 0; n + 1 < own; ++n) {
        const size_t index = samples.own_index[n];
        samples.type[index] = biome_from_samples(samples.a[n], samples.r[n], samples.s[n],
                                                 samples.u[n], samples.na[index])
                                  .type;
    }

    for (size_t i = 0; i < CHUNK_SIZE; ++i) {
        for (size_t j = 0; j < CHUNK_SIZE; ++j) {
            const size_t index = i * CHUNK_SIZE + j;
            chunk.tiles[i][j] =
                tile_from_samples(samples.type[index], samples.na[index], samples.nb[index],
                                  samples.nc[index], samples.hash[index]);
        }
    }
    return chunk;
}

// The rule of generate_chunk spelled out with the public samples: own biomes are computed only
// for the band tiles that take them.
ChunkBiomeIds generate_chunk_biomes(Vec2i position, int64_t seed) {
    const int32_t chunk_biome =
        get_biome_type({grid_coord(position.x, 16), grid_coord(position.y, 16)}, seed).id;
    ChunkBiomeIds ids;
    for (int64_t i = 0; i < CHUNK_SIZE; ++i) {
        for (int64_t j = 0; j < CHUNK_SIZE; ++j) {
            const Vec2i g{grid_coord(position.x, i), grid_coord(position.y, j)};
            const int64_t d =
                std::min(std::min(i, CHUNK_SIZE - 1 - i), std::min(j, CHUNK_SIZE - 1 - j));
            const bool own =
                d < BAND_WIDTH && hash_noise(g.x, g.y, seed) > static_cast<float>(d) / 4.0f;
            ids[i][j] = own ? get_biome_type(g, seed).id : chunk_biome;
        }
    }
    return ids;
}

std::string to_string(BiomeType type) {
    static constexpr std::array<std::string_view, 4> names{"GRASSLANDS", "FOREST", "LAKE",
                                                           "DESERT"};
    return enum_text(type, names);
}

}  // namespace larch
