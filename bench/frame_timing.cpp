// Frame-time probe of the real game in a real window: the game's own start-up and frames over
// the SDL backend, with the time of each frame measured from outside the game code. Prints
// "step X Y" (the player's new grid position) after every frame that moved the player, so a
// driver (bench/walk_timing.py) can steer it, a "slow frame" line for every frame over 33 ms with
// what its time went to, and on exit the frame times between the first and the last step.
//
// What a frame spent its time on is measured by wrapping, at link time (-Wl,--wrap), the file
// calls of the chunk store, the presenting and drawing calls of the SDL backend and the frame
// limiter's sleep; what is left is the game's own work, mostly generating chunks.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "game/app.hpp"
#include "game/draw.hpp"
#include "game/player.hpp"
#include "platform/raylib.hpp"
#include "world/math.hpp"

namespace {

// Time spent inside the wrapped calls since the frame began, in nanoseconds, and call counts.
struct FrameCosts {
    std::int64_t file_ns = 0;
    std::int64_t sync_ns = 0;
    std::int64_t render_ns = 0;
    std::int64_t sleep_ns = 0;
    int writes = 0;
    int syncs = 0;
    int created = 0;  // files created: chunk files written (each generated chunk is written)
    int reads = 0;
};
FrameCosts costs;

std::int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Runs call() and adds its duration to total.
template <typename Call>
auto timed(std::int64_t& total, Call call) {
    const std::int64_t start = now_ns();
    auto result = call();
    total += now_ns() - start;
    return result;
}

}  // namespace

extern "C" {
int __real_open(const char* path, int flags, ...);
ssize_t __real_read(int fd, void* buffer, size_t size);
ssize_t __real_write(int fd, const void* buffer, size_t size);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_rename(const char* from, const char* to);
int __real_clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remain);
// The two SDL calls, with their pointer arguments passed through untyped: SDL's headers stay
// inside the platform layer.
void __real_SDL_RenderPresent(void* renderer);
int __real_SDL_RenderGeometry(void* renderer, void* texture, const void* vertices, int num_vertices,
                              const int* indices, int num_indices);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
        ++costs.created;
    }
    return timed(costs.file_ns, [&] { return __real_open(path, flags, mode); });
}
ssize_t __wrap_read(int fd, void* buffer, size_t size) {
    ++costs.reads;
    return timed(costs.file_ns, [&] { return __real_read(fd, buffer, size); });
}
ssize_t __wrap_write(int fd, const void* buffer, size_t size) {
    ++costs.writes;
    return timed(costs.file_ns, [&] { return __real_write(fd, buffer, size); });
}
int __wrap_fsync(int fd) {
    ++costs.syncs;
    return timed(costs.sync_ns, [&] { return __real_fsync(fd); });
}
int __wrap_fdatasync(int fd) {
    ++costs.syncs;
    return timed(costs.sync_ns, [&] { return __real_fdatasync(fd); });
}
int __wrap_rename(const char* from, const char* to) {
    return timed(costs.file_ns, [&] { return __real_rename(from, to); });
}
int __wrap_clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remain) {
    return timed(costs.sleep_ns,
                 [&] { return __real_clock_nanosleep(clock, flags, request, remain); });
}
void __wrap_SDL_RenderPresent(void* renderer) {
    const std::int64_t start = now_ns();
    __real_SDL_RenderPresent(renderer);
    costs.render_ns += now_ns() - start;
}
int __wrap_SDL_RenderGeometry(void* renderer, void* texture, const void* vertices, int num_vertices,
                              const int* indices, int num_indices) {
    return timed(costs.render_ns, [&] {
        return __real_SDL_RenderGeometry(renderer, texture, vertices, num_vertices, indices,
                                         num_indices);
    });
}
}

namespace {

double ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

// One line naming where a frame's time went, the largest share first.
void report_frame(const char* kind, std::size_t frame, double frame_ms, const FrameCosts& c) {
    const double file = ms(c.file_ns);
    const double sync = ms(c.sync_ns);
    const double render = ms(c.render_ns);
    const double sleep = ms(c.sleep_ns);
    const double game = std::max(0.0, frame_ms - file - sync - render - sleep);
    struct Part {
        const char* name;
        double ms;
    };
    Part parts[] = {{"fsync", sync},
                    {"file I/O", file},
                    {"rendering", render},
                    {"generation and game logic", game},
                    {"frame limiter sleep", sleep}};
    std::sort(std::begin(parts), std::end(parts),
              [](const Part& a, const Part& b) { return a.ms > b.ms; });
    std::printf(
        "%s %zu: %.1f ms, mostly %s; fsync %.1f ms (%d), file I/O %.1f ms (%d reads, %d "
        "writes, %d files created), rendering %.1f ms, generation and game logic %.1f ms, "
        "sleep %.1f ms\n",
        kind, frame, frame_ms, parts[0].name, sync, c.syncs, file, c.reads, c.writes, c.created,
        render, game, sleep);
    std::fflush(stdout);
}

}  // namespace

int main(int, char**) {
    using Clock = std::chrono::steady_clock;
    if (const std::optional<int> failed = larch::start_up()) {
        return *failed;
    }

    std::vector<double> frame_ms;  // length of each frame, end to end
    size_t first_step = 0;         // index into frame_ms; 0 until the first step
    size_t last_step = 0;
    int border_crossings = 0;
    larch::Vec2i last_grid =
        larch::vec2_to_vec2i(larch::get_player_grid_position(larch::app::player));
    larch::Vec2i last_chunk = larch::world_pos_to_chunk_pos(larch::vec2i_to_vec2(last_grid));
    Clock::time_point previous = Clock::now();
    std::vector<FrameCosts> frame_costs;  // where each frame's time went
    while (!WindowShouldClose()) {
        larch::run_frame();
        const Clock::time_point now = Clock::now();
        frame_ms.push_back(std::chrono::duration<double, std::milli>(now - previous).count());
        previous = now;
        if (frame_ms.size() > 1 && frame_ms.back() > 33.0) {
            report_frame("slow frame", frame_ms.size(), frame_ms.back(), costs);
        }
        frame_costs.push_back(std::exchange(costs, FrameCosts{}));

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
    larch::unload_tilemap(larch::app::tilemap_image);

    if (first_step == 0 || last_step <= first_step) {
        std::printf("no walk measured\n");
        return 1;
    }
    // The frames after the first step's frame up to the last step's frame.
    const auto worst = std::max_element(frame_ms.begin() + static_cast<std::ptrdiff_t>(first_step),
                                        frame_ms.begin() + static_cast<std::ptrdiff_t>(last_step));
    const auto worst_index = static_cast<std::size_t>(worst - frame_ms.begin());
    report_frame("worst frame", worst_index + 1, *worst, frame_costs[worst_index]);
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
