// The tile atlas and everything drawn in world pixels through the camera: the loaded chunks'
// tiles and the player. Drawing only reads what it is given.
#pragma once

#include "platform/types.hpp"

namespace larch {

struct Player;
struct World;

// The player's cell is drawn multiplied by this.
inline constexpr Color PLAYER_TINT{30, 100, 120, 255};

// The atlas "assets/tiles.png"; an empty texture (id 0) when it cannot be loaded.
// The atlas file, by default the source tree's "assets/tiles.png".
Texture2D load_tilemap(const char* path = "assets/tiles.png");
void unload_tilemap(Texture2D atlas);
// Draws atlas cell (column, row) 16 x 16 world pixels large with its top-left corner at the
// position (world pixels), multiplied by the tint.
void draw_tile(const Texture2D& atlas, Vector2 atlas_cell, Vector2 position, Color tint);
// Every tile of the loaded chunks but the NOTHING ones that the camera, which the caller has
// opened with BeginMode2D, may show on the screen; each chunk placed by its map key.
void draw_world(const World& world, const Camera2D& camera, const Texture2D& atlas);
void draw_player(const Player& player, const Texture2D& atlas);

}  // namespace larch
