/*
 * Checks the 2D noise functions bit for bit against a second evaluation kept in the nested
 * reference namespace. There a point is skewed, split into a lattice cell and a fraction, and
 * summed over up to three triangle vertices, with each vertex's gradient picked by a hash of seed
 * and cell. The first tests pin the reference itself: its constants, its floor and one fully
 * traced point. The later ones compare single and batch evaluation with it over a shared set of
 * difficult points. Results are compared as bit patterns, so the order and grouping of the float
 * operations is part of what is tested.
 */
#include "noise/noise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "noise/exact_float.hpp"

namespace larch {
namespace {

// Overloaded on type so that a float is compared as 32 bits and a double as 64. Comparing patterns
// tells 0.0 from -0.0, which == would not.
uint32_t bits(float f) {
    return bit_cast<uint32_t>(f);
}
uint64_t bits(double d) {
    return bit_cast<uint64_t>(d);
}

// Expect two floats to be the same bit pattern, printing both as decimals on failure.
#define EXPECT_SAME_FLOAT(actual, expected) \
    EXPECT_EQ(bits(actual), bits(expected)) << (actual) << " vs " << (expected)

// An independent evaluation, written from the algorithm's steps with branches where the
// steps say "if" and every constant derived here; the production code must match it to the
// bit.
namespace reference {

// The skew is (sqrt(3) - 1) / 2 and the unskew (1 / sqrt(3) - 1) / 2. They undo each other:
// skewing adds (x + y) * SKEW to both coordinates, unskewing adds (xs + ys) * UNSKEW.
constexpr double SKEW_2D = 0.366025403784439;
constexpr double UNSKEW_2D = -0.21132486540518713;
constexpr uint64_t PRIME_X = 0x5205402B9270C86FULL;
constexpr uint64_t PRIME_Y = 0x598CD327003817B5ULL;
constexpr uint64_t HASH_MULTIPLIER = 0x53A3F72DEEC546F5ULL;
constexpr double NORMALIZER_2D = 0.01001634121365712;

// Each 64-bit expression rounded once to float, at compile time.
constexpr float G = static_cast<float>(UNSKEW_2D);
// A1 and A2 give the second vertex's falloff from the first's without squaring again. With dx1 =
// dx0 - K and dy1 = dy0 - K, a1 - a0 is 2K(dx0 + dy0) - 2K*K, and dx0 + dy0 equals t * (1/G + 2).
// For t = -0.2745 that is 0.8660 - 0.6667 = 0.1994, which lifts a0 = 0.1875 to a1 = 0.3869.
constexpr float A1 = static_cast<float>(2.0 * (1.0 + 2.0 * UNSKEW_2D) * (1.0 / UNSKEW_2D + 2.0));
constexpr float A2 = static_cast<float>(-2.0 * (1.0 + 2.0 * UNSKEW_2D) * (1.0 + 2.0 * UNSKEW_2D));
constexpr float K = static_cast<float>(1.0 + 2.0 * UNSKEW_2D);
constexpr float P = static_cast<float>(-UNSKEW_2D);
constexpr float Q = static_cast<float>(-(1.0 + UNSKEW_2D));

// Round to float, divide in double, round again; volatile keeps each rounding in place.
float magnitude(double unit) {
    volatile float component = static_cast<float>(unit);
    volatile double quotient = static_cast<double>(component) / NORMALIZER_2D;
    return static_cast<float>(quotient);
}

// Returns 256 floats, 128 (x, y) pairs laid end to end. The 24 directions repeat, and as 128 = 5 *
// 24 + 8, the first eight occur six times and the others five.
std::vector<float> build_gradients() {
    const float a = magnitude(0.38268343236509), b = magnitude(0.923879532511287),
                c = magnitude(0.130526192220052), d = magnitude(0.608761429008721),
                e = magnitude(0.793353340291235), f = magnitude(0.99144486137381);
    // clang-format off
    const float base[24][2] = {
        {a, b},   {b, a},   {b, -a},  {a, -b},  {-a, -b}, {-b, -a}, {-b, a}, {-a, b},
        {c, f},   {d, e},   {e, d},   {f, c},   {f, -c},  {e, -d},  {d, -e}, {c, -f},
        {-c, -f}, {-d, -e}, {-e, -d}, {-f, -c}, {-f, c},  {-e, d},  {-d, e}, {-c, f},
    };
    // clang-format on
    std::vector<float> table;
    for (int k = 0; k < 128; ++k) {
        table.push_back(base[k % 24][0]);
        table.push_back(base[k % 24][1]);
    }
    return table;
}
const std::vector<float> GRADIENTS_2D = build_gradients();

int64_t fast_floor(double v) {
    const int64_t i = static_cast<int64_t>(v);
    if (static_cast<double>(i) > v) {
        return i - 1;
    }
    return i;
}

size_t gradient_index(int64_t seed, int64_t hx, int64_t hy) {
    uint64_t h = static_cast<uint64_t>(seed ^ hx ^ hy);
    h *= HASH_MULTIPLIER;
    // The signed shift copies the sign bit downwards, so for a negative hash bits 6 and 7 are
    // flipped as well as the low six being mixed with the top six.
    h ^= static_cast<uint64_t>(static_cast<int64_t>(h) >> 58);
    // The mask leaves an even number from 0 to 254, the x slot of a pair, so reading i + 1 in
    // grad_2d stays inside the 256 entries.
    return h & 0xFE;
}

float grad_2d(int64_t seed, int64_t hx, int64_t hy, float dx, float dy) {
    const size_t i = gradient_index(seed, hx, hy);
    return GRADIENTS_2D[i] * dx + GRADIENTS_2D[i + 1] * dy;
}

// Adds through unsigned arithmetic because signed overflow is undefined. Adding a prime to a
// hashed coordinate moves one cell on, since (xb + 1) * PRIME equals xb * PRIME + PRIME modulo
// 2^64.
int64_t wrap_add(int64_t a, uint64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + b);
}

// Takes coordinates that are already skewed, which lets a test place a point exactly on a lattice
// vertex. A vertex adds a^4 times its gradient dot product, and one whose a is not positive is out
// of reach and adds nothing.
float unskewed_base(int64_t seed, double xs, double ys) {
    const int64_t xb = fast_floor(xs);
    const int64_t yb = fast_floor(ys);
    // The cell is subtracted in double before rounding to float. Rounding first would lose the
    // fraction for large coordinates.
    const float xi = static_cast<float>(xs - static_cast<double>(xb));
    const float yi = static_cast<float>(ys - static_cast<double>(yb));
    const int64_t hx0 = static_cast<int64_t>(static_cast<uint64_t>(xb) * PRIME_X);
    const int64_t hy0 = static_cast<int64_t>(static_cast<uint64_t>(yb) * PRIME_Y);
    // G is negative, so t pulls both fractions back from skewed to real space; the same t is used
    // again for a1.
    const float t = (xi + yi) * G;
    const float dx0 = xi + t;
    const float dy0 = yi + t;

    float value = 0.0f;
    const float a0 = (0.5f - dx0 * dx0) - dy0 * dy0;
    if (a0 > 0.0f) {
        value = (a0 * a0) * (a0 * a0) * grad_2d(seed, hx0, hy0, dx0, dy0);
    }
    // Keep this grouping. Adding a0 to A2 first could round differently and break the bit
    // comparison.
    const float a1 = ((A1 * t) + A2) + a0;
    if (a1 > 0.0f) {
        const float dx1 = dx0 - K;
        const float dy1 = dy0 - K;
        value += (a1 * a1) * (a1 * a1) *
                 grad_2d(seed, wrap_add(hx0, PRIME_X), wrap_add(hy0, PRIME_Y), dx1, dy1);
    }
    float dx2;
    float dy2;
    int64_t hx2 = hx0;
    int64_t hy2 = hy0;
    // The cell's diagonal splits it into two triangles. Above it the third vertex is (0, 1),
    // otherwise (1, 0), and a tie dy0 == dx0 goes to (1, 0). Vertex (0, 1) lies at (G, 1 + G) in
    // real space, so subtracting it adds P to x and Q to y; the other case swaps them.
    if (dy0 > dx0) {
        dx2 = dx0 + P;
        dy2 = dy0 + Q;
        hy2 = wrap_add(hy0, PRIME_Y);
    } else {
        dx2 = dx0 + Q;
        dy2 = dy0 + P;
        hx2 = wrap_add(hx0, PRIME_X);
    }
    const float a2 = (0.5f - dx2 * dx2) - dy2 * dy2;
    if (a2 > 0.0f) {
        value += (a2 * a2) * (a2 * a2) * grad_2d(seed, hx2, hy2, dx2, dy2);
    }
    return value;
}

float noise_2d(int64_t seed, double x, double y) {
    const double s = (x + y) * SKEW_2D;
    return unskewed_base(seed, x + s, y + s);
}

}  // namespace reference

TEST(NoiseReference, ConstantsHaveTheirBitPatterns) {
    EXPECT_EQ(bits(reference::SKEW_2D), 0x3FD76CF5D0B0995BULL);  // not the nearest to the root
    struct Case {
        float value;
        uint32_t bits;
    };
    // The patterns fix how the compile-time and volatile roundings come out. For example
    // 0.38268343 / 0.01001634 is about 38.2059, stored as 0x4218D2DA.
    const Case cases[] = {
        {reference::G, 0xBE58658C},
        {reference::A1, 0xC049E69D},
        {reference::A2, 0xBF2AAAAB},
        {reference::K, 0x3F13CD3A},
        {reference::P, 0x3E58658C},
        {reference::Q, 0xBF49E69D},
        {reference::magnitude(0.38268343236509), 0x4218D2DA},
        {reference::magnitude(0.923879532511287), 0x42B87975},
        {reference::magnitude(0.130526192220052), 0x4150804D},
        {reference::magnitude(0.608761429008721), 0x42731B78},
        {reference::magnitude(0.793353340291235), 0x429E696C},
        {reference::magnitude(0.99144486137381), 0x42C5F72A},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(c.value), c.bits) << c.value;
    }
}

TEST(NoiseReference, FastFloorRoundsTowardMinusInfinity) {
    struct Case {
        double v;
        int64_t floor;
    };
    // The large values sit where doubles run out of fractions: above 2^52 they are whole numbers,
    // while -(2^51 + 0.5) still holds a half and must go down. -1e-300 truncates to zero and must
    // still give -1.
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
        EXPECT_EQ(reference::fast_floor(c.v), c.floor) << c.v;
    }
}

TEST(Noise2D, WorkedTraceMatchesEveryIntermediate) {
    using namespace reference;
    const double x = 0.5, y = 0.25;
    const double s = (x + y) * SKEW_2D;
    const double xs = x + s, ys = y + s;
    EXPECT_EQ(bits(s), bits(0.2745190528383292));
    EXPECT_EQ(bits(xs), bits(0.7745190528383292));
    EXPECT_EQ(bits(ys), bits(0.5245190528383292));
    // Fatal, because the lines below use xs and ys directly as the fractions, which holds only in
    // cell (0, 0).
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
    // Fatal too: the next line hard-codes the (1, 0) branch, with Q on x and P on y.
    ASSERT_FALSE(dy0 > dx0);
    const float dx2 = dx0 + Q, dy2 = dy0 + P;
    EXPECT_SAME_FLOAT(dx2, -0.288675159f);
    EXPECT_SAME_FLOAT(dy2, 0.461324841f);
    EXPECT_SAME_FLOAT((0.5f - dx2 * dx2) - dy2 * dy2, 0.203846052f);

    // One row for each vertex in the order they are summed: 0.0521 + 0.4754 - 0.0764 gives the
    // final 0.4511.
    struct Vertex {
        int64_t hx, hy;
        float dx, dy;
        float a;
        size_t index;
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
        EXPECT_EQ(gradient_index(0, v.hx, v.hy), v.index);
        const float dot = grad_2d(0, v.hx, v.hy, v.dx, v.dy);
        EXPECT_SAME_FLOAT(dot, v.dot);
        EXPECT_SAME_FLOAT((v.a * v.a) * (v.a * v.a) * dot, v.term);
    }
    EXPECT_SAME_FLOAT(unskewed_base(0, xs, ys), 0.451144814f);
    // The qualification matters. With the using directive above, a plain noise_2d would find the
    // reference's function and the test would compare it with itself.
    EXPECT_SAME_FLOAT(larch::noise_2d(0, x, y), 0.451144814f);
}

TEST(Noise2D, FurtherValuesMatchToTheBit) {
    struct Case {
        int64_t seed;
        double x, y;
        float expected;
    };
    // clang-format off
    const Case cases[] = {
        {10172020, 0.3,    0.7,     -0.945813894f},
        {10172020, -12.75, 3.5,     0.153207988f},
        {10182020, 0.16,   0.08,    0.768116832f},
        {-1,       100.5,  -200.25, 0.677410364f},
        {0,        0.5,    0.25,    0.451144814f},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_SAME_FLOAT(noise_2d(c.seed, c.x, c.y), c.expected)
            << c.seed << " " << c.x << " " << c.y;
        EXPECT_SAME_FLOAT(reference::noise_2d(c.seed, c.x, c.y), c.expected);
    }
}

// At a vertex its own offset is zero, so its dot product is zero, and the other two have a = 0.5 -
// 0.6667, which is negative. EXPECT_EQ on floats accepts either sign of zero here.
TEST(Noise2D, IsZeroAtEveryLatticeVertex) {
    // clang-format off
    const int64_t seeds[] = {0, 1, -1, 10172020, 10182020, std::numeric_limits<int64_t>::min(),
                             std::numeric_limits<int64_t>::max()};
    // clang-format on
    for (const int64_t seed : seeds) {
        // On the line x + y = 0 the skew adds nothing: (k, -k) is the lattice vertex itself.
        for (int k = -20; k <= 20; ++k) {
            const double x = k, y = -k;
            EXPECT_EQ(noise_2d(seed, x, y), 0.0f) << seed << " " << k;
        }
        for (int xs = -20; xs <= 20; xs += 3) {
            for (int ys = -20; ys <= 20; ys += 5) {
                // Whole skewed coordinates go in directly, since a real point computed for such a
                // vertex would usually miss it by a rounding error.
                EXPECT_EQ(reference::unskewed_base(seed, xs, ys), 0.0f)
                    << seed << " " << xs << " " << ys;
            }
        }
    }
}

// Parallel arrays, with point n at x[n] and y[n], in the shape noise_2d_batch takes.
struct Points {
    std::vector<double> x;
    std::vector<double> y;
};

// Grid-like points at the game's frequencies, lattice vertices and their float neighbours,
// diagonal ties, signed zeros, tiny values and coordinates too large for 32-bit lattice
// indices, in an order that mixes them within every block of the batch.
Points awkward_points() {
    Points p;
    const auto add = [&p](double x, double y) {
        p.x.push_back(x);
        p.y.push_back(y);
    };
    for (const double f : {0.001, 0.005, 0.02, 0.05, 0.15}) {
        for (int64_t gx = -70; gx <= 70; gx += 3) {
            for (int64_t gy = -45; gy <= 45; gy += 5) {
                add(static_cast<double>(gx) * f, static_cast<double>(gy) * f);
            }
        }
    }
    // (x, y) whose skewed form is the lattice vertex (i, j): x = i + (i + j) * G, in doubles.
    for (int i = -6; i <= 6; ++i) {
        for (int j = -6; j <= 6; j += 3) {
            const double x = i + (i + j) * reference::UNSKEW_2D,
                         y = j + (i + j) * reference::UNSKEW_2D;
            add(x, y);
            // One representable step to either side puts the point next to a cell border, where
            // the floor and the triangle choice can flip.
            add(std::nextafter(x, 100.0), y);
            add(x, std::nextafter(y, -100.0));
        }
    }
    for (const double v : {0.0, -0.0, 1e-300, -1e-300, 0.1, -0.1, 0.5, -0.5, 0.4999999, 7.25}) {
        add(v, v);
        add(v, -v);
        add(-0.0, v);
    }
    // The largest, 1.0e18, skews to about 1.37e18, still within the int64_t range that
    // fast_floor's cast needs.
    for (const double big : {0x1p30, -0x1p30, 0x1p31, -0x1p31, 3.0e12, -7.5e15, 1.0e18}) {
        add(big, 0.25);
        add(-0.5, big);
        add(big, -big * 0.5);
    }
    // A fixed starting state gives the same points on each run. The shift by 11 leaves 53 bits, as
    // many as a double holds exactly, so u and v lie in [0, 1).
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (int n = 0; n < 4000; ++n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) * 0x1p-53;  // 0..1
        const double v = static_cast<double>((state * 0xD1B54A32D192ED03ULL) >> 11) * 0x1p-53;
        add((u - 0.5) * 2000.0, (v - 0.5) * 2000.0);
    }
    return p;
}

TEST(Noise2D, MatchesThePlainStepsEverywhere) {
    const Points p = awkward_points();
    for (const int64_t seed :
         {int64_t{0}, int64_t{10172020}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
        for (size_t n = 0; n < p.x.size(); ++n) {
            // ASSERT stops at the first mismatch instead of printing thousands.
            ASSERT_EQ(bits(noise_2d(seed, p.x[n], p.y[n])),
                      bits(reference::noise_2d(seed, p.x[n], p.y[n])))
                << seed << " " << p.x[n] << " " << p.y[n];
        }
    }
}

TEST(Noise2DBatch, MatchesSingleEvaluationsForEverySeed) {
    const Points p = awkward_points();
    const std::vector<int64_t> seeds{10172020, 10182020, -5, std::numeric_limits<int64_t>::max()};
    std::vector<std::vector<float>> out(seeds.size(), std::vector<float>(p.x.size()));
    std::vector<float*> rows;
    // The row pointers stay valid because neither out nor its rows are resized after this loop.
    for (auto& row : out) {
        rows.push_back(row.data());
    }
    noise_2d_batch(seeds, p.x, p.y, rows);
    for (size_t k = 0; k < seeds.size(); ++k) {
        for (size_t n = 0; n < p.x.size(); ++n) {
            ASSERT_EQ(bits(out[k][n]), bits(reference::noise_2d(seeds[k], p.x[n], p.y[n])))
                << seeds[k] << " " << p.x[n] << " " << p.y[n];
        }
    }
}

TEST(Noise2DBatch, HandlesShortAndEmptyInputs) {
    const std::vector<double> x{0.3, -12.75}, y{0.7, 3.5};
    float value[2] = {7.0f, 7.0f};
    float* const rows[] = {value};
    const int64_t seeds[] = {10172020};
    // With no points the output must stay untouched, so the 7.0 written beforehand has to survive.
    noise_2d_batch(seeds, std::span(x).first(0), std::span(y).first(0), rows);
    EXPECT_EQ(value[0], 7.0f);
    noise_2d_batch(seeds, x, y, rows);
    EXPECT_SAME_FLOAT(value[0], -0.945813894f);
    EXPECT_SAME_FLOAT(value[1], 0.153207988f);
}

TEST(Noise2D, SeedChangesTheField) {
    int same = 0;
    for (int i = 0; i < 100; ++i) {
        const double x = i * 0.37, y = i * -0.11;
        same += bits(noise_2d(10172020, x, y)) == bits(noise_2d(10182020, x, y));
    }
    // A few equal values are tolerated: at i = 0 the point is a lattice vertex, where both seeds
    // give zero.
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
