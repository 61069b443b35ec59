// larch-find's seed search against a straightforward loop over generate_chunk that checks the
// same condition, on one thread and on every core, and the nearest places over 1000 chunks.
#include <benchmark/benchmark.h>
#include <tbb/info.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "find/find.hpp"
#include "find/search.hpp"
#include "world/chunk.hpp"
#include "world/start.hpp"
#include "world/terrain.hpp"

namespace larch::find {
namespace {

// Output that goes nowhere, as the search's lines would go to a file.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

enum Condition : int64_t { START_LAKE = 0, NEAR_DESERT_2 = 1 };

Conditions conditions_for(int64_t condition) {
    if (condition == START_LAKE) {
        return {.start_biome = lake_biome.id};
    }
    return {.near_biomes = {{desert_biome.id, 2}}};
}

// The same conditions, answered from whole generated chunks: the start by the start rule, the
// start chunk's biome from its generated chunk, and each chunk around it generated in turn.
bool loop_matches(int64_t condition, int64_t seed) {
    const Vec2i start = chunk_of_grid(find_start(seed).grid);
    if (condition == START_LAKE) {
        return generate_chunk(start, seed).biome_id == lake_biome.id;
    }
    for (int64_t x = start.x - 2; x <= start.x + 2; ++x) {
        for (int64_t y = start.y - 2; y <= start.y + 2; ++y) {
            if (generate_chunk({x, y}, seed).biome_id == desert_biome.id) {
                return true;
            }
        }
    }
    return false;
}

void BM_FindSeeds(benchmark::State& state) {
    const int64_t condition = state.range(0);
    const auto threads = static_cast<int>(state.range(1));
    SeedsOptions options;
    options.from = 0;
    // About four seconds on one thread: long enough that starting the threads and the first,
    // small windows do not count.
    options.count = condition == START_LAKE ? uint64_t{1} << 26 : uint64_t{1} << 22;
    options.conditions = conditions_for(condition);
    options.threads = threads;
    NullBuffer nothing;
    std::ostream out(&nothing);
    std::ostream err(&nothing);
    const std::atomic<bool> never{false};
    for (auto _ : state) {
        if (run_seeds(options, out, err, false, never) != 0) {
            state.SkipWithError("the search failed");
            return;
        }
        ++options.from;  // another range each time, much the same work
    }
    state.counters["threads"] = threads > 0 ? threads : tbb::info::default_concurrency();
    state.counters["seeds/s"] = benchmark::Counter(static_cast<double>(options.count),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoopSeeds(benchmark::State& state) {
    const int64_t condition = state.range(0);
    constexpr int64_t SEEDS = 256;
    int64_t from = 0;
    int64_t found = 0;
    for (auto _ : state) {
        for (int64_t seed = from; seed < from + SEEDS; ++seed) {
            found += loop_matches(condition, seed);
        }
        from += SEEDS;
    }
    benchmark::DoNotOptimize(found);
    state.counters["seeds/s"] = benchmark::Counter(static_cast<double>(SEEDS),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// Every chunk within 1000 of the start chunk tested: no count stops the scan early.
void BM_FindPlaces(benchmark::State& state) {
    const auto threads = static_cast<int>(state.range(0));
    constexpr int64_t WITHIN = 1000;
    const int concurrency = threads > 0 ? threads : tbb::info::default_concurrency();
    size_t found = 0;
    for (auto _ : state) {
        found +=
            nearest_places(10172020, desert_biome.id, START_CHUNK, INT64_MAX, WITHIN, concurrency)
                .size();
    }
    benchmark::DoNotOptimize(found);
    state.counters["threads"] = concurrency;
    state.counters["chunks/s"] =
        benchmark::Counter(static_cast<double>((2 * WITHIN + 1) * (2 * WITHIN + 1)),
                           benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: the condition (0: --start LAKE, 1: --near DESERT:2), then threads (0: every core).
BENCHMARK(BM_FindSeeds)
    ->ArgNames({"condition", "threads"})
    ->Args({START_LAKE, 1})
    ->Args({START_LAKE, 0})
    ->Args({NEAR_DESERT_2, 1})
    ->Args({NEAR_DESERT_2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoopSeeds)
    ->ArgName("condition")
    ->Arg(START_LAKE)
    ->Arg(NEAR_DESERT_2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FindPlaces)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace larch::find
