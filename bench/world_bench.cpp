// Chunk streaming at a border crossing, on a real directory: the 5 chunks of the far side are
// saved and dropped, the 5 of the new side are generated and written, or read from their files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "game/player.hpp"
#include "store/world.hpp"
#include "support/temp_dir.hpp"
#include "world/tiles.hpp"

namespace larch {
namespace {

constexpr int64_t BENCH_SEED = 10172020;
// Fresh-territory crossings between wipes of the chunks directory, which bounds its size.
constexpr int64_t CROSSINGS_PER_WIPE = 64;

class BenchWorld {
public:
    BenchWorld() {
        std::filesystem::create_directories(temp_.path() / "world" / "chunks");
        world.data_path = (temp_.path() / "world").string();
        world.seed = BENCH_SEED;
    }

    void remove_chunk_files() {
        for (const auto& entry :
             std::filesystem::directory_iterator(temp_.path() / "world" / "chunks")) {
            std::filesystem::remove(entry.path());
        }
    }

    World world;

private:
    testing::TempDir temp_;  // removed with everything in it when the benchmark ends
};

Player player_at_grid(int64_t x, int64_t y) {
    Player p{};
    p.position = {static_cast<float>(x * TILE_SIZE), static_cast<float>(y * TILE_SIZE)};
    return p;
}

// Each iteration is one step east into a chunk column never visited: 5 drops, then 5
// generations with writes. The window stays full; `before_step(far_column, crossings)` runs
// untimed before each step, as does the periodic wipe.
template <typename BeforeStep>
void cross_east(benchmark::State& state, BeforeStep before_step) {
    BenchWorld bench;
    int64_t grid_x = 31;
    player_update_chunks(player_at_grid(grid_x, 0), bench.world);
    int64_t crossings = 0;
    for (auto _ : state) {
        state.PauseTiming();
        before_step(bench.world, grid_x / CHUNK_SIZE - 2, crossings);
        state.ResumeTiming();
        grid_x += CHUNK_SIZE;
        player_update_chunks(player_at_grid(grid_x, 0), bench.world);
        if (++crossings % CROSSINGS_PER_WIPE == 0) {
            state.PauseTiming();
            bench.remove_chunk_files();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The far column's files already hold exactly its chunks, so the drops write nothing.
void BM_BorderCrossing(benchmark::State& state) {
    cross_east(state, [](World&, int64_t, int64_t) {});
}
BENCHMARK(BM_BorderCrossing)->Unit(benchmark::kMillisecond);

// The 5 chunks that leave changed in memory since they were written, so each drop replaces its
// file with a flush before the rename. The game itself writes every change at once, so its drops
// find their files up to date; this is the worst case.
void BM_BorderCrossingDroppedChanged(benchmark::State& state) {
    cross_east(state, [](World& world, int64_t far_column, int64_t crossings) {
        Tile marker = grass_tile;
        marker.atlas_pos.x = crossings;
        for (int64_t y = -2; y <= 2; ++y) {
            set_chunk_tile(world.chunks.at(Vec2i{far_column, y}), marker, {0, 0});
        }
    });
}
BENCHMARK(BM_BorderCrossingDroppedChanged)->Unit(benchmark::kMillisecond);

// Each iteration is one step back and forth over the same border, whose far side has files:
// 5 saves, then 5 reads.
void BM_BorderCrossingFilesExist(benchmark::State& state) {
    BenchWorld bench;
    player_update_chunks(player_at_grid(31, 0), bench.world);
    player_update_chunks(player_at_grid(32, 0), bench.world);
    int64_t grid_x = 32;
    for (auto _ : state) {
        grid_x = grid_x == 32 ? 31 : 32;
        player_update_chunks(player_at_grid(grid_x, 0), bench.world);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BorderCrossingFilesExist)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace larch
