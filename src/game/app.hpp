// Start-up, the frame loop, the tile atlas, player drawing and the debug overlay.
#pragma once

#include "platform/types.hpp"

namespace larch {

struct Player;

extern Texture2D tilemap_image;

void load_tilemap();
void unload_tilemap();
// Draws atlas cell (column, row) 16 x 16 world pixels large with its top-left corner at the
// position (world pixels), multiplied by the tint.
void draw_tile(Vector2 atlas_cell, Vector2 position, Color tint);
void draw_player(const Player& player);
void draw_debug_overlay();

// The data directories, the window, the player, the atlas and the world, in that order.
void start_up();
void update();
void draw();
// One frame: update, then the world and the player through the camera, then the overlay.
void run_frame();
// Runs frames until the window is asked to close.
void game_loop();
// The game's start-up, frame loop and shutdown; distinct from the process entry. False when no
// window could be opened, so the loop never ran.
bool main();

}  // namespace larch
