// The SDL backend's window icon, at every size a desktop asks for: docks and task switchers
// pick the size nearest their own from the window's list instead of blowing up a 16-pixel one.
#include <SDL.h>
#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's headers come with it; on Windows it would bring windows.h (and GDI's `Rectangle`).
#include <SDL_syswm.h>
#endif

#include <cstddef>
#include <cstdio>
#include <vector>

#include "platform/sdl/backend.hpp"

namespace platform::sdl {

namespace {

// Square sizes in pixels, the hicolor theme's application sizes.
constexpr int ICON_SIZES[] = {16, 32, 48, 64, 128, 256};

// The icon at each size that is a whole multiple of the image's side, by repeating pixels (the
// picture is pixel art, which smoothing would blur); a non-square image is kept as it is.
std::vector<Image> icon_sizes(const Image& image) {
    std::vector<Image> sizes;
    if (image.width == image.height) {
        for (const int size : ICON_SIZES) {
            if (size < image.width || size % image.width != 0) {
                continue;
            }
            const int factor = size / image.width;
            Image scaled;
            scaled.width = size;
            scaled.height = size;
            scaled.pixels.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    scaled.pixels.push_back(image.pixels[static_cast<std::size_t>(
                        y / factor * image.width + x / factor)]);
                }
            }
            sizes.push_back(std::move(scaled));
        }
    }
    if (sizes.empty()) {
        sizes.push_back(image);
    }
    return sizes;
}

#if defined(SDL_VIDEO_DRIVER_X11)
// _NET_WM_ICON holds any number of images, each its width, its height and then its pixels as
// ARGB numbers, one C long per number as Xlib wants 32-bit properties. SDL writes only one.
bool set_x11_icons(SDL_Window* window, const std::vector<Image>& sizes) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    std::vector<unsigned long> data;
    for (const Image& image : sizes) {
        data.push_back(static_cast<unsigned long>(image.width));
        data.push_back(static_cast<unsigned long>(image.height));
        for (const Color& c : image.pixels) {
            data.push_back(static_cast<unsigned long>(c.a) << 24 |
                           static_cast<unsigned long>(c.r) << 16 |
                           static_cast<unsigned long>(c.g) << 8 | static_cast<unsigned long>(c.b));
        }
    }
    Display* display = info.info.x11.display;
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    XChangeProperty(display, info.info.x11.window, icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
    XFlush(display);
    return true;
}
#endif

}  // namespace

void SdlBackend::set_icon(const Image& image) {
    if (!window_ || image.pixels.empty()) {
        return;
    }
    const std::vector<Image> sizes = icon_sizes(image);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (set_x11_icons(window_.get(), sizes)) {
        return;
    }
#endif
    // Elsewhere SDL takes one image, which the system scales: the largest scales best.
    const Image& largest = sizes.back();
    // SDL copies the pixels into the window's icon; it only reads them.
    const Owned<SDL_Surface> surface(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<Color*>(largest.pixels.data()), largest.width, largest.height, 32,
        largest.width * static_cast<int>(sizeof(Color)), SDL_PIXELFORMAT_RGBA32));
    if (!surface) {
        std::fprintf(stderr, "SetWindowIcon: %s\n", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window_.get(), surface.get());
}

}  // namespace platform::sdl
