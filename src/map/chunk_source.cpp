#include "map/chunk_source.hpp"

#include "world/chunk_classifier.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"

namespace larch::map {

Chunk ChunkSource::chunk_at(Vec2i position) const {
    if (chunks_dir) {
        // As the game plays it: the file's tiles where the game plays them, generated ones
        // everywhere else.
        return played_chunk(read_chunk_class(chunk_file_path(*chunks_dir, position), position),
                            position, seed);
    }
    return generate_chunk(position, seed);
}

}  // namespace larch::map
