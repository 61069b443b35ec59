// Move-only owners of the SDL and SDL2_ttf objects the SDL backend creates. Only the
// SDL backend's files include this.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>

namespace platform::sdl {

struct SdlDeleter {
    void operator()(SDL_Window* p) const { SDL_DestroyWindow(p); }
    void operator()(SDL_Renderer* p) const { SDL_DestroyRenderer(p); }
    void operator()(SDL_Texture* p) const { SDL_DestroyTexture(p); }
    void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
    void operator()(SDL_GameController* p) const { SDL_GameControllerClose(p); }
    void operator()(TTF_Font* p) const { TTF_CloseFont(p); }
};

template <class T>
using Owned = std::unique_ptr<T, SdlDeleter>;

// Blending on and nearest-texel sampling, for every texture the backend makes.
inline void set_texture_modes(SDL_Texture* texture) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
}

}  // namespace platform::sdl
