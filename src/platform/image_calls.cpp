// The raylib calls on images in main memory: loading one from a PNG file, cutting out a part,
// tinting it. Images are malloc'd, as raylib's are, so UnloadImage frees what any of them made.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/image.hpp"
#include "platform/raylib.hpp"

namespace {

// Turns decoded or existing pixels into raylib images that own one malloc'd block of tightly
// packed rows. Loading and cutting both get their block from new_image and copy into it, while
// tinting rewrites the caller's pixels in place. Failures come back as an image with null data,
// which the cutting and tinting calls accept and pass over, so a caller may check once at the end
// of a chain.
constexpr int BYTES_PER_PIXEL = static_cast<int>(sizeof(Color));

Image no_image() {
    return Image{nullptr, 0, 0, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
}

// An image of width x height pixels with room for them, or data null when there is none.
Image new_image(int width, int height) {
    Image image = no_image();
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(BYTES_PER_PIXEL);
    // The size test must come first: a negative side has already wrapped in bytes, and the short
    // circuit keeps that value from malloc.
    if (width <= 0 || height <= 0 || (image.data = std::malloc(bytes)) == nullptr) {
        return no_image();
    }
    image.width = width;
    image.height = height;
    return image;
}

bool usable(const Image& image) {
    return image.data != nullptr && image.width > 0 && image.height > 0 &&
           image.format == PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
}

}  // namespace

Image LoadImage(const char* fileName) {
    const char* path = fileName ? fileName : "";
    platform::Image decoded;
    std::string error;
    if (!platform::load_png(path, 1, 1, decoded, error)) {
        std::fprintf(stderr, "WARNING: LoadImage: cannot load \"%s\": %s\n", path, error.c_str());
        return no_image();
    }
    // The decoded pixels belong to a vector that dies on return, so they are copied into a block
    // that free can release.
    Image image = new_image(decoded.width, decoded.height);
    if (image.data != nullptr) {
        std::memcpy(image.data, decoded.pixels.data(), decoded.pixels.size() * sizeof(Color));
    }
    return image;
}

Image ImageFromImage(Image image, Rectangle rec) {
    if (!usable(image)) {
        return no_image();
    }
    // Whole pixels, cut to the image.
    const auto clamp_to = [](float v, int limit) {
        // Edges are floored separately, then clamped: x = -2.5 with width 10 gives left 0 and
        // right 7, so 7 columns.
        return std::clamp(static_cast<int>(std::floor(v)), 0, limit);
    };
    const int left = clamp_to(rec.x, image.width);
    const int top = clamp_to(rec.y, image.height);
    const int right = clamp_to(rec.x + rec.width, image.width);
    const int bottom = clamp_to(rec.y + rec.height, image.height);
    // A rectangle wholly outside the image has equal edges here, and new_image answers a zero side
    // with null data.
    Image part = new_image(right - left, bottom - top);
    if (part.data == nullptr) {
        return part;
    }
    const auto* from = static_cast<const unsigned char*>(image.data);
    auto* to = static_cast<unsigned char*>(part.data);
    const auto row_bytes = static_cast<std::size_t>(part.width * BYTES_PER_PIXEL);
    for (int y = 0; y < part.height; ++y) {
        // Source rows are image.width pixels apart but the part's rows are packed, hence one copy
        // per row.
        const std::size_t at =
            (static_cast<std::size_t>(top + y) * static_cast<std::size_t>(image.width) +
             static_cast<std::size_t>(left)) *
            BYTES_PER_PIXEL;
        std::memcpy(to + static_cast<std::size_t>(y) * row_bytes, from + at, row_bytes);
    }
    return part;
}

void ImageColorTint(Image* image, Color color) {
    if (image == nullptr || !usable(*image)) {
        return;
    }
    auto* pixels = static_cast<Color*>(image->data);
    const auto tint = [](unsigned char c, unsigned char t) {
        // Adding 127 rounds to nearest: 100 tinted by 150 gives 15127 / 255 = 59, where plain
        // division gives 58. A tint of 255 leaves the channel unchanged.
        return static_cast<unsigned char>((c * t + 127) / 255);
    };
    const std::size_t count =
        static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height);
    for (std::size_t i = 0; i < count; ++i) {
        Color& p = pixels[i];
        p = Color{tint(p.r, color.r), tint(p.g, color.g), tint(p.b, color.b), tint(p.a, color.a)};
    }
}
