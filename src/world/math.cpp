/*
 * Converts float positions by flooring and then one shared integer cast; local positions stay in
 * integers.
 */
#include "world/math.hpp"

#include <cmath>

namespace larch {

int64_t whole_to_int(float whole) {
    // The value must fit in 32 bits: the inner cast is undefined beyond that.
    return static_cast<int64_t>(static_cast<int32_t>(whole));
}

Vec2i vec2_to_vec2i(Vector2 v) {
    return {whole_to_int(std::floor(v.x)), whole_to_int(std::floor(v.y))};
}

Vector2 vec2i_to_vec2(Vec2i v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y)};
}

Vec2i world_pos_to_chunk_pos(Vector2 v) {
    const float size = static_cast<float>(CHUNK_SIZE);
    // Flooring matters below zero: x = -1 gives -0.03125, hence chunk -1, where truncation alone
    // would give 0.
    return {whole_to_int(std::floor(v.x / size)), whole_to_int(std::floor(v.y / size))};
}

Vec2i get_local_chunk_pos(Vec2i p) {
    return {floor_mod(p.x, CHUNK_SIZE), floor_mod(p.y, CHUNK_SIZE)};
}

std::string to_string(Vec2i v) {
    return "Vec2i{x = " + std::to_string(v.x) + ", y = " + std::to_string(v.y) + "}";
}

}  // namespace larch
