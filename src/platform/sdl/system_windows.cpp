// What the SDL backend does as Windows asks: SDL's own choice of video driver (there is one
// display, and no window-less driver is ever chosen by default), and the environment through
// the C runtime.
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/sdl/system.hpp"

namespace platform::sdl {

bool init_video(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        return true;
    }
    const char* forced = SDL_getenv("SDL_VIDEODRIVER");
    error = forced != nullptr && forced[0] != '\0'
                ? std::string("SDL_VIDEODRIVER \"") + forced + "\" failed: " + SDL_GetError()
                : std::string("no display: ") + SDL_GetError();
    return false;
}

void prepare_video_environment() {
    // The window's class is the program's own on Windows; nothing to set.
}

void unset_environment(const char* name) {
    // An empty value removes the variable from the C runtime's environment and the process's.
    _putenv_s(name, "");
}

bool show_error_box(const char* title, const char* text) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}

}  // namespace platform::sdl
