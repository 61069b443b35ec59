// A frame's pixels as a PNG file: 8-bit RGB (alpha dropped, the window is opaque), top row
// first. libpng encodes on the desktop (png_write.cpp); stb_image_write in the browser build
// (png_write_stb.cpp), which has no libpng.
#pragma once

#include <cstdio>
#include <string>

#include "platform/types.hpp"

namespace larch {

// Encodes an image of LoadImageFromScreen into an open file; false with the reason in `error`.
bool write_png(std::FILE* file, const Image& image, std::string& error);

}  // namespace larch
