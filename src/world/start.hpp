// Where the player starts in a world: a pure function of the seed, the same for the game, the
// browser build and the world tools. Grid (10, 10) when the player can walk away from it;
// otherwise the first tile of a fixed search outward from it that the player can walk away from.
#pragma once

#include <cstdint>

#include "world/math.hpp"

namespace larch {

// The start of every world whose (10, 10) is free: grid tiles.
inline constexpr Vec2i DEFAULT_START{10, 10};
// A tile is enclosed when fewer tiles than this (itself included) can be reached from it by
// steps to one of the four neighbours through tiles that are not SOLID. The count stops there,
// so a check looks at no more than this many tiles and their neighbours.
inline constexpr int64_t OPEN_START_TILES = 256;

// The chunk holding a grid position (integer floor division by 32).
constexpr Vec2i chunk_of_grid(Vec2i grid) {
    return {(grid.x - floor_mod(grid.x, CHUNK_SIZE)) / CHUNK_SIZE,
            (grid.y - floor_mod(grid.y, CHUNK_SIZE)) / CHUNK_SIZE};
}

// Every start lies in the chunk of DEFAULT_START, whatever the seed: the search below looks at
// its tiles only, so the start chunk is known without a tile.
inline constexpr Vec2i START_CHUNK = chunk_of_grid(DEFAULT_START);
// The farthest tile of START_CHUNK from DEFAULT_START, by Chebyshev distance: 21 for (10, 10),
// whose chunk spans grid 0 to 31 on each axis.
inline constexpr int64_t START_SEARCH_RINGS = [] {
    const int64_t x = floor_mod(DEFAULT_START.x, CHUNK_SIZE);
    const int64_t y = floor_mod(DEFAULT_START.y, CHUNK_SIZE);
    const int64_t far_x = x > CHUNK_SIZE - 1 - x ? x : CHUNK_SIZE - 1 - x;
    const int64_t far_y = y > CHUNK_SIZE - 1 - y ? y : CHUNK_SIZE - 1 - y;
    return far_x > far_y ? far_x : far_y;
}();

struct StartPlace {
    Vec2i grid;  // grid tile, in START_CHUNK
    bool open;   // not SOLID and not enclosed; false only when no tile of START_CHUNK is
};

// The start: DEFAULT_START when it is neither SOLID nor enclosed; otherwise the first tile of
// START_CHUNK, in ring order (for_each_in_ring) from distance 1 to START_SEARCH_RINGS, that is
// neither; when none is, DEFAULT_START (not open). Generates the chunks it looks at: the tiles
// reached from a tile of START_CHUNK may lie in other chunks.
StartPlace find_start(int64_t seed);

// Whether the chunk biomes alone prove that the start is DEFAULT_START and open: when
// START_CHUNK is a lake, its tiles from local 4 to 27 on each axis all take the lake's rules
// and are water, so DEFAULT_START reaches 576 of them. False when it takes the tiles to know.
bool start_is_default_by_biomes(int64_t seed);

// Calls visit(position) for every position at Chebyshev distance `distance` (>= 0) from
// `centre`, in a fixed order: rows from top (smallest y) to bottom, each from left (smallest x)
// to right. The start search and larch-find's nearest places both use this order for ties.
template <typename Visit>
void for_each_in_ring(Vec2i centre, int64_t distance, Visit&& visit) {
    if (distance == 0) {
        visit(centre);
        return;
    }
    for (int64_t y = centre.y - distance; y <= centre.y + distance; ++y) {
        const bool edge_row = y == centre.y - distance || y == centre.y + distance;
        if (edge_row) {
            for (int64_t x = centre.x - distance; x <= centre.x + distance; ++x) {
                visit(Vec2i{x, y});
            }
        } else {
            visit(Vec2i{centre.x - distance, y});
            visit(Vec2i{centre.x + distance, y});
        }
    }
}

}  // namespace larch
