#include "game/draw.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "game/player.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"
#include "world/math.hpp"
#include "world/tiles.hpp"

namespace larch {

namespace {

// Tile pixels (world pixels of a tile's top-left corner) from first to last, inclusive.
struct PixelSpan {
    int64_t first, last;
};
struct PixelRange {
    PixelSpan x, y;
};

constexpr PixelSpan ALL_PIXELS{std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max()};

// A finite double as an int64, saturating at the ends of the range.
int64_t saturate_to_int64(double value) {
    constexpr double two_63 = 9223372036854775808.0;
    if (value <= -two_63) {
        return std::numeric_limits<int64_t>::min();
    }
    if (value >= two_63) {
        return std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(value);
}

// One axis of visible_pixels: the top-left pixels p whose tile [p, p + 16) may overlap the
// world pixels the camera shows on a screen `size` pixels long.
PixelSpan visible_span(double target, double offset, double zoom, int size) {
    const double shown_from = target - offset / zoom;
    const double shown_to = target + (size - offset) / zoom;
    // The platform places and culls in floats; a tile's pixel also rounds on its way to a
    // float. Both err by a few units in 2^-24 of the magnitudes involved, far inside this.
    const double slack =
        TILE_SIZE + (std::fabs(target) + (std::fabs(offset) + size) / zoom) * 0x1p-16;
    const double first = std::floor(shown_from - TILE_SIZE - slack);
    const double last = std::ceil(shown_to + slack);
    if (!std::isfinite(first) || !std::isfinite(last)) {
        return ALL_PIXELS;  // a zoom so small that the screen spans more than a double
    }
    return {saturate_to_int64(first), saturate_to_int64(last)};
}

// The local positions 0..31 along one axis of a chunk whose first tile is at pixel `origin`
// that fall in the span; first > last when none does.
struct LocalSpan {
    int64_t first, last;
};

LocalSpan local_span(int64_t origin, const PixelSpan& span) {
    // A chunk's origin is its key times 512, wrapped: a multiple of 512, so its last tile's
    // pixel cannot overflow and the differences below stay within one chunk.
    const int64_t last_tile = origin + (CHUNK_SIZE - 1) * TILE_SIZE;
    if (span.last < origin || span.first > last_tile) {
        return {0, -1};
    }
    return {span.first <= origin ? 0 : (span.first - origin + TILE_SIZE - 1) / TILE_SIZE,
            span.last >= last_tile ? CHUNK_SIZE - 1 : (span.last - origin) / TILE_SIZE};
}

// The tile pixels whose tiles a camera may show on a screen of that size (pixels): a tile outside
// the range has no pixel on screen; one inside may still be culled by the platform. A camera
// that is not ordinary (zoom not positive, a coordinate not finite) gets the whole range.
PixelRange visible_pixels(const Camera2D& camera, int screen_width, int screen_height) {
    const bool ordinary = camera.zoom > 0.0f && std::isfinite(camera.zoom) &&
                          std::isfinite(camera.target.x) && std::isfinite(camera.target.y) &&
                          std::isfinite(camera.offset.x) && std::isfinite(camera.offset.y);
    if (!ordinary) {
        return {ALL_PIXELS, ALL_PIXELS};  // no bounds worth trusting: visit every tile
    }
    return {visible_span(camera.target.x, camera.offset.x, camera.zoom, screen_width),
            visible_span(camera.target.y, camera.offset.y, camera.zoom, screen_height)};
}

}  // namespace

Texture2D load_tilemap(const char* path) {
    // Refused, with its one warning, unless every cell drawn lies inside it.
    return LoadTextureAtLeast(path, static_cast<int>(atlas_size_needed.x),
                              static_cast<int>(atlas_size_needed.y));
}

void unload_tilemap(Texture2D atlas) {
    UnloadTexture(atlas);
}

void draw_tile(const Texture2D& atlas, Vector2 atlas_cell, Vector2 position, Color tint) {
    const float size = static_cast<float>(TILE_SIZE);
    const Rectangle source{atlas_cell.x * size, atlas_cell.y * size, size, size};
    DrawTextureRec(atlas, source, position, tint);
}

void draw_world(const World& world, const Camera2D& camera, const Texture2D& atlas) {
    const PixelRange view = visible_pixels(camera, GetScreenWidth(), GetScreenHeight());
    for (const auto& [key, chunk] : world.chunks) {
        // Every chunk is placed, since any key can wrap into view; only tiles in view are read.
        const LocalSpan xs = local_span(mul_wrapping(grid_coordinate(key.x, 0), TILE_SIZE), view.x);
        const LocalSpan ys = local_span(mul_wrapping(grid_coordinate(key.y, 0), TILE_SIZE), view.y);
        for (int64_t x = xs.first; x <= xs.last; ++x) {
            for (int64_t y = ys.first; y <= ys.last; ++y) {
                const Tile& tile = tile_at(chunk, x, y);
                if (tile.type == NOTHING) {
                    continue;
                }
                // Placed by the map key, not the chunk's own position field, and computed in
                // integers before the one conversion to float. Wrapping: a key derived from a
                // stored position may lie anywhere in the 64-bit range.
                const int64_t grid_x = grid_coordinate(key.x, x);
                const int64_t grid_y = grid_coordinate(key.y, y);
                const Vector2 pixel{static_cast<float>(mul_wrapping(grid_x, TILE_SIZE)),
                                    static_cast<float>(mul_wrapping(grid_y, TILE_SIZE))};
                draw_tile(atlas, vec2i_to_vec2(tile.atlas_pos), pixel, tile.color);
            }
        }
    }
}

void draw_player(const Player& player, const Texture2D& atlas) {
    draw_tile(atlas, vec2i_to_vec2(player_atlas_cell), player.position, PLAYER_TINT);
}

}  // namespace larch
