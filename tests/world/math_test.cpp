/*
 * Pins the integer grid arithmetic that chunk lookup rests on: world positions floor to grid
 * positions, and a grid position splits into a chunk of 32 by 32 tiles and a local position from 0
 * to 31. The tests concentrate on negative coordinates and the limits of int64_t, where plain C++
 * division, remainder and signed overflow would go wrong.
 */
#include "world/math.hpp"

#include <gtest/gtest.h>

#include <unordered_map>

namespace larch {
namespace {

// A cast to an integer truncates toward zero and would turn -0.5 into 0, while flooring gives -1.
// Whole values such as -1.0 must stay put.
TEST(GridCoordinates, FloatToIntegerRoundsTowardMinusInfinity) {
    const std::pair<Vector2, Vec2i> cases[] = {
        {{2.7f, -0.5f}, {2, -1}},
        {{-1.0f, 15.5f}, {-1, 15}},
        {{-0.0f, 0.0f}, {0, 0}},
        {{-33.0f, 31.99f}, {-33, 31}},
        {{-16777216.0f, 16777216.0f}, {-16777216, 16777216}},
    };
    for (const auto& [v, expected] : cases) {
        EXPECT_EQ(vec2_to_vec2i(v), expected) << v.x << ", " << v.y;
    }
}

// For -33 the chunk is -2 and the local position 31, since -2 * 32 + 31 = -33. C++ division and
// remainder would give -1 and -1.
TEST(GridCoordinates, FloorModuloAndChunkAtSmallBoundaries) {
    // grid -> (chunk, local)
    const std::pair<int64_t, std::pair<int64_t, int64_t>> cases[] = {
        {-33, {-2, 31}}, {-32, {-1, 0}}, {-1, {-1, 31}}, {0, {0, 0}}, {31, {0, 31}}, {32, {1, 0}},
    };
    for (const auto& [g, expected] : cases) {
        const Vec2i p{g, g};
        EXPECT_EQ(world_pos_to_chunk_pos(vec2i_to_vec2(p)),
                  (Vec2i{expected.first, expected.first}));
        EXPECT_EQ(get_local_chunk_pos(p), (Vec2i{expected.second, expected.second}));
    }
}

// Only the range is checked, because these values include ones a float world position cannot hold
// exactly.
TEST(GridCoordinates, LocalPositionStaysInRangeForExtremeNegatives) {
    for (int64_t g : {INT64_MIN + 1, int64_t{-16777216}, int64_t{-16777215}, INT64_MAX}) {
        const Vec2i local = get_local_chunk_pos({g, g});
        EXPECT_GE(local.x, 0);
        EXPECT_LE(local.x, 31);
    }
}

TEST(GridCoordinates, ChunkTimes32PlusLocalIsTheGridPositionOverASweep) {
    // Samples stay within 2^24 = 16777216 in magnitude, up to which a float holds each integer
    // exactly. Beyond that the trip through vec2i_to_vec2 could shift the chunk.
    const int64_t samples[] = {-16777216, -16777215, -1048577, -65536,
                               -4097,     16777216,  16777184, 8388607};
    auto check = [](int64_t g) {
        // Using g and -g puts both signs through one call. A failed ASSERT leaves only this
        // lambda, so the sweep goes on.
        const Vec2i p{g, -g};
        const Vec2i chunk = world_pos_to_chunk_pos(vec2i_to_vec2(p));
        const Vec2i local = get_local_chunk_pos(p);
        ASSERT_EQ(chunk.x * 32 + local.x, p.x) << g;
        ASSERT_EQ(chunk.y * 32 + local.y, p.y) << g;
    };
    for (int64_t g = -5000; g <= 5000; ++g) {
        check(g);
    }
    for (int64_t g : samples) {
        check(g);
    }
}

// Signed overflow is undefined in C++, so wrapping needs its own functions. For example 2^54 * 512
// = 2^63, which wraps to INT64_MIN, and INT64_MAX * 512 leaves -512 modulo 2^64.
TEST(GridCoordinates, WrappingArithmeticWrapsAtTheLimitsAndIsPlainInside) {
    constexpr int64_t two_54 = int64_t{1} << 54;
    const struct {
        int64_t result;
        int64_t expected;
    } cases[] = {
        {add_wrapping(INT64_MAX, 1), INT64_MIN},
        {add_wrapping(INT64_MIN, -2), INT64_MAX - 1},
        {add_wrapping(-5, 3), -2},
        {mul_wrapping(two_54, 32 * 16), INT64_MIN},
        {mul_wrapping(INT64_MAX, 32 * 16), -512},
        {mul_wrapping(INT64_MIN, 32), 0},
        {mul_wrapping(-3, 32), -96},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].result, cases[i].expected) << "case " << i;
    }
}

TEST(GridCoordinates, Vec2iToVec2DoesNotScale) {
    EXPECT_EQ(vec2i_to_vec2({25, 0}), (Vector2{25.0f, 0.0f}));
    EXPECT_EQ(vec2i_to_vec2({-3, 7}), (Vector2{-3.0f, 7.0f}));
}

TEST(GridCoordinates, Vec2iPrintsAsTypeNameWithFields) {
    EXPECT_EQ(to_string(Vec2i{3, -4}), "Vec2i{x = 3, y = -4}");
    EXPECT_EQ(to_string(Vec2i{0, 10}), "Vec2i{x = 0, y = 10}");
}

TEST(GridCoordinates, Vec2iWorksAsAHashKey) {
    std::unordered_map<Vec2i, int> m;
    m[{1, 2}] = 1;
    m[{2, 1}] = 2;
    m[{-1, -2}] = 3;
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ((m[{2, 1}]), 2);
    // Equal hashes would still be legal for a map. This asks for more: a symmetric mix such as x ^
    // y would make (1, 2) and (2, 1) collide.
    EXPECT_NE(std::hash<Vec2i>{}({1, 2}), std::hash<Vec2i>{}({2, 1}));
}

}  // namespace
}  // namespace larch
