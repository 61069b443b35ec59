/*
 * Turns PNG bytes into an RGBA atlas, and tiles into the RGB pixels a map shows. Loading reads the
 * file, then checks the size in its header, then decodes; the first step to fail leaves its reason
 * in `error`. Drawing uses integer arithmetic alone: a tile becomes one cell over black, and that
 * cell can be averaged into a single colour.
 */
#include "map/atlas.hpp"

#include <cstring>

#include "image/png_input.hpp"
#include "map/png_file.hpp"
#include "world/terrain.hpp"

namespace larch::map {

namespace {

// Exact rounding of c * t * a * ta / 255^3: the tinted colour, weighted by the tinted alpha,
// over black.
uint8_t composite(uint32_t c, uint32_t t, uint32_t a, uint32_t ta) {
    constexpr uint64_t DIVISOR = 255ull * 255 * 255;
    // Adding half the divisor before dividing rounds to nearest: c = 200 and t = 128, with both
    // alphas 255, come to 100.39 and give 100.
    return static_cast<uint8_t>((uint64_t{c} * t * a * ta + DIVISOR / 2) / DIVISOR);
}

}  // namespace

std::optional<Atlas> decode_atlas(std::span<const uint8_t> file, std::string& error) {
    const std::optional<image::PngSize> size = image::png_header_size(
        file,
        {static_cast<uint32_t>(atlas_size_needed.x), static_cast<uint32_t>(atlas_size_needed.y)},
        error);
    if (!size) {
        return std::nullopt;
    }
    Atlas atlas;
    if (!decode_png_rgba(file, atlas.width, atlas.height, atlas.rgba, error)) {
        return std::nullopt;
    }
    return atlas;
}

std::optional<Atlas> load_atlas(const std::string& path, std::string& error) {
    std::vector<uint8_t> file;
    if (!image::read_png_file(path.c_str(), file, error)) {
        return std::nullopt;
    }
    return decode_atlas(file, error);
}

void tinted_cell(const Atlas& atlas, const Tile& tile, uint8_t out_rgb[CELL_BYTES]) {
    // Black from the start, so the early return and the skipped pixels below need no write.
    std::memset(out_rgb, 0, CELL_BYTES);
    const int64_t column = tile.atlas_pos.x;
    const int64_t row = tile.atlas_pos.y;
    // Compared before multiplying, so that any stored position is safe.
    if (tile.type == NOTHING || column < 0 || row < 0 ||
        column >= (int64_t{atlas.width} + CELL - 1) / CELL ||
        row >= (int64_t{atlas.height} + CELL - 1) / CELL) {
        return;
    }
    for (uint64_t y = 0; y < CELL; ++y) {
        const uint64_t ay = static_cast<uint64_t>(row) * CELL + y;
        for (uint64_t x = 0; x < CELL; ++x) {
            const uint64_t ax = static_cast<uint64_t>(column) * CELL + x;
            // The bounds test above rounds up to whole cells: an atlas 40 pixels wide has (40 +
            // 15) / 16 = 3 columns, and column 2 has pixels just up to ax = 39.
            if (ax >= atlas.width || ay >= atlas.height) {
                continue;  // beyond the atlas: transparent
            }
            const uint8_t* in = atlas.rgba.data() + (ay * atlas.width + ax) * 4;
            uint8_t* out = out_rgb + (y * CELL + x) * 3;
            out[0] = composite(in[0], tile.color.r, in[3], tile.color.a);
            out[1] = composite(in[1], tile.color.g, in[3], tile.color.a);
            out[2] = composite(in[2], tile.color.b, in[3], tile.color.a);
        }
    }
}

void mean_colour(const uint8_t cell_rgb[CELL_BYTES], uint8_t out_rgb[3]) {
    for (int c = 0; c < 3; ++c) {
        uint32_t sum = 0;
        for (int p = 0; p < CELL * CELL; ++p) {
            sum += cell_rgb[p * 3 + c];
        }
        // A sum of 384 is a mean of 1.5: (384 + 128) / 256 = 2.
        out_rgb[c] = static_cast<uint8_t>((sum + CELL * CELL / 2) / (CELL * CELL));
    }
}

Color biome_map_colour(int32_t biome_id) {
    const Biome* const biome = find_biome(biome_id);
    return biome == nullptr ? Color{0, 0, 0, 255} : biome->color;
}

}  // namespace larch::map
