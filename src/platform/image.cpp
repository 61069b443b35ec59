#include "platform/image.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {
namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Runs `run` with standard error diverted to a file in memory and returns what was written
// there (its first KiB), lines joined by "; ". libpng, under SDL2_image, writes its own
// "libpng error: ..." lines to standard error; caught, they become part of the one warning
// LoadTexture writes. If no such file can be made, nothing is diverted.
template <class Run>
std::string capture_stderr(Run run) {
    const int file = memfd_create("larch-stderr", MFD_CLOEXEC);
    std::fflush(stderr);
    const int saved = file < 0 ? -1 : dup(STDERR_FILENO);
    const bool diverted = saved >= 0 && dup2(file, STDERR_FILENO) >= 0;
    run();
    std::string text;
    if (diverted) {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        char buffer[1024];
        const ssize_t got = pread(file, buffer, sizeof buffer, 0);
        text.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    for (const int fd : {saved, file}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i)) {
        text.replace(i, 1, "; ");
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
