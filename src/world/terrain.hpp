// Biomes and chunk generation: a pure function of the seed and the chunk position.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/values.hpp"
#include "world/math.hpp"
#include "world/tiles.hpp"

namespace larch {

struct Chunk;

// Selects the tile rules. Not the same numbering as Biome::id (Desert is id 2, type 3).
enum BiomeType : int64_t {
    GRASSLANDS = 0,
    FOREST = 1,
    LAKE = 2,
    DESERT = 3,
};

struct Biome {
    int32_t id;  // registry key; stored as Chunk::biome_id
    std::string_view name;
    BiomeType type;
    Color color;  // the biome's colour on a map of biomes
};

// Constant data: nothing needs to build it before the first chunk is generated.
inline constexpr Biome grasslands_biome{0, "Grasslands", GRASSLANDS, {50, 120, 25, 255}};
inline constexpr Biome forest_biome{1, "Forest", FOREST, {30, 80, 20, 255}};
inline constexpr Biome desert_biome{2, "Desert", DESERT, {200, 180, 100, 255}};
inline constexpr Biome lake_biome{3, "Lake", LAKE, {0, 50, 150, 255}};
// The registry, in id order.
inline constexpr std::array<Biome, 4> biome_list{grasslands_biome, forest_biome, desert_biome,
                                                 lake_biome};

// The registered biome with that id, or nothing.
constexpr const Biome* find_biome(int32_t id) {
    for (const Biome& biome : biome_list) {
        if (biome.id == id) {
            return &biome;
        }
    }
    return nullptr;
}

// Per-tile hash of a grid position and the seed: k / 65535 with k in 0..65535.
float hash_noise(int64_t x, int64_t y, int64_t seed);

// Biome of a grid position, a copy of one of the four globals.
Biome get_biome_type(Vec2i pos, int64_t seed);
// Copy of the registered biome, or an all-zero Biome (empty name) for an unknown id.
Biome get_biome_from_id(int32_t id);

Tile generate_tile(Vec2i pos, int64_t seed, const Biome& biome);
Chunk generate_chunk(Vec2i position, int64_t seed);

// Local x and y of the tile whose own biome is its chunk's biome.
inline constexpr int64_t CHUNK_BIOME_LOCAL = 16;
// The biome generate_chunk gives the chunk at a chunk position, without its tiles: one
// get_biome_type, five noise samples.
Biome get_chunk_biome(Vec2i position, int64_t seed);

// A bound on |noise_2d| at any point, which the early-out biome test relies on. A sample is
// the sum over at most three lattice vertices of (1/2 - |d|^2)^4 (g . d), |g| = 99.84, d the
// offset to the vertex, so |sample| <= F = sum of (1/2 - |d|^2)^4 |g| |d| over the vertices in
// reach; the largest F over a cell is 1.837 (a test evaluates it on a fine grid, adding the
// most F can change between grid points). The samples seen in practice stay within 1.
inline constexpr double NOISE_SAMPLE_BOUND = 1.9;

// For each seed, whether get_chunk_biome(position, seed) is `biome`: is[k] for seeds[k], the
// same answers, batched across seeds (every sample one noise_2d_batch at the chunk's centre
// over the seeds it can still decide) and stopping each seed's test as soon as its answer is
// known. `is` has room for seeds.size() values.
void chunk_biome_is(Vec2i position, const Biome& biome, std::span<const int64_t> seeds,
                    std::span<uint8_t> is);

// How many tiles of the chunk generate_chunk gives pass `counted`: the exact count when it is
// below `enough`, otherwise some number from `enough` up. Counted a column of tiles at a time,
// stopping after the column that reaches `enough`; in a chunk whose biome gives only tiles
// that pass, or none (a tree count in a lake), only the edge tiles that take their own biome
// need their samples.
int64_t count_chunk_tiles(Vec2i position, int64_t seed, bool (*counted)(const Tile&),
                          int64_t enough);
// The same, given the chunk's biome as get_chunk_biome gives it.
int64_t count_chunk_tiles(Vec2i position, int64_t seed, const Biome& chunk_biome,
                          bool (*counted)(const Tile&), int64_t enough);

// Biome ids under which generate_chunk chose each tile, indexed [local x][local y]: the chunk's
// biome, or in the band along the edges the tile's own where its hash lets it take it.
using ChunkBiomeIds = std::array<std::array<int32_t, CHUNK_SIZE>, CHUNK_SIZE>;
ChunkBiomeIds generate_chunk_biomes(Vec2i position, int64_t seed);

// The final tests of get_biome_type and generate_tile. The biome's height, moisture and
// temperature are each 0.5 * value + 0.5, in [0, 1]. A tile's cover is the weighted sum of
// its three cover samples, in [-1, 1]; medium_cover is its medium-scale sample remapped to
// [0, 1]; hash is hash_noise of its position. Every comparison is strict. Both return one of
// the globals or catalogue constants.
const Biome& choose_biome(float height, float moisture, float temperature);
const Tile& choose_tile(BiomeType type, float cover, float medium_cover, float hash);

// Every tile choose_tile can give under the biome type, each once.
std::span<const Tile* const> tiles_of_type(BiomeType type);

std::string to_string(BiomeType type);

}  // namespace larch
