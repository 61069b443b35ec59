#include "game/world.hpp"

#include "game/app.hpp"

namespace larch {

World world;

void draw_world(const World& world) {
    for (const auto& [key, chunk] : world.chunks) {
        for (int64_t x = 0; x < CHUNK_SIZE; ++x) {
            for (int64_t y = 0; y < CHUNK_SIZE; ++y) {
                const Tile& tile = chunk.tiles[x][y];
                if (tile.type == NOTHING) {
                    continue;
                }
                // Placed by the map key, not the chunk's own position field, and computed in
                // integers before the one conversion to float.
                const int64_t grid_x = key.x * CHUNK_SIZE + x;
                const int64_t grid_y = key.y * CHUNK_SIZE + y;
                const Vector2 pixel{static_cast<float>(grid_x * TILE_SIZE),
                                    static_cast<float>(grid_y * TILE_SIZE)};
                draw_tile(vec2i_to_vec2(tile.atlas_pos), pixel, tile.color);
            }
        }
    }
}

}  // namespace larch
