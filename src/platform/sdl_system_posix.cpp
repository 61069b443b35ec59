// What the SDL backend does as the system asks, on Linux and other systems with X11 or
// Wayland: the video driver of a display the environment names, and the window's class.
#include <SDL.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/sdl_system.hpp"

namespace platform::sdl {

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
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            return true;
        }
        error = std::string("SDL_VIDEODRIVER \"") + forced + "\" failed: " + SDL_GetError() + " (" +
                describe(" is set") + ")";
        return false;
    }
    const bool has_x11 = x11 != nullptr && x11[0] != '\0';
    const bool has_wayland = wayland != nullptr && wayland[0] != '\0';
    for (const auto& [driver, named] : {std::pair{"x11", has_x11}, {"wayland", has_wayland}}) {
        if (named) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
                return true;
            }
        }
    }
    error = "no display (" + describe(" cannot be reached") + ")";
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

}  // namespace platform::sdl
