// Image files decoded by SDL2_image for the SDL and headless backends, so that the game and its
// tests accept and reject the same files (the browser's decodes with stb_image, web/image_stb.cpp);
// PNG files bounded before they are decoded. Decoding needs neither a window nor an initialised
// SDL.
#pragma once

#include <climits>
#include <cstddef>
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

// Decodes a whole PNG file held in memory, once its chunks and header show a whole PNG of at
// least min_width x min_height and at most 4096 x 4096 pixels. On failure returns false with
// the reason in `error`.
bool decode_png(const std::vector<unsigned char>& file, int min_width, int min_height, Image& image,
                std::string& error);

// Reads the PNG file at path (opened without blocking, a regular file of at most 16 MiB) and
// decodes it as decode_png does.
bool load_png(const char* path, int min_width, int min_height, Image& image, std::string& error);

// Whether a decoder can be given the file at all: not empty, and its size an int, as both
// decoders (SDL2_image, stb_image) take it. False with the reason in `error`.
inline bool decodable_size(const std::vector<unsigned char>& file, std::string& error) {
    if (file.empty()) {
        error = "empty file";
        return false;
    }
    if (file.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "file too large";
        return false;
    }
    return true;
}

}  // namespace platform
