#include "noise/noise.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace larch {
namespace {

using namespace noise_detail;

uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}
uint64_t bits(double d) {
    return std::bit_cast<uint64_t>(d);
}

// Expect two floats to be the same bit pattern, printing both as decimals on failure.
#define EXPECT_SAME_FLOAT(actual, expected) \
    EXPECT_EQ(bits(actual), bits(expected)) << (actual) << " vs " << (expected)

TEST(NoiseConstants, SkewIsTheDecimalAsWrittenNotTheNearestToTheRoot) {
    EXPECT_EQ(bits(SKEW_2D), 0x3FD76CF5D0B0995BULL);
}

TEST(NoiseGradients, MagnitudesHaveTheirBitPatterns) {
    struct Case {
        float magnitude;
        uint32_t bits;
        double source;  // sine or cosine the magnitude is derived from
    };
    const Case cases[] = {
        {GRAD_A, 0x4218D2DA, 0.38268343236509},  {GRAD_B, 0x42B87975, 0.923879532511287},
        {GRAD_C, 0x4150804D, 0.130526192220052}, {GRAD_D, 0x42731B78, 0.608761429008721},
        {GRAD_E, 0x429E696C, 0.793353340291235}, {GRAD_F, 0x42C5F72A, 0.99144486137381},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(c.magnitude), c.bits) << c.source;
        // Derived again one value at a time: round to float, divide in double, round again.
        volatile float component = static_cast<float>(c.source);
        volatile double quotient = static_cast<double>(component) / NORMALIZER_2D;
        EXPECT_EQ(bits(static_cast<float>(quotient)), c.bits) << c.source;
    }
}

TEST(NoiseGradients, TableRepeatsTheTwentyFourBaseVectors) {
    const float a = GRAD_A, b = GRAD_B, c = GRAD_C, d = GRAD_D, e = GRAD_E, f = GRAD_F;
    const float base[24][2] = {
        {a, b},   {b, a},   {b, -a},  {a, -b},  {-a, -b}, {-b, -a}, {-b, a}, {-a, b},
        {c, f},   {d, e},   {e, d},   {f, c},   {f, -c},  {e, -d},  {d, -e}, {c, -f},
        {-c, -f}, {-d, -e}, {-e, -d}, {-f, -c}, {-f, c},  {-e, d},  {-d, e}, {-c, f},
    };
    for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(bits(GRADIENTS_2D[2 * k]), bits(base[k % 24][0])) << "vector " << k;
        EXPECT_EQ(bits(GRADIENTS_2D[2 * k + 1]), bits(base[k % 24][1])) << "vector " << k;
    }
}

TEST(NoiseFastFloor, RoundsTowardMinusInfinity) {
    struct Case {
        double v;
        int64_t floor;
    };
    const Case cases[] = {
        {2.0, 2},
        {2.7, 2},
        {0.0, 0},
        {-0.0, 0},
        {-0.5, -1},
        {-1.0, -1},
        {-1.5, -2},
        {0.999, 0},
        {-1e-300, -1},
        {4503599627370497.0, 4503599627370497},
        {-4503599627370497.0, -4503599627370497},
        {-2251799813685248.5, -2251799813685249},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fast_floor(c.v), c.floor) << c.v;
    }
}

TEST(Noise2D, WorkedTraceMatchesEveryIntermediate) {
    const double x = 0.5, y = 0.25;
    const double s = (x + y) * SKEW_2D;
    const double xs = x + s, ys = y + s;
    EXPECT_EQ(bits(s), bits(0.2745190528383292));
    EXPECT_EQ(bits(xs), bits(0.7745190528383292));
    EXPECT_EQ(bits(ys), bits(0.5245190528383292));
    ASSERT_EQ(fast_floor(xs), 0);
    ASSERT_EQ(fast_floor(ys), 0);

    const float xi = static_cast<float>(xs), yi = static_cast<float>(ys);
    EXPECT_SAME_FLOAT(xi, 0.774519026f);
    EXPECT_SAME_FLOAT(yi, 0.524519026f);
    const float t = (xi + yi) * G;
    const float dx0 = xi + t, dy0 = yi + t;
    EXPECT_SAME_FLOAT(t, -0.274519056f);
    EXPECT_SAME_FLOAT(dx0, 0.49999997f);
    EXPECT_SAME_FLOAT(dy0, 0.24999997f);

    const float a0 = (0.5f - dx0 * dx0) - dy0 * dy0;
    EXPECT_SAME_FLOAT(a0, 0.187500045f);
    EXPECT_SAME_FLOAT(((A1 * t) + A2) + a0, 0.386858761f);
    EXPECT_SAME_FLOAT(dx0 - K, -0.0773502886f);
    EXPECT_SAME_FLOAT(dy0 - K, -0.327350289f);
    ASSERT_FALSE(dy0 > dx0);
    const float dx2 = dx0 + Q, dy2 = dy0 + P;
    EXPECT_SAME_FLOAT(dx2, -0.288675159f);
    EXPECT_SAME_FLOAT(dy2, 0.461324841f);
    EXPECT_SAME_FLOAT((0.5f - dx2 * dx2) - dy2 * dy2, 0.203846052f);

    struct Vertex {
        int64_t hx, hy;
        float dx, dy;
        float a;
        int index;
        float dot;
        float term;
    };
    const Vertex vertices[] = {
        {0, 0, dx0, dy0, 0.187500045f, 0, 42.1622543f, 0.0521109961f},
        {static_cast<int64_t>(PRIME_X), static_cast<int64_t>(PRIME_Y), -0.0773502886f,
         -0.327350289f, 0.386858761f, 76, 21.2269707f, 0.47544229f},
        {static_cast<int64_t>(PRIME_X), 0, -0.288675159f, 0.461324841f, 0.203846052f, 196,
         -44.2519302f, -0.0764084607f},
    };
    // The hashes of vertices 1 and 2 are negative: a logical shift would pick 140 and 4.
    for (const Vertex& v : vertices) {
        SCOPED_TRACE(v.index);
        EXPECT_SAME_FLOAT(grad_2d(0, v.hx, v.hy, 1.0f, 0.0f), GRADIENTS_2D[v.index]);
        EXPECT_SAME_FLOAT(grad_2d(0, v.hx, v.hy, 0.0f, 1.0f), GRADIENTS_2D[v.index + 1]);
        const float dot = grad_2d(0, v.hx, v.hy, v.dx, v.dy);
        EXPECT_SAME_FLOAT(dot, v.dot);
        EXPECT_SAME_FLOAT(GRADIENTS_2D[v.index] * v.dx + GRADIENTS_2D[v.index + 1] * v.dy, dot);
        EXPECT_SAME_FLOAT((v.a * v.a) * (v.a * v.a) * dot, v.term);
    }
    EXPECT_SAME_FLOAT(_internal_noise_2d_unskewed_base(0, xs, ys), 0.451144814f);
    EXPECT_SAME_FLOAT(noise_2d(0, x, y), 0.451144814f);
}

TEST(Noise2D, FurtherValuesMatchToTheBit) {
    struct Case {
        int64_t seed;
        double x, y;
        float expected;
    };
    const Case cases[] = {
        {10172020, 0.3, 0.7, -0.945813894f},  {10172020, -12.75, 3.5, 0.153207988f},
        {10182020, 0.16, 0.08, 0.768116832f}, {-1, 100.5, -200.25, 0.677410364f},
        {0, 0.5, 0.25, 0.451144814f},
    };
    for (const Case& c : cases) {
        EXPECT_SAME_FLOAT(noise_2d(c.seed, c.x, c.y), c.expected)
            << c.seed << " " << c.x << " " << c.y;
    }
}

TEST(NoiseConstants, DerivedFloatsHaveTheirBitPatterns) {
    EXPECT_EQ(bits(G), 0xBE58658Cu);
    EXPECT_EQ(bits(A1), 0xC049E69Du);
    EXPECT_EQ(bits(A2), 0xBF2AAAABu);
    EXPECT_EQ(bits(K), 0x3F13CD3Au);
    EXPECT_EQ(bits(P), 0x3E58658Cu);
    EXPECT_EQ(bits(Q), 0xBF49E69Du);
}

TEST(Noise2D, IsZeroAtEveryLatticeVertex) {
    const int64_t seeds[] = {0,
                             1,
                             -1,
                             10172020,
                             10182020,
                             std::numeric_limits<int64_t>::min(),
                             std::numeric_limits<int64_t>::max()};
    for (const int64_t seed : seeds) {
        EXPECT_EQ(noise_2d(seed, 0.0, 0.0), 0.0f) << seed;
        for (int xs = -20; xs <= 20; xs += 3) {
            for (int ys = -20; ys <= 20; ys += 5) {
                EXPECT_EQ(_internal_noise_2d_unskewed_base(seed, xs, ys), 0.0f)
                    << seed << " " << xs << " " << ys;
            }
        }
    }
}

TEST(Noise2D, SeedChangesTheField) {
    int same = 0;
    for (int i = 0; i < 100; ++i) {
        const double x = i * 0.37, y = i * -0.11;
        same += bits(noise_2d(10172020, x, y)) == bits(noise_2d(10182020, x, y));
    }
    EXPECT_LT(same, 5);
}

TEST(Noise2D, StaysWithinUnitRange) {
    for (int i = -2000; i < 2000; ++i) {
        const float v = noise_2d(10172020, i * 0.0731, i * -0.0419 + 3.0);
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
    }
}

}  // namespace
}  // namespace larch
