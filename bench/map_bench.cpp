// larch-map's generation and drawing of 64 x 64 chunks at scale 1 (no PNG), on one thread and on
// every core: the ratio of the two is the parallel speed-up.
#include <benchmark/benchmark.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    const MapPicture picture{ChunkSource{}, region, *size, 1, false, &*atlas};
    const std::vector<Band> bands = map_bands(*size, 1, MAX_BAND_BYTES);
    const MapPainter painter(picture);
    // Each thread draws its bands into a buffer of its own, as the map tool's pipeline does.
    tbb::enumerable_thread_specific<std::vector<uint8_t>> buffers;
    tbb::task_arena arena(threads > 0 ? threads : tbb::info::default_concurrency());
    for (auto _ : state) {
        arena.execute([&] {
            tbb::parallel_for(size_t{0}, bands.size(), [&](size_t i) {
                std::vector<uint8_t>& buffer = buffers.local();
                buffer.resize(band_size(bands[i]));
                painter.draw(bands[i], buffer.data());
                benchmark::DoNotOptimize(buffer.data());
            });
        });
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
