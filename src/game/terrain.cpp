#include "game/terrain.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "game/text.hpp"
#include "game/world.hpp"
#include "noise/noise.hpp"

namespace larch {

Biome grasslands_biome;
Biome forest_biome;
Biome desert_biome;
Biome lake_biome;
std::unordered_map<int32_t, Biome> biome_list;

namespace {

// Seed offsets wrap like the hashes: a seed near the int64 limits stays defined.
int64_t seed_plus(int64_t seed, int64_t offset) {
    return static_cast<int64_t>(static_cast<uint64_t>(seed) + static_cast<uint64_t>(offset));
}

// c * 32 + l with 64-bit wrap.
int64_t grid_coord(int64_t chunk, int64_t local) {
    return static_cast<int64_t>(static_cast<uint64_t>(chunk) * CHUNK_SIZE +
                                static_cast<uint64_t>(local));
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

Biome get_biome_type(Vec2i pos, int64_t seed) {
    const double x = static_cast<double>(pos.x);
    const double y = static_cast<double>(pos.y);
    const float a = noise_2d(seed, x * 0.001, y * 0.001);
    const float c = a * 0.5f + 0.5f;
    const float p = std::pow(c, 1.5f);  // single-precision powf
    const float e = (p + p) - 1.0f;
    const float r = noise_2d(seed_plus(seed, 10000), x * 0.005, y * 0.005);
    const float s = noise_2d(seed_plus(seed, 20000), x * 0.005, y * 0.005);
    const float u = noise_2d(seed_plus(seed, 30000), x * 0.005, y * 0.005);
    const float d = noise_2d(seed, x * 0.02, y * 0.02) * 0.1f;
    const float b = ((0.7f * e) + (0.3f * r)) + d;
    const float h = 0.5f * b + 0.5f;
    const float m = 0.5f * s + 0.5f;
    const float t = 0.5f * u + 0.5f;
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

Biome get_biome_from_id(int32_t id) {
    const auto it = biome_list.find(id);
    if (it == biome_list.end()) {
        return Biome{0, "", GRASSLANDS, {0, 0, 0, 0}};
    }
    return it->second;
}

Tile generate_tile(Vec2i pos, int64_t seed, const Biome& biome) {
    const float h = hash_noise(pos.x, pos.y, seed);
    const double x = static_cast<double>(pos.x);
    const double y = static_cast<double>(pos.y);
    const float na = noise_2d(seed, x * 0.02, y * 0.02);
    const float nb = noise_2d(seed_plus(seed, 5000), x * 0.05, y * 0.05);
    const float nc = noise_2d(seed_plus(seed, 10000), x * 0.15, y * 0.15);
    const float v = ((na * 0.6f) + (nb * 0.3f)) + (nc * 0.1f);
    switch (biome.type) {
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
            if (0.5f * nb + 0.5f > 0.7f && h > 0.6f) {
                return cactus_tile;
            }
            if (v > 0.85f) {
                return dead_bush_tile;
            }
            return nothing_tile;
    }
    return nothing_tile;
}

Chunk generate_chunk(Vec2i position, int64_t seed) {
    Chunk chunk{};
    chunk.position = position;
    const Biome chunk_biome = get_biome_type(
        {grid_coord(position.x, CHUNK_SIZE / 2), grid_coord(position.y, CHUNK_SIZE / 2)}, seed);
    chunk.biome_id = chunk_biome.id;
    for (int64_t i = 0; i < CHUNK_SIZE; ++i) {
        for (int64_t j = 0; j < CHUNK_SIZE; ++j) {
            const Vec2i g{grid_coord(position.x, i), grid_coord(position.y, j)};
            const Biome tile_biome = get_biome_type(g, seed);
            const int64_t d =
                std::min(std::min(i, CHUNK_SIZE - 1 - i), std::min(j, CHUNK_SIZE - 1 - j));
            const Biome* used = &chunk_biome;
            if (d < 4) {
                const float t = static_cast<float>(d) / 4.0f;
                if (hash_noise(g.x, g.y, seed) > t) {
                    used = &tile_biome;
                }
            }
            chunk.tiles[i][j] = generate_tile(g, seed, *used);
        }
    }
    return chunk;
}

std::string to_string(BiomeType type) {
    static constexpr std::array<std::string_view, 4> names{"GRASSLANDS", "FOREST", "LAKE",
                                                           "DESERT"};
    return enum_text(type, names);
}

}  // namespace larch
