// Builds PNG files for tests, byte by byte and without a compression library (deflate "stored"
// blocks), so the decoder under test is checked against an independent encoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/types.hpp"

namespace png_writer {

using Bytes = std::vector<unsigned char>;

// Assembles PNG files in memory: scanlines are wrapped in a zlib stream of stored blocks, and each
// chunk gets its length and a CRC over type and body. The helpers append to a caller's buffer, so
// call order is file order. Header fields are not validated, which lets tests build invalid files.
// This CRC-32 works bit by bit without a table; 0u - (crc & 1u) is all ones when the low bit is
// set, so the polynomial is applied only then.
inline std::uint32_t crc32(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG integers and the Adler-32 are stored: 258 appends 0, 0, 1,
// 2.
inline void put_u32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

inline void put_chunk(Bytes& out, const std::string& type, const Bytes& body) {
    // The length counts the body only, while the CRC below also covers the type.
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    // An offset rather than a pointer, because the inserts may reallocate the buffer.
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), body.begin(), body.end());
    put_u32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks holding `data`.
inline Bytes zlib_stored(const Bytes& data) {
    Bytes out{0x78, 0x01};
    std::size_t pos = 0;
    // Runs at least once, so empty data still yields the final block a deflate stream needs.
    do {
        // A stored block's length field has 16 bits. 70000 bytes become a block of 65535 flagged 0
        // and one of 4465 flagged 1, the final one.
        const std::size_t n = std::min<std::size_t>(65535, data.size() - pos);
        out.push_back(pos + n == data.size() ? 1 : 0);
        // Deflate stores the length low byte first, unlike put_u32, followed by its complement: 5
        // gives 05 00 FA FF.
        out.push_back(static_cast<unsigned char>(n));
        out.push_back(static_cast<unsigned char>(n >> 8));
        out.push_back(static_cast<unsigned char>(~n));
        out.push_back(static_cast<unsigned char>(~n >> 8));
        out.insert(out.end(), data.begin() + static_cast<long>(pos),
                   data.begin() + static_cast<long>(pos + n));
        pos += n;
    } while (pos < data.size());
    // Adler-32 of the uncompressed data. For the bytes 1, 2, a ends at 4 and b at 6, giving
    // 0x00060004.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_u32(out, (b << 16) | a);
    return out;
}

// The type should be four characters, since put_chunk copies it without checking its length.
struct Chunk {
    std::string type;
    Bytes body;
};

// A PNG with the given header fields and scanlines (each already prefixed by its filter byte),
// with `extra` chunks placed between the header and the image data.
inline Bytes png(std::uint32_t width, std::uint32_t height, int depth, int colour_type,
                 const Bytes& scanlines, const std::vector<Chunk>& extra = {}) {
    Bytes out{137, 80, 78, 71, 13, 10, 26, 10};
    Bytes header;
    put_u32(header, width);
    put_u32(header, height);
    // The three zeros are the compression, filter and interlace methods.
    header.insert(header.end(), {static_cast<unsigned char>(depth),
                                 static_cast<unsigned char>(colour_type), 0, 0, 0});
    put_chunk(out, "IHDR", header);
    for (const Chunk& c : extra) {
        put_chunk(out, c.type, c.body);
    }
    put_chunk(out, "IDAT", zlib_stored(scanlines));
    put_chunk(out, "IEND", {});
    return out;
}

// An 8-bit RGBA image, unfiltered.
inline Bytes rgba_png(int width, int height, const std::vector<Color>& pixels) {
    Bytes scanlines;
    for (int y = 0; y < height; ++y) {
        scanlines.push_back(0);
        for (int x = 0; x < width; ++x) {
            // Pixels are row by row from the top, and the vector must hold at least width * height
            // of them.
            const Color& c = pixels[static_cast<std::size_t>(y * width + x)];
            scanlines.insert(scanlines.end(), {c.r, c.g, c.b, c.a});
        }
    }
    return png(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8, 6,
               scanlines);
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    // Binary mode prevents newline translation from altering the bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

}  // namespace png_writer

inline void write_png(const std::filesystem::path& path, int width, int height,
                      const std::vector<Color>& pixels) {
    png_writer::write_file(path, png_writer::rgba_png(width, height, pixels));
}
