// The SDL backend's font on Windows, which has no fontconfig and no DejaVu: the game ships
// DejaVu Sans Mono beside its programs, as the page ships it.
#include <SDL.h>

#include <cstdio>
#include <string>

#include "platform/sdl/text.hpp"

namespace platform::sdl {

namespace {

constexpr const char* FONT_FILE_NAME = "DejaVuSansMono.ttf";

}  // namespace

std::string find_font_file() {
    // The program's own directory in UTF-8, ending in a separator (SDL_RWFromFile, under
    // TTF_OpenFont, takes UTF-8 names on Windows).
    char* base = SDL_GetBasePath();
    if (base == nullptr) {
        std::fprintf(stderr,
                     "DrawText: cannot find the program's directory (%s); text is not drawn\n",
                     SDL_GetError());
        return {};
    }
    std::string file = std::string(base) + FONT_FILE_NAME;
    SDL_free(base);
    SDL_RWops* probe = SDL_RWFromFile(file.c_str(), "rb");
    if (probe == nullptr) {
        std::fprintf(stderr, "DrawText: cannot open the font \"%s\": %s; text is not drawn\n",
                     file.c_str(), SDL_GetError());
        return {};
    }
    SDL_RWclose(probe);
    return file;
}

}  // namespace platform::sdl
