// Image files decoded by stb_image, for the browser build, where SDL2_image does not exist. It
// accepts the same PNG files; the reason for a refusal is stb_image's own.
#include <cstring>
#include <memory>

#include "platform/image.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

namespace platform {

bool decode_image(const std::vector<unsigned char>& file, Image& image, std::string& error) {
    if (!decodable_size(file, error)) {
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height,
                              &channels, 4),
        &stbi_image_free);
    if (!pixels) {
        error = stbi_failure_reason();
        return false;
    }
    // Four bytes r, g, b, a per pixel, row-major from the top, as Color holds them.
    static_assert(sizeof(Color) == 4);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    image.width = width;
    image.height = height;
    image.pixels.resize(count);
    std::memcpy(image.pixels.data(), pixels.get(), count * sizeof(Color));
    return true;
}

}  // namespace platform
