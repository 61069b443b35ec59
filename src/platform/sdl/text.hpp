// The SDL backend's text: the system's font file (found by fontconfig, or shipped beside the
// program on Windows), opened with SDL2_ttf at each pixel size, and
// each string rasterised once into a texture that is kept while it is drawn.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/sdl/owned.hpp"

namespace platform::sdl {

// Sets the font to the largest point size whose line height is at most `pixels`, so a line of
// text drawn at y fills rows y to y + pixels - 1 and no more, whatever the face's proportions.
bool fit_font_size(TTF_Font* font, int pixels);

// A string rasterised once in white; DrawText's colour tints it at draw time, so one texture
// serves every colour.
struct TextTexture {
    Owned<SDL_Texture> texture;
    int width = 0;                // pixels
    int height = 0;               // pixels drawn, from the top
    float bottom = 1.0f;          // texture coordinate of the last row drawn, 0..1
    std::uint64_t last_used = 0;  // frame number
};

// The file of the text font, found as this system finds it (font_*.cpp); "" when none can
// be had, said once on standard error.
std::string find_font_file();

class TextCache {
public:
    // Starts SDL2_ttf; without it no text is drawn (said once, at the first text).
    void start() { ttf_ = TTF_Init() == 0; }

    // The texture of `text` at `size` pixels, made with `renderer` on first use; nothing when
    // no font can be had.
    const TextTexture* texture(SDL_Renderer* renderer, const std::string& text, int size,
                               std::uint64_t frame);

    // The width in pixels the texture of `text` at `size` has; 0 when no font can be had.
    int width(const std::string& text, int size);

    // Strings not drawn for a few seconds are dropped, so text that changes every frame (a
    // position, a counter) does not pile up textures.
    void evict_unused(std::uint64_t frame);

    // The font file in use; "" before the first text or when none was found.
    const std::string& font_file() const { return font_file_; }

private:
    TTF_Font* font(int size);
    bool ttf_ = false;
    std::string font_file_;
    bool font_searched_ = false;
    bool font_failed_ = false;
    std::unordered_map<int, Owned<TTF_Font>> fonts_;            // by pixel size
    std::map<std::pair<int, std::string>, TextTexture> cache_;  // by pixel size and text
};

}  // namespace platform::sdl
