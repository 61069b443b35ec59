/*
 * Encodes a frame as an RGB PNG with stb_image_write: write_png packs the pixels without alpha,
 * and the encoder hands its finished bytes to write_to_file. That callback returns nothing, so a
 * failed write travels back through the flag in Output.
 */
#include <cerrno>
#include <cstring>
#include <vector>

#include "game/png_write.hpp"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace larch {

namespace {

struct Output {
    std::FILE* file;
    bool failed = false;
};

void write_to_file(void* context, void* data, int size) {
    auto* out = static_cast<Output*>(context);
    // After a failed write later data is skipped, so a second attempt cannot clear or hide the
    // failure.
    if (!out->failed && size > 0 &&
        std::fwrite(data, 1, static_cast<std::size_t>(size), out->file) !=
            static_cast<std::size_t>(size)) {
        out->failed = true;
    }
}

}  // namespace

bool write_png(std::FILE* file, const Image& image, std::string& error) {
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    const auto* pixels = static_cast<const Color*>(image.data);
    std::vector<unsigned char> rgb(width * height * 3);
    for (std::size_t i = 0; i < width * height; ++i) {
        rgb[3 * i] = pixels[i].r;
        rgb[3 * i + 1] = pixels[i].g;
        rgb[3 * i + 2] = pixels[i].b;
    }
    Output out{file};
    // Cleared so that an older errno is not reported as the reason for this failure.
    errno = 0;
    const int encoded = stbi_write_png_to_func(write_to_file, &out, image.width, image.height, 3,
                                               rgb.data(), image.width * 3);
    if (encoded == 0 || out.failed) {
        error = "cannot write the file" +
                (errno != 0 ? ": " + std::string(std::strerror(errno)) : std::string());
        return false;
    }
    return true;
}

}  // namespace larch
