// The atlas loaders on arbitrary bytes: the game's (the platform layer's PNG decoding, with the
// game's minimum size or none) and larch-map's. Whatever is accepted lies within the bounds its
// header was checked against and has a pixel for every position; both loaders agree on the
// size of an image both accept.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "image/png_input.hpp"
#include "map/map.hpp"
#include "platform/image.hpp"
#include "world/tiles.hpp"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

// libFuzzer's mutations, then every chunk's CRC made right again, so that a changed header or
// image stream reaches the decoders instead of failing the CRC check in front of them.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int) {
    size = LLVMFuzzerMutate(data, size, max_size);
    const auto be32 = [&](size_t at) {
        return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 |
               uint32_t{data[at + 2]} << 8 | uint32_t{data[at + 3]};
    };
    // After the 8-byte signature: length, type, data, CRC of type and data.
    for (size_t at = 8; at + 12 <= size;) {
        const uint32_t length = be32(at);
        if (length > size - at - 12) {
            break;
        }
        const uint32_t crc = static_cast<uint32_t>(crc32(0, data + at + 4, length + 4));
        for (size_t i = 0; i < 4; ++i) {
            data[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        }
        at += 12 + size_t{length};
    }
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const unsigned char> file(data, size);
    const std::vector<unsigned char> bytes(data, data + size);
    // By the size's parity: the game's minimum, or any size, which lets more images decode.
    const bool game_minimum = size % 2 != 0;
    const int min_width = game_minimum ? static_cast<int>(larch::atlas_size_needed.x) : 1;
    const int min_height = game_minimum ? static_cast<int>(larch::atlas_size_needed.y) : 1;

    platform::Image image;
    std::string error;
    const bool game = platform::decode_png(bytes, min_width, min_height, image, error);
    FUZZ_REQUIRE(game || !error.empty());
    if (game) {
        FUZZ_REQUIRE(image.width >= min_width && image.height >= min_height);
        FUZZ_REQUIRE(image.width <= static_cast<int>(larch::image::MAX_PNG_SIDE));
        FUZZ_REQUIRE(image.height <= static_cast<int>(larch::image::MAX_PNG_SIDE));
        FUZZ_REQUIRE(image.pixels.size() ==
                     static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    }

    std::string map_error;
    const std::optional<larch::map::Atlas> atlas = larch::map::decode_atlas(file, map_error);
    FUZZ_REQUIRE(atlas.has_value() || !map_error.empty());
    if (atlas) {
        FUZZ_REQUIRE(atlas->width >= larch::atlas_size_needed.x);
        FUZZ_REQUIRE(atlas->height >= larch::atlas_size_needed.y);
        FUZZ_REQUIRE(atlas->width <= larch::image::MAX_PNG_SIDE);
        FUZZ_REQUIRE(atlas->height <= larch::image::MAX_PNG_SIDE);
        FUZZ_REQUIRE(atlas->rgba.size() == size_t{atlas->width} * atlas->height * 4);
        if (game) {
            FUZZ_REQUIRE(static_cast<uint32_t>(image.width) == atlas->width);
            FUZZ_REQUIRE(static_cast<uint32_t>(image.height) == atlas->height);
        }
    }
    return 0;
}
