// The chunk record: a square block of 32 x 32 tiles, held by value in the world store, built by
// generation and stored in chunk files.
#pragma once

#include <array>
#include <cstdint>

#include "world/math.hpp"
#include "world/tiles.hpp"

namespace larch {

struct Chunk {
    Vec2i position;                                              // chunk position
    std::array<std::array<Tile, CHUNK_SIZE>, CHUNK_SIZE> tiles;  // tiles[local x][local y]
    int32_t biome_id;                                            // Biome::id of the chunk's biome

    friend bool operator==(const Chunk&, const Chunk&) = default;
};

// The tile at local (x, y), each 0..31: the chunk's tiles indexed by signed grid arithmetic.
inline const Tile& tile_at(const Chunk& chunk, int64_t x, int64_t y) {
    return chunk.tiles[static_cast<size_t>(x)][static_cast<size_t>(y)];
}
inline Tile& tile_at(Chunk& chunk, int64_t x, int64_t y) {
    return chunk.tiles[static_cast<size_t>(x)][static_cast<size_t>(y)];
}

}  // namespace larch
