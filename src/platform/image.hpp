// Image files decoded by SDL2_image for both backends, so that the game and its tests accept and
// reject the same files. Decoding needs neither a window nor an initialised SDL.
#pragma once

#include <string>
#include <vector>

#include "platform/types.hpp"

namespace platform {

struct Image {
    int width = 0;              // pixels
    int height = 0;             // pixels
    std::vector<Color> pixels;  // row-major, top row first, not premultiplied
};

// Decodes a whole image file held in memory. On failure returns false with the reason in
// `error`.
bool decode_image(const std::vector<unsigned char>& file, Image& image, std::string& error);

}  // namespace platform
