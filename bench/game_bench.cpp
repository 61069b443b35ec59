// One whole frame of the game through the headless backend: the update of a ready frame without
// a step, the 25 loaded chunks and the player through the camera, and the debug overlay. And the
// world's drawing alone, over more or fewer loaded chunks.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "game/app.hpp"
#include "game/draw.hpp"
#include "game/player.hpp"
#include "game/world.hpp"
#include "platform/headless.hpp"
#include "platform/raylib.hpp"
#include "support/temp_dir.hpp"

namespace larch {
namespace {

using app::player;
using app::world;

// A started game in a temporary working directory with the repository's atlas, its player
// moved one step so that the 5 x 5 chunks around it are loaded.
class BenchGame {
public:
    BenchGame() {
        std::filesystem::create_directory("assets");
        const auto atlas =
            std::filesystem::path(__FILE__).parent_path().parent_path() / "assets" / "tiles.png";
        std::filesystem::copy_file(atlas, "assets/tiles.png");

        headless::reset();
        start_up();
        headless::set_key_down(KEY_D, true);
        run_frame();
        headless::set_key_down(KEY_D, false);
        // Until the move timer has run out, frames return before reading any key.
        while (player.move_timer > 0.0f) {
            run_frame();
        }
        headless::clear_frames();
    }
    ~BenchGame() {
        world = World{};
        player = Player{};
        headless::reset();
    }
    BenchGame(const BenchGame&) = delete;
    BenchGame& operator=(const BenchGame&) = delete;

private:
    testing::TempDir dir_;  // removed with everything in it when the benchmark ends
    testing::ScopedCwd cwd_{dir_.path()};
};

void BM_Frame(benchmark::State& state) {
    BenchGame game;
    if (world.chunks.size() != 25) {
        state.SkipWithError("the 25 chunks around the player are not loaded");
        return;
    }
    for (auto _ : state) {
        run_frame();
        state.PauseTiming();
        // The headless backend keeps every frame's draws; drop them outside the measurement.
        headless::clear_frames();
        state.ResumeTiming();
    }
    state.counters["chunks"] = static_cast<double>(world.chunks.size());
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

// Side x side loaded chunks around chunk (0, 0) (the game holds 5 x 5), every tile grass or
// water, drawn through the game's camera at the start with the overlay's two lines. Only the
// tiles in view are visited, so the count of loaded chunks hardly matters.
void BM_DrawWorldBatch(benchmark::State& state) {
    headless::reset();
    InitWindow(1280, 720, "Benchmark");
    const auto atlas_path =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "assets" / "tiles.png";
    const Texture2D atlas = LoadTexture(atlas_path.string().c_str());
    if (atlas.id == 0) {
        state.SkipWithError("cannot load the atlas");
        return;
    }
    World loaded;
    const int64_t half = state.range(0) / 2;
    for (int64_t cx = -half; cx <= half; ++cx) {
        for (int64_t cy = -half; cy <= half; ++cy) {
            Chunk chunk{};
            chunk.position = {cx, cy};
            for (int64_t x = 0; x < CHUNK_SIZE; ++x) {
                for (int64_t y = 0; y < CHUNK_SIZE; ++y) {
                    set_chunk_tile(chunk, (x * 7 + y * 3) % 2 == 0 ? grass_tile : water_tile,
                                   {x, y});
                }
            }
            loaded.chunks.emplace(chunk.position, chunk);
        }
    }
    const Camera2D camera{{640.0f, 360.0f}, {168.0f, 168.0f}, 0.0f, 4.0f};
    for (auto _ : state) {
        BeginDrawing();
        ClearBackground(BLACK);
        BeginMode2D(camera);
        draw_world(loaded, camera, atlas);
        EndMode2D();
        DrawText("POS: [10,10] : NOTHING | Chunk: [0,0] : Forest | MODE: INTERACT", 5, 25, 20, RED);
        DrawText("Grid: (10,10) Chunk: (0,0) Local: (10,10)", 10, 45, 20, YELLOW);
        EndDrawing();
        headless::clear_frames();
    }
    state.counters["chunks"] = static_cast<double>(loaded.chunks.size());
    headless::reset();
}
BENCHMARK(BM_DrawWorldBatch)->Arg(5)->Arg(9)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace larch
