// PNG files built byte by byte, so that tests can give a loader headers and streams no encoder
// would write: a header claiming any size, a small file that inflates to gigabytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace larch::testing {

inline void append_be32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

// A chunk: length, type, data, CRC of type and data.
inline std::string png_chunk(std::string_view type, std::string_view data) {
    std::string chunk;
    append_be32(chunk, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    chunk += body;
    append_be32(chunk, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                   static_cast<uInt>(body.size()))));
    return chunk;
}

// Signature, an 8-bit RGBA header of width x height, one IDAT holding `zlib_stream`, IEND.
inline std::string rgba_png(uint32_t width, uint32_t height, std::string_view zlib_stream) {
    std::string header;
    append_be32(header, width);
    append_be32(header, height);
    header += std::string{8, 6, 0, 0, 0};  // depth 8, RGBA, deflate, adaptive filters, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("IDAT", zlib_stream) + png_chunk("IEND", "");
}

// A valid image of transparent black pixels.
inline std::string blank_png(uint32_t width, uint32_t height) {
    const std::string raw(static_cast<size_t>(height) * (1 + size_t{width} * 4), '\0');
    std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
    uLongf size = static_cast<uLongf>(packed.size());
    if (compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                 reinterpret_cast<const Bytef*>(raw.data()),
                 static_cast<uLong>(raw.size())) != Z_OK) {
        throw std::runtime_error("zlib compress failed");
    }
    packed.resize(size);
    return rgba_png(width, height, packed);
}

// A valid side x side image of transparent black pixels (side a multiple of 16) whose file is
// about a thousandth of its 4 * side^2 bytes of pixels. Built without compressing them all:
// after a full flush deflate restarts, so 16 rows of zeros always compress to the same bytes,
// which are repeated; the stream then ends with an empty final block and the Adler-32 of n
// zero bytes, which is (n mod 65521) << 16 | 1.
inline std::string png_bomb(uint32_t side) {
    const size_t row = 1 + size_t{side} * 4;
    const std::string block(row * 16, '\0');
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) {
        throw std::runtime_error("zlib deflateInit failed");
    }
    const auto flushed = [&] {
        std::string out(deflateBound(&z, static_cast<uLong>(block.size())), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z.avail_in = static_cast<uInt>(block.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FULL_FLUSH);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    const std::string first = flushed();  // with the zlib header
    const std::string again = flushed();
    const std::string third = flushed();
    deflateEnd(&z);
    if (again != third) {
        throw std::runtime_error("zlib's flushed blocks differ; png_bomb needs another method");
    }
    std::string stream = first;
    for (uint32_t b = 1; b < side / 16; ++b) {
        stream += again;
    }
    stream += std::string{3, 0};  // final fixed-Huffman block holding only its end code
    append_be32(stream, static_cast<uint32_t>((row * side % 65521) << 16 | 1));
    return rgba_png(side, side, stream);
}

}  // namespace larch::testing
