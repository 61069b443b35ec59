#include "noise/noise.hpp"

#include <algorithm>
#include <bit>

namespace larch {

using namespace noise_detail;

namespace {

// when ? a : b on bit patterns. A conditional between computed floats is kept as a branch
// (the operands might trap), which stops the vectoriser; a mask is plain integer work.
float select(bool when, float a, float b) {
    const uint32_t mask = 0u - static_cast<uint32_t>(when);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) |
                                (std::bit_cast<uint32_t>(b) & ~mask));
}

// Points per block: the block's arrays stay in the first-level cache between the passes.
constexpr size_t BLOCK = 64;

// The seed-independent part of the evaluation at BLOCK points, in arrays so that each pass is
// a simple loop. Int is int32_t when every skewed coordinate of the block fits in it, which
// lets the compiler vectorise the floor, and int64_t otherwise.
template <typename Int>
struct Lattice {
    Int xb[BLOCK];  // base vertex
    Int yb[BLOCK];
    int32_t along_y[BLOCK];  // -1 when the side corner is (xb, yb + 1), 0 for (xb + 1, yb)
    float dx[3][BLOCK];      // offsets from the base, far and side vertex
    float dy[3][BLOCK];
    float weight[3][BLOCK];  // (a * a) * (a * a) when a > 0, otherwise -1: outside the radius
};

// The lattice work in two loops that the compiler vectorises. The floor is split so that
// no comparison crosses widths: v - trunc(v) is exact, so adding 1 to a negative remainder
// rounds the same as v - (trunc(v) - 1) does, and adding -0 leaves any other remainder as it
// is, -0 included. The step (1 or -0) goes through memory: in the same loop the compiler
// folds the addition into a branch.
template <typename Int>
void evaluate_lattice(const double* x, const double* y, size_t n, Lattice<Int>& c) {
    Int truncated[2][BLOCK];
    double rest[2][BLOCK];
    double step[2][BLOCK];  // 1 where the remainder is negative, otherwise -0
    for (size_t k = 0; k < n; ++k) {
        const double s = (x[k] + y[k]) * SKEW_2D;
        const double xs = x[k] + s;
        const double ys = y[k] + s;
        const Int xt = static_cast<Int>(xs);
        const Int yt = static_cast<Int>(ys);
        const double xr = xs - static_cast<double>(xt);
        const double yr = ys - static_cast<double>(yt);
        truncated[0][k] = xt;
        truncated[1][k] = yt;
        rest[0][k] = xr;
        rest[1][k] = yr;
        step[0][k] = xr < 0.0 ? 1.0 : -0.0;
        step[1][k] = yr < 0.0 ? 1.0 : -0.0;
    }
    for (size_t k = 0; k < n; ++k) {
        c.xb[k] = truncated[0][k] - static_cast<Int>(step[0][k]);
        c.yb[k] = truncated[1][k] - static_cast<Int>(step[1][k]);
        const float xi = static_cast<float>(rest[0][k] + step[0][k]);
        const float yi = static_cast<float>(rest[1][k] + step[1][k]);

        const float t = (xi + yi) * G;
        const float dx0 = xi + t;
        const float dy0 = yi + t;
        const float a0 = (RSQUARED_2D - dx0 * dx0) - dy0 * dy0;
        const float a1 = ((A1 * t) + A2) + a0;
        const bool along_y = dy0 > dx0;
        const float dx2 = dx0 + select(along_y, P, Q);
        const float dy2 = dy0 + select(along_y, Q, P);
        const float a2 = (RSQUARED_2D - dx2 * dx2) - dy2 * dy2;
        const float w0 = (a0 * a0) * (a0 * a0);
        const float w1 = (a1 * a1) * (a1 * a1);
        const float w2 = (a2 * a2) * (a2 * a2);

        c.along_y[k] = -static_cast<int32_t>(along_y);
        c.dx[0][k] = dx0;
        c.dy[0][k] = dy0;
        c.dx[1][k] = dx0 - K;
        c.dy[1][k] = dy0 - K;
        c.dx[2][k] = dx2;
        c.dy[2][k] = dy2;
        c.weight[0][k] = select(a0 > 0.0f, w0, -1.0f);
        c.weight[1][k] = select(a1 > 0.0f, w1, -1.0f);
        c.weight[2][k] = select(a2 > 0.0f, w2, -1.0f);
    }
}

// Gradient of a vertex whose hash bases, xored together, are h, dotted with (dx, dy).
float gradient_dot(uint64_t seed, uint64_t h, float dx, float dy) {
    h = (seed ^ h) * HASH_MULTIPLIER;
    h ^= static_cast<uint64_t>(static_cast<int64_t>(h) >> 58);
    const size_t i = h & 0xFE;
    return GRADIENTS_2D[i] * dx + GRADIENTS_2D[i + 1] * dy;
}

// The sum of one seed's vertex terms. The gradient lookups stay scalar; the sum is a second,
// vectorised loop. A vertex outside the radius adds nothing: the first term falls back to +0
// (the sum's start), the others to -0, which leaves every sum unchanged, the sign of a zero
// included.
template <typename Int>
void sum_vertices(const Lattice<Int>& c, uint64_t seed, size_t n, float* out) {
    float dot[3][BLOCK];
    for (size_t k = 0; k < n; ++k) {
        const uint64_t hx0 = static_cast<uint64_t>(static_cast<int64_t>(c.xb[k])) * PRIME_X;
        const uint64_t hy0 = static_cast<uint64_t>(static_cast<int64_t>(c.yb[k])) * PRIME_Y;
        const uint64_t y_mask = static_cast<uint64_t>(static_cast<int64_t>(c.along_y[k]));
        dot[0][k] = gradient_dot(seed, hx0 ^ hy0, c.dx[0][k], c.dy[0][k]);
        dot[1][k] = gradient_dot(seed, (hx0 + PRIME_X) ^ (hy0 + PRIME_Y), c.dx[1][k], c.dy[1][k]);
        dot[2][k] = gradient_dot(seed, (hx0 + (PRIME_X & ~y_mask)) ^ (hy0 + (PRIME_Y & y_mask)),
                                 c.dx[2][k], c.dy[2][k]);
    }
    for (size_t k = 0; k < n; ++k) {
        const float w0 = c.weight[0][k];
        const float w1 = c.weight[1][k];
        const float w2 = c.weight[2][k];
        const float t0 = w0 * dot[0][k];
        const float t1 = w1 * dot[1][k];
        const float t2 = w2 * dot[2][k];
        float value = select(w0 >= 0.0f, t0, 0.0f);
        value += select(w1 >= 0.0f, t1, -0.0f);
        value += select(w2 >= 0.0f, t2, -0.0f);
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
        const uint32_t hx =
            static_cast<uint32_t>(std::bit_cast<uint64_t>(x[k]) >> 32) & 0x7FFFFFFFu;
        const uint32_t hy =
            static_cast<uint32_t>(std::bit_cast<uint64_t>(y[k]) >> 32) & 0x7FFFFFFFu;
        largest = hx > largest ? hx : largest;
        largest = hy > largest ? hy : largest;
    }
    return largest < 0x41D00000u;
}

}  // namespace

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
