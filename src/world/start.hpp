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
// The search looks at the rings at Chebyshev distance 0 to this from DEFAULT_START: 43 x 43
// tiles, grid -11 to 31 on each axis, which are the four chunks (-1, -1) to (0, 0).
inline constexpr int64_t START_SEARCH_RINGS = 21;
// The chunks the start can lie in, whatever the seed: the chunks the search rings cover.
inline constexpr Vec2i START_CHUNKS_FIRST{-1, -1};
inline constexpr Vec2i START_CHUNKS_LAST{0, 0};

struct StartPlace {
    Vec2i grid;  // grid tile
    bool open;   // not SOLID and not enclosed; false only when the whole search found none
};

// The start: DEFAULT_START when it is neither SOLID nor enclosed; otherwise the first tile, in
// ring order (for_each_in_ring) from distance 1 to START_SEARCH_RINGS, that is neither; when no
// tile of the search is, DEFAULT_START (not open). Generates the chunks it looks at.
StartPlace find_start(int64_t seed);

// The start for seeds where the chunk biomes alone prove it, without a tile: when chunk (0, 0)
// is a lake, its tiles from local 4 to 27 on each axis all take the lake's rules and are water,
// so DEFAULT_START reaches 576 of them and is open. False when it takes the tiles to know.
bool start_is_default_by_biomes(int64_t seed);

// The chunk holding a grid position (integer floor division by 32).
Vec2i chunk_of_grid(Vec2i grid);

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
