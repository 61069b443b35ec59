// larch-map's generation and drawing of 64 x 64 chunks at scale 1 (no PNG), on one thread and on
// every core: the ratio of the two is the parallel speed-up. And whole maps (PNG included) of
// one shape or another with the same number of chunks, whose CPU times should be alike.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <ctime>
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

// A FILE that takes every byte and keeps none: the PNG's writing without a disk.
std::FILE* discarding_file() {
    cookie_io_functions_t io{};
    io.write = [](void*, const char*, size_t size) { return static_cast<ssize_t>(size); };
    return fopencookie(nullptr, "w", io);
}

enum Shape : int64_t { ROW, COLUMN, SQUARE };

// A whole map as a row one chunk tall, a column one chunk wide or a square of as many chunks,
// on every core. cpu_s is the process's CPU time per map, all threads together.
void BM_MapShape(benchmark::State& state) {
    std::string error;
    const std::optional<Atlas> atlas =
        load_atlas(std::string(LARCH_SOURCE_DIR) + "/assets/tiles.png", error);
    if (!atlas) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto shape = static_cast<Shape>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    // 512 x 512 chunks at scale 1 (a PNG of 805 MB of image data); at scale 16, 128 x 128, the
    // most a map may have.
    const int64_t side = scale == 1 ? 512 : 128;
    const int64_t chunks = side * side;
    const Region region = shape == ROW      ? Region{{0, 0}, {chunks - 1, 0}}
                          : shape == COLUMN ? Region{{0, 0}, {0, chunks - 1}}
                                            : Region{{0, 0}, {side - 1, side - 1}};
    const std::optional<MapSize> size = map_size(region, scale, error);
    if (!size) {
        state.SkipWithError(error.c_str());
        return;
    }
    const MapPicture picture{ChunkSource{}, region, *size, scale, false, &*atlas};
    const std::vector<Band> bands = map_bands(*size, scale, MAX_BAND_BYTES);
    double cpu = 0;
    for (auto _ : state) {
        std::FILE* file = discarding_file();
        const std::clock_t start = std::clock();
        const bool written = write_map_png(file, picture, bands, 0, nullptr, error);
        cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        std::fclose(file);
        if (!written) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["chunks"] = static_cast<double>(chunks);
}
BENCHMARK(BM_MapShape)
    ->ArgNames({"shape", "scale"})
    ->ArgsProduct({{ROW, COLUMN, SQUARE}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace larch::map
