// Where each chunk of a map comes from: a world's chunk file when it is whole, else generation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "world/chunk.hpp"
#include "world/math.hpp"
#include "world/world_info.hpp"

namespace larch::map {

struct ChunkSource {
    int64_t seed = GAME_SEED;
    std::optional<std::string> chunks_dir;  // "WORLD/chunks"

    // The chunk the game would load at a position: a whole file's tiles, or generated ones.
    Chunk chunk_at(Vec2i position) const;
};

}  // namespace larch::map
