// Frame-time probe of the real game in a real window: the game's own start-up and frames over
// the SDL backend, with the time of each frame measured from outside the game code. Prints
// "step X Y" (the player's new grid position) after every frame that moved the player, so a
// driver (bench/walk_timing.py) can steer it, and on exit the frame times between the first and
// the last step.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "game/app.hpp"
#include "game/draw.hpp"
#include "game/math.hpp"
#include "game/player.hpp"
#include "game/terrain.hpp"
#include "platform/raylib.hpp"

int main(int, char**) {
    using Clock = std::chrono::steady_clock;
    larch::init_biomes();
    larch::start_up();

    std::vector<double> frame_ms;  // length of each frame, end to end
    size_t first_step = 0;         // index into frame_ms; 0 until the first step
    size_t last_step = 0;
    int border_crossings = 0;
    larch::Vec2i last_grid =
        larch::vec2_to_vec2i(larch::get_player_grid_position(larch::app::player));
    larch::Vec2i last_chunk = larch::world_pos_to_chunk_pos(larch::vec2i_to_vec2(last_grid));
    Clock::time_point previous = Clock::now();
    while (!WindowShouldClose()) {
        larch::run_frame();
        const Clock::time_point now = Clock::now();
        frame_ms.push_back(std::chrono::duration<double, std::milli>(now - previous).count());
        previous = now;

        const larch::Vec2i grid =
            larch::vec2_to_vec2i(larch::get_player_grid_position(larch::app::player));
        if (grid == last_grid) {
            continue;
        }
        const larch::Vec2i chunk = larch::world_pos_to_chunk_pos(larch::vec2i_to_vec2(grid));
        if (!(chunk == last_chunk)) {
            ++border_crossings;
        }
        if (first_step == 0) {
            first_step = frame_ms.size();
        }
        last_step = frame_ms.size();
        last_grid = grid;
        last_chunk = chunk;
        std::printf("step %lld %lld\n", static_cast<long long>(grid.x),
                    static_cast<long long>(grid.y));
        std::fflush(stdout);
    }
    larch::unload_tilemap();

    if (first_step == 0 || last_step <= first_step) {
        std::printf("no walk measured\n");
        return 1;
    }
    // The frames after the first step's frame up to the last step's frame.
    std::vector<double> walk(frame_ms.begin() + static_cast<std::ptrdiff_t>(first_step),
                             frame_ms.begin() + static_cast<std::ptrdiff_t>(last_step));
    double seconds = 0.0;
    for (double ms : walk) {
        seconds += ms / 1000.0;
    }
    std::sort(walk.begin(), walk.end());
    const double median = walk.size() % 2 == 1
                              ? walk[walk.size() / 2]
                              : (walk[walk.size() / 2 - 1] + walk[walk.size() / 2]) / 2.0;
    const double p99 = walk[std::min(walk.size() - 1, walk.size() * 99 / 100)];
    const long over_33 =
        std::count_if(walk.begin(), walk.end(), [](double ms) { return ms > 33.0; });
    std::printf(
        "walk: %.1f s, %zu frames, %d chunk border crossings; frame time median %.3f ms, p99 "
        "%.3f ms, worst %.3f ms, best %.3f ms; %ld frames over 33 ms\n",
        seconds, walk.size(), border_crossings, median, p99, walk.back(), walk.front(), over_33);
    return 0;
}
