#include "map/chunk_source.hpp"

#include "world/chunk_file.hpp"
#include "world/terrain.hpp"

namespace larch::map {

Chunk ChunkSource::chunk_at(Vec2i position) const {
    if (chunks_dir) {
        // As the game loads it: a whole file that stores its own position is decoded as it
        // stands; a short, unreadable or misplaced one is generated anew.
        const std::optional<Chunk> chunk = read_chunk(chunk_file_path(*chunks_dir, position)).chunk;
        if (chunk && chunk->position == position) {
            return *chunk;
        }
    }
    return generate_chunk(position, seed);
}

}  // namespace larch::map
