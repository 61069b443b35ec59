// Chunk streaming: the chunks in memory are the 5 x 5 window of chunks centred on the player's
// chunk. The player calls it after every step; it asks the world store for every load and save.
// It knows grid positions, not the player, so that the player's module alone includes it.
#pragma once

#include "base/values.hpp"
#include "world/math.hpp"

namespace larch {

struct World;

// Centres the window on the chunk that holds the grid position (whole-number floats): brings
// in every chunk of it that is not loaded (read, or generated and written, row by row from the
// smallest y), then saves and drops every loaded chunk outside it.
void update_chunk_window(World& world, Vector2 grid);
// Saves the chunk and drops it from memory; nothing when it is not loaded.
void unload_chunk(Vec2i pos, World& world);

}  // namespace larch
