// The SDL backend's single instance, and the test hooks of testing.hpp.
#include "platform/sdl/testing.hpp"

#include <SDL_ttf.h>

#include "platform/sdl/backend.hpp"

namespace platform::sdl {

// Never destroyed: like the window, SDL and the GL driver stay until the process ends. Tearing
// them down at exit would only unload the GL driver, after which its own leftovers show up as
// leaks that no longer name the library they came from.
SdlBackend& instance() {
    static SdlBackend* const backend = new SdlBackend;
    return *backend;
}

}  // namespace platform::sdl

namespace platform {

Backend& backend() {
    return sdl::instance();
}

}  // namespace platform

namespace platform::sdl::testing {

void capture_next_frame(const std::string& path) {
    platform::sdl::instance().capture_path_ = path;
}

std::string renderer_name() {
    return platform::sdl::instance().renderer_name();
}

std::string font_path() {
    return platform::sdl::instance().font_file();
}

std::uint64_t frames_presented() {
    return platform::sdl::instance().frames_presented();
}

int fitted_line_height(const std::string& font_file, int pixels) {
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        return -1;
    }
    const platform::sdl::Owned<TTF_Font> font(TTF_OpenFont(font_file.c_str(), pixels));
    return font && platform::sdl::fit_font_size(font.get(), pixels) ? TTF_FontHeight(font.get())
                                                                    : -1;
}

}  // namespace platform::sdl::testing
