// Grid coordinates: the integer vector, the tile and chunk sizes, and every conversion between
// pixel, grid, chunk and local positions.
//
//   pixel  (Vector2, world pixels)    grid = floor(pixel / 16)
//   grid   (Vec2i, tiles)             chunk = floor(grid / 32), found in 32-bit floats
//   chunk  (Vec2i, chunks)            local = grid floored-modulo 32, found in integers
//   local  (Vec2i, 0..31)             grid = chunk * 32 + local
//
// Float paths are exact while grid magnitudes stay within 2^24 tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/values.hpp"

namespace larch {

struct Vec2i {
    int64_t x;
    int64_t y;

    friend bool operator==(const Vec2i&, const Vec2i&) = default;
};

inline constexpr int64_t TILE_SIZE = 16;   // world pixels per tile side
inline constexpr int64_t CHUNK_SIZE = 32;  // tiles per chunk side

// Floored modulo for b > 0: the result is 0..b-1 also for negative a (tile -1 is at local 31),
// where C++'s % keeps the sign of the dividend.
constexpr int64_t floor_mod(int64_t a, int64_t b) {
    return ((a % b) + b) % b;
}

// Two's-complement wrapping sum and product. Positions derived from a chunk's stored position,
// which a chunk file can set anywhere in the 64-bit range, use these so that they stay defined
// behaviour; within play they are the plain sum and product.
constexpr int64_t add_wrapping(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t mul_wrapping(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Grid coordinate of local coordinate `local` (0..31) in chunk coordinate `chunk`:
// chunk * 32 + local, wrapping.
constexpr int64_t grid_coordinate(int64_t chunk, int64_t local) {
    return add_wrapping(mul_wrapping(chunk, CHUNK_SIZE), local);
}

// A whole-number float as an integer, truncated through a 32-bit signed integer and widened with
// its sign: exact for the whole numbers that floor produces within the 32-bit range.
int64_t whole_to_int(float whole);

// Floors each component in floats, then converts through a 32-bit signed integer.
Vec2i vec2_to_vec2i(Vector2 v);
// Each component to the nearest float, unscaled.
Vector2 vec2i_to_vec2(Vec2i v);
// Chunk containing a grid position held as floats: floor(v / 32) in floats.
Vec2i world_pos_to_chunk_pos(Vector2 v);
// Position inside its chunk of an integer grid position, each component 0..31.
Vec2i get_local_chunk_pos(Vec2i p);

// "%v" form of a Vec2i: "Vec2i{x = 3, y = -4}".
std::string to_string(Vec2i v);

}  // namespace larch

template <>
struct std::hash<larch::Vec2i> {
    size_t operator()(const larch::Vec2i& v) const noexcept {
        // Mix both coordinates so that neighbouring chunks land in different buckets.
        uint64_t h = static_cast<uint64_t>(v.x) * 0x9E3779B97F4A7C15ULL;
        h ^= static_cast<uint64_t>(v.y) + 0x7F4A7C159E3779B9ULL + (h << 6) + (h >> 2);
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 32;
        return static_cast<size_t>(h);
    }
};
