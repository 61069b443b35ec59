// The tile atlas and the colours a map draws with: tinted atlas cells, their means, and the
// biomes' colours.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/values.hpp"
#include "world/tiles.hpp"

namespace larch::map {

inline constexpr int CELL = 16;  // atlas cell side, pixels
inline constexpr size_t CELL_BYTES = CELL * CELL * 3;

// The tile atlas as RGBA, 16 x 16-pixel cells.
struct Atlas {
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // pixels
    std::vector<uint8_t> rgba;
};

// Reads a PNG atlas with libpng: a regular file of at most 16 MiB, opened without blocking,
// whose header shows at least the game's atlas_size_needed and at most 4096 x 4096 pixels.
// Nothing, with the reason, when it cannot be read or is refused.
std::optional<Atlas> load_atlas(const std::string& path, std::string& error);
// The same for the file's bytes, already read.
std::optional<Atlas> decode_atlas(std::span<const uint8_t> file, std::string& error);

// One tile as the game draws it at zoom 1 over its black background: the atlas cell's pixels
// multiplied by the tint, then by their alpha, rounded to nearest (c * t * a * ta / 255^3).
// Cells outside the atlas are transparent. NOTHING tiles are black.
void tinted_cell(const Atlas& atlas, const Tile& tile, uint8_t out_rgb[CELL_BYTES]);
// The mean of tinted_cell's 256 pixels, rounded to nearest: a tile below scale 16.
void mean_colour(const uint8_t cell_rgb[CELL_BYTES], uint8_t out_rgb[3]);

// The colour of a biome in --biomes maps (its `color`), black for an unknown id.
Color biome_map_colour(int32_t biome_id);

}  // namespace larch::map
