// PNG files decoded by SDL2_image for both backends, so that the game and its tests accept and
// reject the same files. The file and its header are bounded before any pixel is decoded.
// Decoding needs neither a window nor an initialised SDL.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/types.hpp"

namespace platform {

struct Image {
    int width = 0;              // pixels
    int height = 0;             // pixels
    std::vector<Color> pixels;  // row-major, top row first, not premultiplied
};

// Decodes a whole PNG file held in memory, once its header shows at least min_width x
// min_height and at most 4096 x 4096 pixels. On failure returns false with the reason in
// `error`.
bool decode_png(std::span<const unsigned char> file, int min_width, int min_height, Image& image,
                std::string& error);

// Reads the PNG file at path (a regular file of at most 16 MiB, opened without blocking) and
// decodes it as decode_png does.
bool load_png(const char* path, int min_width, int min_height, Image& image, std::string& error);

}  // namespace platform
