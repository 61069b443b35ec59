// A new game's way to its first frame through the headless backend: start-up in an empty data
// directory (the world made, the chunks around the start generated and written) and the first
// frame. Counters: the chunks in memory after it and the bytes they hold.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>

#include "game/app.hpp"
#include "platform/headless/control.hpp"
#include "store/world.hpp"
#include "support/temp_dir.hpp"

namespace larch {
namespace {

void BM_FirstFrame(benchmark::State& state) {
    const auto atlas =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "assets" / "tiles.png";
    size_t chunks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // A fresh working directory each time: every chunk is generated and written anew.
            testing::TempDir dir;
            testing::ScopedCwd cwd(dir.path());
            std::filesystem::create_directory("assets");
            std::filesystem::copy_file(atlas, "assets/tiles.png");
            platform::headless::reset();
            state.ResumeTiming();
            if (start_up()) {
                state.SkipWithError("the game did not start");
                return;
            }
            run_frame();
            state.PauseTiming();
            chunks = app::world.chunks.size();
            static_cast<void>(shut_down());
            app::world = World{};
        }
        state.ResumeTiming();
    }
    state.counters["chunks"] = static_cast<double>(chunks);
    state.counters["chunk_bytes"] = static_cast<double>(chunks * sizeof(Chunk));
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace larch
