#include "platform/sdl/text.hpp"

#include <algorithm>
#include <cstdio>

namespace platform::sdl {

bool fit_font_size(TTF_Font* font, int pixels) {
    const auto height_at = [font](int points) {
        return TTF_SetFontSize(font, points) == 0 ? TTF_FontHeight(font) : -1;
    };
    const int at_pixels = height_at(pixels);
    if (at_pixels <= 0) {
        return false;
    }
    int points = std::max(1, pixels * pixels / at_pixels);
    while (points > 1 && height_at(points) > pixels) {
        --points;
    }
    // Bounded: a bitmap font takes the size as the index of one of its fixed sizes and keeps
    // its largest past the last, so its height may never pass `pixels`. The estimate is close
    // for a scalable font, so the bound never stops one short.
    const int max_points = 2 * points + 1;
    while (points < max_points && height_at(points + 1) > 0 && height_at(points + 1) <= pixels) {
        ++points;
    }
    return height_at(points) > 0;
}

TTF_Font* TextCache::font(int size) {
    auto it = fonts_.find(size);
    if (it != fonts_.end()) {
        return it->second.get();
    }
    if (!font_searched_) {
        font_searched_ = true;
        font_file_ = ttf_ ? find_font_file() : std::string{};
    }
    if (font_file_.empty()) {
        return nullptr;
    }
    Owned<TTF_Font> opened(TTF_OpenFont(font_file_.c_str(), size));
    if (!opened || !fit_font_size(opened.get(), size)) {
        if (!font_failed_) {
            font_failed_ = true;
            std::fprintf(stderr, "DrawText: cannot open font \"%s\": %s\n", font_file_.c_str(),
                         TTF_GetError());
        }
        return nullptr;
    }
    return fonts_.emplace(size, std::move(opened)).first->second.get();
}

const TextTexture* TextCache::texture(SDL_Renderer* renderer, const std::string& text, int size,
                                      std::uint64_t frame) {
    std::pair<int, std::string> key{size, text};
    auto it = cache_.find(key);
    if (it != cache_.end()) {
        it->second.last_used = frame;
        return &it->second;
    }
    TTF_Font* f = font(size);
    if (f == nullptr) {
        return nullptr;
    }
    const SDL_Color white{255, 255, 255, 255};
    const Owned<SDL_Surface> surface(TTF_RenderUTF8_Blended(f, text.c_str(), white));
    if (!surface) {
        return nullptr;
    }
    Owned<SDL_Texture> made(SDL_CreateTextureFromSurface(renderer, surface.get()));
    if (!made) {
        return nullptr;
    }
    set_texture_modes(made.get());
    // The line is drawn in its box, size pixels high, even if a glyph reaches below it.
    const int height = std::min(surface->h, size);
    TextTexture entry{std::move(made), surface->w, height,
                      static_cast<float>(height) / static_cast<float>(surface->h), frame};
    return &cache_.emplace(std::move(key), std::move(entry)).first->second;
}

int TextCache::width(const std::string& text, int size) {
    if (const auto it = cache_.find({size, text}); it != cache_.end()) {
        return it->second.width;
    }
    // Before the window starts SDL2_ttf there is nothing to measure with, and the font search
    // waits for it.
    TTF_Font* f = ttf_ ? font(size) : nullptr;
    int width = 0;
    int height = 0;
    if (f == nullptr || TTF_SizeUTF8(f, text.c_str(), &width, &height) != 0) {
        return 0;
    }
    return width;
}

void TextCache::evict_unused(std::uint64_t frame) {
    constexpr std::uint64_t check_every = 64;  // frames
    if (frame % check_every != 0) {
        return;
    }
    std::erase_if(cache_, [frame](const auto& item) {
        constexpr std::uint64_t keep_for = 256;  // frames without use
        return frame - item.second.last_used > keep_for;
    });
}

}  // namespace platform::sdl
