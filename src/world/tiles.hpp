// The tile record and the fixed catalogue every generated tile is copied from. Behaviour reads
// a tile's fields (type, interactable, interaction), never compares it with a catalogue value.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/values.hpp"
#include "world/math.hpp"

namespace larch {

enum TileType : uint8_t {
    NOTHING = 0,  // not drawn, walkable
    SOLID = 1,    // blocks steps
    FOLIAGE = 2,
    WATER = 3,
};

enum InteractionKind : uint8_t {
    NONE = 0,
    TREE = 1,  // collected as a tree
};

// Held by value everywhere. The chunk file stores these fields in this order, 23 bytes.
struct Tile {
    Vec2i atlas_pos;  // atlas cell: column, row
    Color color;      // tint multiplied with the cell's pixels
    TileType type;
    bool interactable;
    InteractionKind interaction;

    friend bool operator==(const Tile&, const Tile&) = default;
};

inline constexpr Tile nothing_tile{{0, 0}, {0, 0, 0, 255}, NOTHING, false, NONE};
inline constexpr Tile grass_tile{{5, 0}, {50, 120, 25, 255}, FOLIAGE, false, NONE};
inline constexpr Tile tree_tile{{0, 1}, {10, 60, 15, 255}, SOLID, true, TREE};
inline constexpr Tile double_tree_tile{{3, 2}, {10, 60, 15, 255}, SOLID, true, TREE};
inline constexpr Tile water_tile{{19, 1}, {5, 10, 70, 255}, WATER, false, NONE};
inline constexpr Tile shallow_water_tile{{19, 1}, {5, 40, 80, 255}, WATER, false, NONE};
inline constexpr Tile cactus_tile{{6, 1}, {5, 40, 0, 255}, SOLID, false, NONE};
inline constexpr Tile dead_bush_tile{{6, 2}, {145, 100, 30, 255}, FOLIAGE, false, NONE};

// Every tile above, for what must hold for all of them (the atlas cells they need).
inline constexpr std::array tile_catalogue{nothing_tile,     grass_tile,    tree_tile,
                                           double_tree_tile, water_tile,    shallow_water_tile,
                                           cactus_tile,      dead_bush_tile};

// The atlas cell the player is drawn with: column, row.
inline constexpr Vec2i player_atlas_cell{25, 0};

// The smallest atlas, in pixels, that holds every cell the catalogue and the player use.
inline constexpr Vec2i atlas_size_needed = [] {
    Vec2i cells{player_atlas_cell.x + 1, player_atlas_cell.y + 1};
    for (const Tile& tile : tile_catalogue) {
        cells.x = std::max(cells.x, tile.atlas_pos.x + 1);
        cells.y = std::max(cells.y, tile.atlas_pos.y + 1);
    }
    return Vec2i{cells.x * TILE_SIZE, cells.y * TILE_SIZE};
}();

// "%v" forms: the value's name, or "%!(BAD ENUM VALUE=N)".
std::string to_string(TileType type);
std::string to_string(InteractionKind kind);

}  // namespace larch
