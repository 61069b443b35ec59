// larch-map's generation and drawing of 64 x 64 chunks at scale 1 (no PNG), on one thread and on
// every core: the ratio of the two is the parallel speed-up.
#include <benchmark/benchmark.h>
#include <tbb/info.h>

#include <cstdint>
#include <optional>
#include <string>

#include "map/map.hpp"

namespace larch::map {
namespace {

constexpr int64_t SIDE = 64;  // chunks

void BM_MapRegion(benchmark::State& state) {
    std::string error;
    const std::optional<Atlas> atlas =
        load_atlas(std::string(LARCH_SOURCE_DIR) + "/assets/tiles.png", error);
    if (!atlas) {
        state.SkipWithError(error.c_str());
        return;
    }
    const Region region{{-SIDE / 2, -SIDE / 2}, {SIDE / 2 - 1, SIDE / 2 - 1}};
    const std::optional<MapSize> size = map_size(region, 1, error);
    const int threads = static_cast<int>(state.range(0));
    const ChunkSource source;
    for (auto _ : state) {
        Image image = render_map(source, region, *size, 1, false, &*atlas, threads, nullptr);
        benchmark::DoNotOptimize(image.rgb.get());
    }
    state.counters["threads"] = threads > 0 ? threads : tbb::info::default_concurrency();
    state.counters["chunks/s"] = benchmark::Counter(static_cast<double>(SIDE * SIDE),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
// 0: every core.
BENCHMARK(BM_MapRegion)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace larch::map
