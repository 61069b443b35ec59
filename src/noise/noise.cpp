#include "noise/noise.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "noise/exact_float.hpp"

namespace larch {

namespace {

constexpr double SKEW_2D = 0.366025403784439;  // as written, not the nearest to (sqrt3 - 1) / 2
constexpr double UNSKEW_2D = -0.21132486540518713;  // (sqrt3 - 3) / 6
constexpr float RSQUARED_2D = 0.5f;                 // squared radius of a vertex's influence
constexpr uint64_t PRIME_X = 0x5205402B9270C86FULL;
constexpr uint64_t PRIME_Y = 0x598CD327003817B5ULL;
constexpr uint64_t HASH_MULTIPLIER = 0x53A3F72DEEC546F5ULL;
constexpr double NORMALIZER_2D = 0.01001634121365712;

// The unskew factor and the expressions built from it, each rounded once to float.
constexpr float UNSKEW = bit_cast<float>(0xBE58658Cu);      // UNSKEW_2D
constexpr float FAR_SLOPE = bit_cast<float>(0xC049E69Du);   // 2 (1 + 2 G) (1 / G + 2)
constexpr float FAR_OFFSET = bit_cast<float>(0xBF2AAAABu);  // -2 (1 + 2 G)^2
constexpr float FAR_CORNER = bit_cast<float>(0x3F13CD3Au);  // 1 + 2 G
constexpr float SIDE_NEAR = bit_cast<float>(0x3E58658Cu);   // -G
constexpr float SIDE_FAR = bit_cast<float>(0xBF49E69Du);    // -(1 + G)

static_assert(UNSKEW == static_cast<float>(UNSKEW_2D));
static_assert(FAR_SLOPE ==
              static_cast<float>(2.0 * (1.0 + 2.0 * UNSKEW_2D) * (1.0 / UNSKEW_2D + 2.0)));
static_assert(FAR_OFFSET ==
              static_cast<float>(-2.0 * (1.0 + 2.0 * UNSKEW_2D) * (1.0 + 2.0 * UNSKEW_2D)));
static_assert(FAR_CORNER == static_cast<float>(1.0 + 2.0 * UNSKEW_2D));
static_assert(SIDE_NEAR == static_cast<float>(-UNSKEW_2D));
static_assert(SIDE_FAR == static_cast<float>(-(1.0 + UNSKEW_2D)));

// One gradient component: float(float(unit) / NORMALIZER_2D), the division in double.
constexpr float gradient_magnitude(double unit) {
    return static_cast<float>(static_cast<double>(static_cast<float>(unit)) / NORMALIZER_2D);
}

// 128 gradient vectors, x at index 2k and y at 2k + 1: the 24 base directions repeated.
// Built at compile time, so no optimiser can fold the intermediate rounding to float away.
constexpr std::array<float, 256> GRADIENTS_2D = [] {
    constexpr float a = gradient_magnitude(0.38268343236509);   // sin 22.5 deg
    constexpr float b = gradient_magnitude(0.923879532511287);  // cos 22.5 deg
    constexpr float c = gradient_magnitude(0.130526192220052);  // sin 7.5 deg
    constexpr float d = gradient_magnitude(0.608761429008721);  // sin 37.5 deg
    constexpr float e = gradient_magnitude(0.793353340291235);  // cos 37.5 deg
    constexpr float f = gradient_magnitude(0.99144486137381);   // cos 7.5 deg
    static_assert(bit_cast<uint32_t>(a) == 0x4218D2DAu);
    static_assert(bit_cast<uint32_t>(b) == 0x42B87975u);
    static_assert(bit_cast<uint32_t>(c) == 0x4150804Du);
    static_assert(bit_cast<uint32_t>(d) == 0x42731B78u);
    static_assert(bit_cast<uint32_t>(e) == 0x429E696Cu);
    static_assert(bit_cast<uint32_t>(f) == 0x42C5F72Au);
    // clang-format off
    constexpr float base[48] = {
        a,  b,  b,  a,  b,  -a, a,  -b, -a, -b, -b, -a, -b, a,  -a, b,   // 67.5 deg, -45 per step
        c,  f,  d,  e,  e,  d,  f,  c,  f,  -c, e,  -d, d,  -e, c,  -f,  // 82.5 .. -82.5 deg
        -c, -f, -d, -e, -e, -d, -f, -c, -f, c,  -e, d,  -d, e,  -c, f,   // -97.5 .. 97.5 deg
    };
    // clang-format on
    std::array<float, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = base[i % 48];
    }
    return table;
}();

// The evaluation, step by step. noise_2d runs the steps one after another at one point;
// noise_2d_batch runs each step as a loop over a block of points, so that the compiler
// vectorises it. Both are built from the functions below; where a choice is cheaper as a
// branch at one point and as a mask in a loop, its two forms stand side by side.

// The two ways to take when ? a : b between computed floats; both give the same bits. A
// conditional is kept as a branch (the operands might trap), which stops the vectoriser but
// costs a single evaluation little; on bit patterns it is integer work, which a vectorised
// loop does at no cost but a single evaluation pays for in moves between registers.
struct Branch {
    static float select(bool when, float a, float b) { return when ? a : b; }
};
struct Mask {
    static float select(bool when, float a, float b) {
        const uint32_t mask = 0u - static_cast<uint32_t>(when);
        return bit_cast<float>((bit_cast<uint32_t>(a) & mask) | (bit_cast<uint32_t>(b) & ~mask));
    }
};

struct Skewed {
    double x;
    double y;
};

Skewed skew(double x, double y) {
    const double s = (x + y) * SKEW_2D;
    return {x + s, y + s};
}

// The floor in two halves, so that no comparison crosses widths in a vectorised loop: v -
// trunc(v) is exact, so adding 1 to a negative remainder rounds the same as v - (trunc(v) -
// 1) does, and adding -0 leaves any other remainder as it is, -0 included. Int is int32_t
// when the value is known to fit, which lets the compiler vectorise the conversion.
template <typename Int>
struct Truncated {
    Int whole;    // v truncated toward zero
    double rest;  // v - whole, exact
    double step;  // 1 where rest is negative, otherwise -0
};

template <typename Int>
Truncated<Int> truncate(double v) {
    const Int whole = static_cast<Int>(v);
    const double rest = v - static_cast<double>(whole);
    return {whole, rest, rest < 0.0 ? 1.0 : -0.0};
}

// floor(v), and v - floor(v) rounded to float: the point's offset inside its cell.
template <typename Int>
Int cell_base(const Truncated<Int>& v) {
    return v.whole - static_cast<Int>(v.step);
}
template <typename Int>
float cell_offset(const Truncated<Int>& v) {
    return static_cast<float>(v.rest + v.step);
}

// The point's offset from its cell's base vertex; t is the unskew term both components share.
struct Unskewed {
    float t;
    float dx;
    float dy;
};

Unskewed unskew(float xi, float yi) {
    const float t = (xi + yi) * UNSKEW;
    return {t, xi + t, yi + t};
}

// What is left of a vertex's radius at offset (dx, dy) from it: the vertex adds a term when
// this is above 0.
float reach(float dx, float dy) {
    return (RSQUARED_2D - dx * dx) - dy * dy;
}

// The far corner (xb + 1, yb + 1): its offset (either component), and its reach from t and
// the base vertex's reach a0, in this order.
float far_offset(float dx0) {
    return dx0 - FAR_CORNER;
}
float far_reach(float t, float a0) {
    return ((FAR_SLOPE * t) + FAR_OFFSET) + a0;
}

// The side corner is (xb, yb + 1) when dy0 > dx0, otherwise (ties included) (xb + 1, yb).
bool side_along_y(const Unskewed& u) {
    return u.dy > u.dx;
}
template <typename Choose>
float side_dx(float dx0, bool along_y) {
    return dx0 + Choose::select(along_y, SIDE_NEAR, SIDE_FAR);
}
template <typename Choose>
float side_dy(float dy0, bool along_y) {
    return dy0 + Choose::select(along_y, SIDE_FAR, SIDE_NEAR);
}

// A vertex's weight from its reach a > 0: the square of a, squared again.
float falloff(float a) {
    return (a * a) * (a * a);
}

// The hash bases of the base vertex (xb, yb) and the step to a neighbour's, which wrap;
// unsigned arithmetic keeps that defined. A vertex's bases enter its hash xored together.
uint64_t hash_base_x(int64_t xb) {
    return static_cast<uint64_t>(xb) * PRIME_X;
}
uint64_t hash_base_y(int64_t yb) {
    return static_cast<uint64_t>(yb) * PRIME_Y;
}
// The step from the base vertex's hash bases to the side corner's: PRIME_Y along y,
// otherwise PRIME_X. A vectorised loop keeps the choice as y_mask, every bit set along y.
uint64_t side_step_x(bool along_y) {
    return along_y ? 0u : PRIME_X;
}
uint64_t side_step_y(bool along_y) {
    return along_y ? PRIME_Y : 0u;
}
uint64_t side_mask(bool along_y) {
    return 0u - static_cast<uint64_t>(along_y);
}
uint64_t masked_side_step_x(uint64_t y_mask) {
    return PRIME_X & ~y_mask;
}
uint64_t masked_side_step_y(uint64_t y_mask) {
    return PRIME_Y & y_mask;
}

// Gradient of the vertex with xored hash bases h, dotted with the offset (dx, dy).
float gradient_dot(uint64_t seed, uint64_t h, float dx, float dy) {
    h = (seed ^ h) * HASH_MULTIPLIER;
    // Arithmetic shift: the sign copies reach bits 6 and 7, which the mask keeps.
    h ^= static_cast<uint64_t>(static_cast<int64_t>(h) >> 58);
    const size_t i = h & 0xFE;
    return GRADIENTS_2D[i] * dx + GRADIENTS_2D[i + 1] * dy;
}

// Points per block: the block's arrays stay in the first-level cache between the passes.
constexpr size_t BLOCK = 64;

// The seed-independent steps at BLOCK points.
template <typename Int>
struct Lattice {
    Int xb[BLOCK];  // base vertex
    Int yb[BLOCK];
    int32_t y_mask[BLOCK];  // side_mask(along_y), in 32 bits
    float dx[3][BLOCK];
    float dy[3][BLOCK];
    float weight[3][BLOCK];  // falloff(a) when a > 0, otherwise -1: outside the radius
};

// Skew and truncation in one loop, the rest of the lattice step in a second: the step (1 or
// -0) goes through memory, because in the same loop the compiler folds the addition into a
// branch.
template <typename Int>
void evaluate_lattice(const double* x, const double* y, size_t n, Lattice<Int>& c) {
    Int whole[2][BLOCK];
    double rest[2][BLOCK];
    double step[2][BLOCK];
    for (size_t k = 0; k < n; ++k) {
        const Skewed s = skew(x[k], y[k]);
        const Truncated<Int> tx = truncate<Int>(s.x);
        const Truncated<Int> ty = truncate<Int>(s.y);
        whole[0][k] = tx.whole;
        whole[1][k] = ty.whole;
        rest[0][k] = tx.rest;
        rest[1][k] = ty.rest;
        step[0][k] = tx.step;
        step[1][k] = ty.step;
    }
    for (size_t k = 0; k < n; ++k) {
        const Truncated<Int> tx{whole[0][k], rest[0][k], step[0][k]};
        const Truncated<Int> ty{whole[1][k], rest[1][k], step[1][k]};
        const Unskewed u = unskew(cell_offset(tx), cell_offset(ty));
        const bool along_y = side_along_y(u);
        const float dx1 = far_offset(u.dx);
        const float dy1 = far_offset(u.dy);
        const float dx2 = side_dx<Mask>(u.dx, along_y);
        const float dy2 = side_dy<Mask>(u.dy, along_y);
        const float a0 = reach(u.dx, u.dy);
        const float a1 = far_reach(u.t, a0);
        const float a2 = reach(dx2, dy2);

        c.xb[k] = cell_base(tx);
        c.yb[k] = cell_base(ty);
        c.y_mask[k] = static_cast<int32_t>(side_mask(along_y));
        c.dx[0][k] = u.dx;
        c.dy[0][k] = u.dy;
        c.dx[1][k] = dx1;
        c.dy[1][k] = dy1;
        c.dx[2][k] = dx2;
        c.dy[2][k] = dy2;
        c.weight[0][k] = Mask::select(a0 > 0.0f, falloff(a0), -1.0f);
        c.weight[1][k] = Mask::select(a1 > 0.0f, falloff(a1), -1.0f);
        c.weight[2][k] = Mask::select(a2 > 0.0f, falloff(a2), -1.0f);
    }
}

// One seed's values at the block's points. The gradient lookups stay scalar; the sum is a
// second, vectorised loop, in which a vertex outside the radius adds nothing: the first term
// falls back to +0 (the sum's start), the others to -0, which leaves every sum unchanged, the
// sign of a zero included.
template <typename Int>
void sum_vertices(const Lattice<Int>& c, uint64_t seed, size_t n, float* out) {
    float dot[3][BLOCK];
    for (size_t k = 0; k < n; ++k) {
        const uint64_t hx0 = hash_base_x(c.xb[k]);
        const uint64_t hy0 = hash_base_y(c.yb[k]);
        const uint64_t y_mask = static_cast<uint64_t>(static_cast<int64_t>(c.y_mask[k]));
        dot[0][k] = gradient_dot(seed, hx0 ^ hy0, c.dx[0][k], c.dy[0][k]);
        dot[1][k] = gradient_dot(seed, (hx0 + PRIME_X) ^ (hy0 + PRIME_Y), c.dx[1][k], c.dy[1][k]);
        dot[2][k] = gradient_dot(
            seed, (hx0 + masked_side_step_x(y_mask)) ^ (hy0 + masked_side_step_y(y_mask)),
            c.dx[2][k], c.dy[2][k]);
    }
    for (size_t k = 0; k < n; ++k) {
        const float w0 = c.weight[0][k];
        const float w1 = c.weight[1][k];
        const float w2 = c.weight[2][k];
        float value = Mask::select(w0 >= 0.0f, w0 * dot[0][k], 0.0f);
        value += Mask::select(w1 >= 0.0f, w1 * dot[1][k], -0.0f);
        value += Mask::select(w2 >= 0.0f, w2 * dot[2][k], -0.0f);
        out[k] = value;
    }
}

template <typename Int>
void evaluate_block(std::span<const int64_t> seeds, const double* x, const double* y, size_t n,
                    float* const* out, size_t offset) {
    Lattice<Int> lattice;
    evaluate_lattice(x, y, n, lattice);
    for (size_t k = 0; k < seeds.size(); ++k) {
        sum_vertices(lattice, static_cast<uint64_t>(seeds[k]), n, out[k] + offset);
    }
}

// True when every skewed coordinate of the points lies within int32: |xs| <= |x| + 0.37 (|x| +
// |y|) stays below 2^31 while |x| and |y| are below 2^30. Compares the upper halves of the bit
// patterns without their sign (2^30 is 0x41D00000 00000000; NaN compares above), which the
// compiler vectorises.
bool fits_int32(const double* x, const double* y, size_t n) {
    uint32_t largest = 0;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t hx = static_cast<uint32_t>(bit_cast<uint64_t>(x[k]) >> 32) & 0x7FFFFFFFu;
        const uint32_t hy = static_cast<uint32_t>(bit_cast<uint64_t>(y[k]) >> 32) & 0x7FFFFFFFu;
        largest = hx > largest ? hx : largest;
        largest = hy > largest ? hy : largest;
    }
    return largest < 0x41D00000u;
}

}  // namespace

float noise_2d(int64_t seed, double x, double y) {
    const Skewed s = skew(x, y);
    const Truncated<int64_t> tx = truncate<int64_t>(s.x);
    const Truncated<int64_t> ty = truncate<int64_t>(s.y);
    const uint64_t hx0 = hash_base_x(cell_base(tx));
    const uint64_t hy0 = hash_base_y(cell_base(ty));
    const uint64_t hash_seed = static_cast<uint64_t>(seed);
    const Unskewed u = unskew(cell_offset(tx), cell_offset(ty));

    // The first term replaces the start, so that a -0 term stays -0.
    float value = 0.0f;
    const float a0 = reach(u.dx, u.dy);
    if (a0 > 0.0f) {
        value = falloff(a0) * gradient_dot(hash_seed, hx0 ^ hy0, u.dx, u.dy);
    }
    const float a1 = far_reach(u.t, a0);
    if (a1 > 0.0f) {
        value += falloff(a1) * gradient_dot(hash_seed, (hx0 + PRIME_X) ^ (hy0 + PRIME_Y),
                                            far_offset(u.dx), far_offset(u.dy));
    }
    const bool along_y = side_along_y(u);
    const float dx2 = side_dx<Branch>(u.dx, along_y);
    const float dy2 = side_dy<Branch>(u.dy, along_y);
    const float a2 = reach(dx2, dy2);
    if (a2 > 0.0f) {
        value +=
            falloff(a2) * gradient_dot(hash_seed,
                                       (hx0 + side_step_x(along_y)) ^ (hy0 + side_step_y(along_y)),
                                       dx2, dy2);
    }
    return value;
}

void noise_2d_batch(std::span<const int64_t> seeds, std::span<const double> x,
                    std::span<const double> y, std::span<float* const> out) {
    for (size_t start = 0; start < x.size(); start += BLOCK) {
        const size_t n = std::min(BLOCK, x.size() - start);
        const double* bx = x.data() + start;
        const double* by = y.data() + start;
        if (fits_int32(bx, by, n)) {
            evaluate_block<int32_t>(seeds, bx, by, n, out.data(), start);
        } else {
            evaluate_block<int64_t>(seeds, bx, by, n, out.data(), start);
        }
    }
}

}  // namespace larch
