// A small PNG decoder for the headless backend, which must not link SDL but should accept and
// reject the same files the SDL backend does: every colour type and bit depth, checked CRCs,
// non-interlaced images only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.hpp"

namespace platform {

struct Image {
    int width = 0;              // pixels
    int height = 0;             // pixels
    std::vector<Color> pixels;  // row-major, top row first
};

// Decodes a whole PNG file held in memory. On failure returns false with the reason in `error`.
bool decode_png(const unsigned char* data, std::size_t size, Image& image, std::string& error);

}  // namespace platform
