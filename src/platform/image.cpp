#include "platform/image.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {
namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Standard error diverted to a file in memory while the object lives. libpng, under SDL2_image,
// writes its own "libpng error: ..." lines there; caught, they become part of the one warning
// LoadTexture writes. If no such file can be made, nothing is diverted.
class StderrCapture {
public:
    StderrCapture() : file_(memfd_create("larch-stderr", MFD_CLOEXEC)) {
        if (file_ < 0) {
            return;
        }
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        if (saved_ >= 0 && dup2(file_, STDERR_FILENO) < 0) {
            close(saved_);
            saved_ = -1;
        }
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture() {
        end();
        if (file_ >= 0) {
            close(file_);
        }
    }

    // Puts standard error back and returns what was written meanwhile (at most about 4 KiB),
    // its lines joined by "; ".
    std::string finish() {
        std::string text;
        if (!end()) {
            return text;
        }
        char buffer[512];
        ssize_t got = 0;
        while (text.size() < 4096 &&
               (got = pread(file_, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i)) {
            text.replace(i, 1, "; ");
        }
        return text;
    }

private:
    // False if standard error was not diverted (or is back already).
    bool end() {
        if (saved_ < 0) {
            return false;
        }
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        return true;
    }

    int file_;
    int saved_ = -1;
};

}  // namespace

bool decode_image(const std::vector<unsigned char>& file, Image& image, std::string& error) {
    if (file.empty()) {
        error = "empty file";
        return false;
    }
    if (file.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "file too large";
        return false;
    }
    StderrCapture library_messages;
    const Surface loaded(
        IMG_Load_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1));
    const std::string messages = library_messages.finish();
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
