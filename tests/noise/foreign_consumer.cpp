// A program built the way one outside this tree would be: none of the project's compile
// flags, -O3 with fused multiply-add allowed (and FMA instructions where the machine has
// them), linked to the library files without their usage requirements. The noise and the
// terrain must still give the bits recorded here from the project's own build: arithmetic
// inlined from a public header would be compiled with this program's flags and differ.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "noise/exact_float.hpp"
#include "noise/noise.hpp"
#include "world/terrain.hpp"

namespace {

using namespace larch;

struct Digest {
    uint64_t value = 0xCBF29CE484222325ULL;  // FNV-1a 64

    void add(uint64_t v, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) {
            value ^= (v >> (8 * i)) & 0xFF;
            value *= 0x100000001B3ULL;
        }
    }
};

int failures = 0;

void expect(const char* what, uint64_t actual, uint64_t expected) {
    if (actual != expected) {
        std::fprintf(stderr, "%s: got %016llx, expected %016llx\n", what,
                     static_cast<unsigned long long>(actual),
                     static_cast<unsigned long long>(expected));
        ++failures;
    }
}

constexpr int64_t SEED = 10172020;

// The seed offsets and frequencies the terrain samples at, over a square of grid positions.
struct Sampling {
    int64_t seed_offset;
    double frequency;
};
// clang-format off
constexpr Sampling SAMPLINGS[] = {
    {0, 0.001}, {10000, 0.005}, {20000, 0.005}, {30000, 0.005},
    {0, 0.02}, {5000, 0.05}, {10000, 0.15},
};
// clang-format on
constexpr int64_t HALF_SIDE = 128;

void check_worked_values() {
    struct Case {
        int64_t seed;
        double x;
        double y;
        float expected;
    };
    // clang-format off
    const Case cases[] = {
        {0,        0.5,    0.25,    0.451144814f},
        {10172020, 0.3,    0.7,     -0.945813894f},
        {10172020, -12.75, 3.5,     0.153207988f},
        {10182020, 0.16,   0.08,    0.768116832f},
        {-1,       100.5,  -200.25, 0.677410364f},
    };
    // clang-format on
    for (const Case& c : cases) {
        expect("worked noise_2d value", bit_cast<uint32_t>(noise_2d(c.seed, c.x, c.y)),
               bit_cast<uint32_t>(c.expected));
    }
}

void check_noise() {
    Digest single;
    Digest batch;
    std::vector<double> x;
    std::vector<double> y;
    for (const Sampling& s : SAMPLINGS) {
        x.clear();
        y.clear();
        for (int64_t gx = -HALF_SIDE; gx < HALF_SIDE; ++gx) {
            for (int64_t gy = -HALF_SIDE; gy < HALF_SIDE; ++gy) {
                x.push_back(static_cast<double>(gx) * s.frequency);
                y.push_back(static_cast<double>(gy) * s.frequency);
            }
        }
        const int64_t seed = SEED + s.seed_offset;
        for (size_t n = 0; n < x.size(); ++n) {
            single.add(bit_cast<uint32_t>(noise_2d(seed, x[n], y[n])), 4);
        }
        std::vector<float> out(x.size());
        float* const rows[] = {out.data()};
        const int64_t seeds[] = {seed};
        noise_2d_batch(seeds, x, y, rows);
        for (const float v : out) {
            batch.add(bit_cast<uint32_t>(v), 4);
        }
    }
    expect("noise_2d over the terrain's samplings", single.value, 0x16538FBC1B24131DULL);
    expect("noise_2d_batch over the terrain's samplings", batch.value, 0x16538FBC1B24131DULL);
}

void check_terrain() {
    Digest biomes;
    Digest tiles;
    const Biome* const kinds[] = {&grasslands_biome, &forest_biome, &desert_biome, &lake_biome};
    for (int64_t gx = -HALF_SIDE; gx < HALF_SIDE; ++gx) {
        for (int64_t gy = -HALF_SIDE; gy < HALF_SIDE; ++gy) {
            // Biomes change slowly: every fourth position, spread four times as far.
            if (gx % 4 == 0 && gy % 4 == 0) {
                biomes.add(static_cast<uint32_t>(get_biome_type({gx * 4, gy * 4}, SEED).id), 4);
            }
            for (const Biome* biome : kinds) {
                const Tile t = generate_tile({gx, gy}, SEED, *biome);
                tiles.add(static_cast<uint64_t>(t.atlas_pos.x), 8);
                tiles.add(static_cast<uint64_t>(t.atlas_pos.y), 8);
                // Channel by channel: the colour's bytes read as one integer would depend on
                // the host's byte order.
                for (const unsigned char channel : {t.color.r, t.color.g, t.color.b, t.color.a}) {
                    tiles.add(channel, 1);
                }
                tiles.add(t.type, 1);
                tiles.add(t.interactable, 1);
                tiles.add(t.interaction, 1);
            }
        }
    }
    expect("get_biome_type ids", biomes.value, 0x7D59BDED0E177584ULL);
    expect("generate_tile under every biome", tiles.value, 0xC7F8FAD6646915F5ULL);
}

}  // namespace

int main() {
    check_worked_values();
    check_noise();
    check_terrain();
    if (failures == 0) {
        std::printf("noise and terrain bits match the project's build\n");
    }
    return failures == 0 ? 0 : 1;
}
