#include "game/draw.hpp"

#include "game/math.hpp"
#include "game/player.hpp"
#include "game/world.hpp"
#include "platform/raylib.hpp"

namespace larch {

namespace {

constexpr Vector2 PLAYER_ATLAS_CELL{25.0f, 0.0f};  // column, row
constexpr Color PLAYER_TINT{30, 100, 120, 255};

}  // namespace

Texture2D load_tilemap() {
    return LoadTexture("assets/tiles.png");
}

void unload_tilemap(Texture2D atlas) {
    UnloadTexture(atlas);
}

void draw_tile(const Texture2D& atlas, Vector2 atlas_cell, Vector2 position, Color tint) {
    const float size = static_cast<float>(TILE_SIZE);
    const Rectangle source{atlas_cell.x * size, atlas_cell.y * size, size, size};
    DrawTextureRec(atlas, source, position, tint);
}

void draw_world(const World& world, const Texture2D& atlas) {
    for (const auto& [key, chunk] : world.chunks) {
        for (int64_t x = 0; x < CHUNK_SIZE; ++x) {
            for (int64_t y = 0; y < CHUNK_SIZE; ++y) {
                const Tile& tile = tile_at(chunk, x, y);
                if (tile.type == NOTHING) {
                    continue;
                }
                // Placed by the map key, not the chunk's own position field, and computed in
                // integers before the one conversion to float. Wrapping: a key derived from a
                // stored position may lie anywhere in the 64-bit range.
                const int64_t grid_x = grid_coordinate(key.x, x);
                const int64_t grid_y = grid_coordinate(key.y, y);
                const Vector2 pixel{static_cast<float>(mul_wrapping(grid_x, TILE_SIZE)),
                                    static_cast<float>(mul_wrapping(grid_y, TILE_SIZE))};
                draw_tile(atlas, vec2i_to_vec2(tile.atlas_pos), pixel, tile.color);
            }
        }
    }
}

void draw_player(const Player& player, const Texture2D& atlas) {
    draw_tile(atlas, PLAYER_ATLAS_CELL, player.position, PLAYER_TINT);
}

}  // namespace larch
