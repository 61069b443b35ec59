// Cost of the terrain's noise and of generating one chunk.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "noise/noise.hpp"
#include "world/chunk.hpp"
#include "world/terrain.hpp"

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

// noise_2d_batch over the tiles of one chunk at a time, as generation calls it: 1024 points
// under one seed. per_sample is the time of one point.
void BM_Noise2DBatch(benchmark::State& state) {
    std::vector<double> x(1024);
    std::vector<double> y(1024);
    std::vector<float> out(1024);
    float* const rows[] = {out.data()};
    const int64_t seeds[] = {SEED};
    int64_t n = 0;
    for (auto _ : state) {
        const int64_t cx = (n % 16) - 8;
        const int64_t cy = ((n / 16) % 16) - 8;
        ++n;
        for (size_t k = 0; k < x.size(); ++k) {
            x[k] = static_cast<double>(cx * 32 + static_cast<int64_t>(k / 32)) * 0.05;
            y[k] = static_cast<double>(cy * 32 + static_cast<int64_t>(k % 32)) * 0.05;
        }
        noise_2d_batch(seeds, x, y, rows);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1024.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Noise2DBatch)->Unit(benchmark::kMicrosecond);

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
