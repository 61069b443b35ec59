// Seeded 2-D gradient noise (OpenSimplex2, fast variant). Uses none of the game's types.
//
// Every constant, integer width and floating-point operation order is fixed so that the same
// arguments give the same bits on every run, compiler and optimisation level.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace larch {

namespace noise_detail {

inline constexpr double SKEW_2D = 0.366025403784439;  // as written, not the nearest to (sqrt3-1)/2
inline constexpr double UNSKEW_2D = -0.21132486540518713;  // (sqrt3 - 3) / 6
inline constexpr float RSQUARED_2D = 0.5f;
inline constexpr uint64_t PRIME_X = 0x5205402B9270C86FULL;
inline constexpr uint64_t PRIME_Y = 0x598CD327003817B5ULL;
inline constexpr uint64_t HASH_MULTIPLIER = 0x53A3F72DEEC546F5ULL;
inline constexpr double NORMALIZER_2D = 0.01001634121365712;

// The unskew factor and the expressions built from it, each rounded once to float.
inline constexpr float G = std::bit_cast<float>(0xBE58658Cu);   // UNSKEW_2D
inline constexpr float A1 = std::bit_cast<float>(0xC049E69Du);  // 2 (1 + 2 G) (1 / G + 2)
inline constexpr float A2 = std::bit_cast<float>(0xBF2AAAABu);  // -2 (1 + 2 G)^2
inline constexpr float K = std::bit_cast<float>(0x3F13CD3Au);   // 1 + 2 G
inline constexpr float P = std::bit_cast<float>(0x3E58658Cu);   // -G
inline constexpr float Q = std::bit_cast<float>(0xBF49E69Du);   // -(1 + G)

static_assert(G == static_cast<float>(UNSKEW_2D));
static_assert(A1 == static_cast<float>(2.0 * (1.0 + 2.0 * UNSKEW_2D) * (1.0 / UNSKEW_2D + 2.0)));
static_assert(A2 == static_cast<float>(-2.0 * (1.0 + 2.0 * UNSKEW_2D) * (1.0 + 2.0 * UNSKEW_2D)));
static_assert(K == static_cast<float>(1.0 + 2.0 * UNSKEW_2D));
static_assert(P == static_cast<float>(-UNSKEW_2D));
static_assert(Q == static_cast<float>(-(1.0 + UNSKEW_2D)));

// The six gradient magnitudes, each float(float(m) / NORMALIZER_2D) in double arithmetic,
// held as bit patterns: computing them at start-up lets a vectorising compiler skip the
// intermediate rounding to float and land 1 ulp off.
inline constexpr float GRAD_A = std::bit_cast<float>(0x4218D2DAu);  // sin 22.5 deg: 38.2059097
inline constexpr float GRAD_B = std::bit_cast<float>(0x42B87975u);  // cos 22.5 deg: 92.2372208
inline constexpr float GRAD_C = std::bit_cast<float>(0x4150804Du);  // sin 7.5 deg: 13.0313234
inline constexpr float GRAD_D = std::bit_cast<float>(0x42731B78u);  // sin 37.5 deg: 60.776825
inline constexpr float GRAD_E = std::bit_cast<float>(0x429E696Cu);  // cos 37.5 deg: 79.2059021
inline constexpr float GRAD_F = std::bit_cast<float>(0x42C5F72Au);  // cos 7.5 deg: 98.9827423

// 128 gradient vectors, x at index 2k and y at 2k + 1: the 24 base directions repeated.
inline constexpr std::array<float, 256> GRADIENTS_2D = [] {
    constexpr float a = GRAD_A, b = GRAD_B, c = GRAD_C, d = GRAD_D, e = GRAD_E, f = GRAD_F;
    constexpr float base[48] = {
        a,  b,  b,  a,  b,  -a, a,  -b, -a, -b, -b, -a, -b, a,  -a, b,   // 67.5 deg, -45 per step
        c,  f,  d,  e,  e,  d,  f,  c,  f,  -c, e,  -d, d,  -e, c,  -f,  // 82.5 .. -82.5 deg
        -c, -f, -d, -e, -e, -d, -f, -c, -f, c,  -e, d,  -d, e,  -c, f,   // -97.5 .. 97.5 deg
    };
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = base[i % 48];
    }
    return table;
}();

// Floor of v as an integer; v must lie within int64's range.
constexpr int64_t fast_floor(double v) {
    const int64_t i = static_cast<int64_t>(v);
    return static_cast<double>(i) > v ? i - 1 : i;
}

// Gradient of the vertex with hash bases (hx, hy), dotted with the offset (dx, dy).
inline float grad_2d(int64_t seed, int64_t hx, int64_t hy, float dx, float dy) {
    uint64_t h = static_cast<uint64_t>(seed ^ hx ^ hy) * HASH_MULTIPLIER;
    // Arithmetic shift: the sign copies reach bits 6 and 7, which the mask keeps.
    h ^= static_cast<uint64_t>(static_cast<int64_t>(h) >> 58);
    const uint64_t i = h & 0xFE;
    return GRADIENTS_2D[i] * dx + GRADIENTS_2D[i + 1] * dy;
}

// The evaluation on already skewed coordinates.
inline float _internal_noise_2d_unskewed_base(int64_t seed, double xs, double ys) {
    const int64_t xb = fast_floor(xs);
    const int64_t yb = fast_floor(ys);
    const float xi = static_cast<float>(xs - static_cast<double>(xb));
    const float yi = static_cast<float>(ys - static_cast<double>(yb));
    // Hash bases wrap; unsigned arithmetic keeps that defined.
    const uint64_t hx0 = static_cast<uint64_t>(xb) * PRIME_X;
    const uint64_t hy0 = static_cast<uint64_t>(yb) * PRIME_Y;
    const auto base = [](uint64_t v) { return static_cast<int64_t>(v); };

    const float t = (xi + yi) * G;
    const float dx0 = xi + t;
    const float dy0 = yi + t;

    float value = 0.0f;
    const float a0 = (RSQUARED_2D - dx0 * dx0) - dy0 * dy0;
    if (a0 > 0.0f) {
        value = (a0 * a0) * (a0 * a0) * grad_2d(seed, base(hx0), base(hy0), dx0, dy0);
    }

    const float a1 = ((A1 * t) + A2) + a0;
    if (a1 > 0.0f) {
        value += (a1 * a1) * (a1 * a1) *
                 grad_2d(seed, base(hx0 + PRIME_X), base(hy0 + PRIME_Y), dx0 - K, dy0 - K);
    }

    // The side corner along y when dy0 > dx0, otherwise (ties included) along x.
    float dx2;
    float dy2;
    uint64_t hx2 = hx0;
    uint64_t hy2 = hy0;
    if (dy0 > dx0) {
        dx2 = dx0 + P;
        dy2 = dy0 + Q;
        hy2 += PRIME_Y;
    } else {
        dx2 = dx0 + Q;
        dy2 = dy0 + P;
        hx2 += PRIME_X;
    }
    const float a2 = (RSQUARED_2D - dx2 * dx2) - dy2 * dy2;
    if (a2 > 0.0f) {
        value += (a2 * a2) * (a2 * a2) * grad_2d(seed, base(hx2), base(hy2), dx2, dy2);
    }
    return value;
}

}  // namespace noise_detail

// Smooth noise in [-1, 1]; the same arguments give the same bits on every run and compiler.
// x and y must have magnitudes below 2^62 (the skewed lattice coordinate must fit in int64);
// grid coordinates times a frequency of at most 1 always do. Inline: generation makes
// thousands of calls per chunk.
inline float noise_2d(int64_t seed, double x, double y) {
    const double s = (x + y) * noise_detail::SKEW_2D;
    return noise_detail::_internal_noise_2d_unskewed_base(seed, x + s, y + s);
}

// noise_2d at many points under several seeds: out[k][n] gets the bits of
// noise_2d(seeds[k], x[n], y[n]). The lattice work at a point does not depend on the seed and
// is done once for all seeds; the points are evaluated in blocks that the compiler vectorises.
// Every out[k] has room for x.size() values; x and y have the same size.
void noise_2d_batch(std::span<const int64_t> seeds, std::span<const double> x,
                    std::span<const double> y, std::span<float* const> out);

}  // namespace larch
