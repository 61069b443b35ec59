// The chunk record: a square block of 32 x 32 tiles, held by value in the world store, built by
// generation and stored in chunk files.
#pragma once

#include <array>
#include <cstdint>

#include "game/math.hpp"
#include "game/tiles.hpp"

namespace larch {

struct Chunk {
    Vec2i position;                                              // chunk position
    std::array<std::array<Tile, CHUNK_SIZE>, CHUNK_SIZE> tiles;  // tiles[local x][local y]
    int32_t biome_id;                                            // Biome::id of the chunk's biome

    friend bool operator==(const Chunk&, const Chunk&) = default;
};

}  // namespace larch
