// What the SDL backend does as the system asks, on Linux and other systems with X11 or
// Wayland: the video driver of a display the environment names, the window's class and the
// error box's process.
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/common.hpp"
#include "platform/sdl/display.hpp"
#include "platform/sdl/system.hpp"

namespace platform::sdl {

namespace {

// SDL's X11 driver fails at once when its one XOpenDisplay does, which a busy server's refusal
// or a connection cut short makes happen now and then. While the display's socket still takes
// connections the server is there, so SDL is asked again, for a few seconds at most; a display
// with no server behind it fails at the first try. True once SDL's video has started.
bool x11_server_answers(const char* display) {
    constexpr std::int64_t PATIENCE_NS = 5'000'000'000;
    const std::int64_t give_up = monotonic_ns() + PATIENCE_NS;
    std::int64_t pause_ns = 10'000'000;
    while (probe_x11_socket(display) == DisplaySocket::LISTENING && monotonic_ns() < give_up) {
        wait_until(monotonic_ns() + pause_ns);
        pause_ns = std::min<std::int64_t>(pause_ns * 2, 250'000'000);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            return true;
        }
    }
    return false;
}

// The game's pid while SDL shows its error box, which on X11 it draws in a process of its own
// (forked): that process is made to end with the game, so that a game killed meanwhile leaves
// no box (nor the pipes it holds) behind.
std::atomic<pid_t> box_owner{0};

void end_box_process_with_its_game() {
    const pid_t owner = box_owner.load();
    if (owner == 0) {
        return;
    }
    // Only async-signal-safe calls here: this runs in the child right after fork.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != owner) {
        _exit(1);  // the game is gone already, or the child could not be tied to it
    }
}

}  // namespace

// Without SDL_VIDEODRIVER, SDL would fall back to a window-less driver (offscreen) when no
// display answers, and the game would run unseen. So only the drivers of a display the
// environment names are tried; SDL_VIDEODRIVER, when set, is obeyed as it is. Started once and
// never shut down: like the window and the GL driver, video lasts until the process ends.
bool init_video(std::string& error) {
    const char* x11 = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const auto describe = [x11, wayland](const char* state) {
        const auto one = [state](const char* name, const char* value) {
            return value == nullptr || value[0] == '\0'
                       ? std::string(name) + " is not set"
                       : std::string(name) + " \"" + value + "\"" + state;
        };
        return one("DISPLAY", x11) + ", " + one("WAYLAND_DISPLAY", wayland);
    };
    const char* forced = SDL_getenv("SDL_VIDEODRIVER");
    if (forced != nullptr && forced[0] != '\0') {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ||
            (std::string(forced) == "x11" && x11_server_answers(x11))) {
            return true;
        }
        error = std::string("SDL_VIDEODRIVER \"") + forced + "\" failed: " + SDL_GetError() + " (" +
                describe(" is set") + ")";
        return false;
    }
    const bool has_x11 = x11 != nullptr && x11[0] != '\0';
    const bool has_wayland = wayland != nullptr && wayland[0] != '\0';
    std::string reasons;  // SDL's own, driver by driver
    for (const auto& [driver, named] : {std::pair{"x11", has_x11}, {"wayland", has_wayland}}) {
        if (!named) {
            continue;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            return true;
        }
        if (std::string(driver) == "x11" && x11_server_answers(x11)) {
            return true;
        }
        reasons += std::string(reasons.empty() ? "" : "; ") + driver + ": " + SDL_GetError();
    }
    error = "no display (" + describe(" cannot be reached") + ")";
    if (!reasons.empty()) {
        error += ": " + reasons;
    }
    return false;
}

void prepare_video_environment() {
    // Read by SDL's X11 and Wayland drivers when they make the window; one the user set wins.
    setenv("SDL_VIDEO_X11_WMCLASS", LARCH_WINDOW_CLASS, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", LARCH_WINDOW_CLASS, 0);
}

void unset_environment(const char* name) {
    unsetenv(name);
}

bool show_error_box(const char* title, const char* text) {
    static const bool tied = pthread_atfork(nullptr, nullptr, end_box_process_with_its_game) == 0;
    box_owner.store(tied ? getpid() : 0);
    const bool shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
    box_owner.store(0);
    return shown;
}

}  // namespace platform::sdl
