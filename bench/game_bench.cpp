// One whole frame of the game through the headless backend: the update of a ready frame without
// a step, the 25 loaded chunks and the player through the camera, and the debug overlay.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>

#include "game/app.hpp"
#include "game/player.hpp"
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"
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

        platform::headless::reset();
        if (start_up()) {
            throw std::runtime_error("the game did not start");
        }
        platform::headless::set_key_down(KEY_D, true);
        run_frame();
        platform::headless::set_key_down(KEY_D, false);
        // Until the move timer has run out, frames return before reading any key.
        while (player.move_timer > 0.0f) {
            run_frame();
        }
        platform::headless::clear_frames();
    }
    ~BenchGame() {
        world = World{};
        player = Player{};
        platform::headless::reset();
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
        platform::headless::clear_frames();
        state.ResumeTiming();
    }
    state.counters["chunks"] = static_cast<double>(world.chunks.size());
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace larch
