// Chunk streaming: the chunks in memory are the 5 x 5 window of chunks centred on the player's
// chunk. Called by the player after every step; asks the world store for every load and save.
#pragma once

#include "game/math.hpp"

namespace larch {

struct Player;
struct World;

// Brings in every chunk of the window that is not loaded (read, or generated and written, row
// by row from the smallest y), then saves and drops every loaded chunk outside it.
void player_update_chunks(const Player& player, World& world);
// Saves the chunk and drops it from memory; nothing when it is not loaded.
void unload_chunk(Vec2i pos, World& world);

}  // namespace larch
