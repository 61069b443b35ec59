// Bounded reading of a PNG input file (the tile atlas): the file's type and size, then the
// image's header, are checked before anything is allocated for its pixels, so that a small or
// endless file cannot ask for gigabytes or block. Knows no game type; the platform layer and
// larch-map use it, each with its own decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace larch::image {

inline constexpr std::size_t MAX_PNG_FILE_BYTES = std::size_t{16} << 20;  // 16 MiB
inline constexpr uint32_t MAX_PNG_SIDE = 4096;  // pixels, for the width and the height

struct PngSize {
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // pixels
};

// Reads the whole file at path. It is opened without blocking (a FIFO without a writer returns
// at once), and must be a regular file of at most MAX_PNG_FILE_BYTES, also while it is read. On
// failure returns false with the reason in `error`.
bool read_png_file(const char* path, std::vector<unsigned char>& bytes, std::string& error);

// The size its header gives PNG bytes, when they start with the PNG signature and the header
// chunk, every chunk lies inside the bytes up to an IEND chunk, and each side lies between
// `min` (at least 1) and MAX_PNG_SIDE; nothing otherwise, with the reason in `error`. Reads no
// pixel; the decoder checks the rest.
std::optional<PngSize> png_header_size(std::span<const unsigned char> bytes, PngSize min,
                                       std::string& error);

}  // namespace larch::image
