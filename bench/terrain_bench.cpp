// Cost of the terrain's noise and of generating one chunk.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "game/terrain.hpp"
#include "game/world.hpp"
#include "noise/noise.hpp"

namespace larch {
namespace {

constexpr int64_t SEED = 10172020;

struct NoiseInput {
    int64_t seed;
    double x;
    double y;
};

// The samples tile generation makes, over a few chunks on both sides of the origin.
std::array<NoiseInput, 4096> chunk_like_inputs() {
    std::array<NoiseInput, 4096> inputs{};
    const double frequencies[] = {0.02, 0.05, 0.15, 0.005};
    for (size_t n = 0; n < inputs.size(); ++n) {
        const int64_t gx = static_cast<int64_t>(n % 64) - 40;
        const int64_t gy = static_cast<int64_t>((n / 64) % 64) - 24;
        const size_t f = n % 4;
        inputs[n] = {SEED + static_cast<int64_t>(f) * 5000,
                     static_cast<double>(gx) * frequencies[f],
                     static_cast<double>(gy) * frequencies[f]};
    }
    return inputs;
}

// One noise_2d call per iteration: the time column is the cost of one sample.
void BM_Noise2D(benchmark::State& state) {
    const std::array<NoiseInput, 4096> inputs = chunk_like_inputs();
    size_t n = 0;
    for (auto _ : state) {
        const NoiseInput& in = inputs[n++ & (inputs.size() - 1)];
        benchmark::DoNotOptimize(noise_2d(in.seed, in.x, in.y));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Noise2D);

// One whole chunk per iteration, walking a 16 x 16 block of chunk positions around the origin.
void BM_GenerateChunk(benchmark::State& state) {
    int64_t n = 0;
    for (auto _ : state) {
        const Vec2i position{(n % 16) - 8, ((n / 16) % 16) - 8};
        ++n;
        Chunk chunk = generate_chunk(position, SEED);
        benchmark::DoNotOptimize(chunk);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateChunk)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace larch
