// The application: its state, start-up, the frame loop and the debug overlay.
#pragma once

#include "game/player.hpp"
#include "game/world.hpp"
#include "platform/types.hpp"

namespace larch {

// The application's state, in a namespace of its own so that no parameter named `player` or
// `world` elsewhere can silently fall back to it.
namespace app {
extern Player player;
extern World world;
extern Texture2D tilemap_image;  // the tile atlas, loaded at start-up
extern WorldLock world_lock;     // held from start-up on, so no second game opens the world
}  // namespace app

void draw_debug_overlay();

// The data directories, the window, the player, the atlas and the world, in that order. Exits
// with a failure status when another game has the world open.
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
