#include "platform/image.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/stderr_capture.hpp"

namespace platform {
namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// What `run` writes to standard error (its first KiB), lines joined by "; ". libpng, under
// SDL2_image, writes its own "libpng error: ..." lines to standard error; caught, they become
// part of the one warning LoadTexture writes.
std::string capture_stderr(const std::function<void()>& run) {
    std::string text = run_with_stderr_diverted(run);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i)) {
        const std::size_t start = i > 0 && text[i - 1] == '\r' ? i - 1 : i;
        text.replace(start, i + 1 - start, "; ");
        i = start;
    }
    return text;
}

}  // namespace

bool decode_image(const std::vector<unsigned char>& file, Image& image, std::string& error) {
    if (!decodable_size(file, error)) {
        return false;
    }
    Surface loaded;
    const std::string messages = capture_stderr([&] {
        loaded.reset(
            IMG_Load_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1));
    });
    if (!loaded) {
        error = IMG_GetError();
        if (!messages.empty()) {
            error += " (" + messages + ")";
        }
        return false;
    }
    const Surface rgba(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    if (!rgba) {
        error = SDL_GetError();
        return false;
    }
    // RGBA32 holds the bytes r, g, b, a in this order on every host, as Color does.
    static_assert(sizeof(Color) == 4);
    const auto width = static_cast<std::size_t>(rgba->w);
    image.width = rgba->w;
    image.height = rgba->h;
    image.pixels.resize(width * static_cast<std::size_t>(rgba->h));
    for (int y = 0; y < rgba->h; ++y) {
        const auto row = static_cast<std::size_t>(y);
        std::memcpy(image.pixels.data() + row * width,
                    static_cast<const unsigned char*>(rgba->pixels) +
                        row * static_cast<std::size_t>(rgba->pitch),
                    width * sizeof(Color));
    }
    return true;
}

}  // namespace platform
