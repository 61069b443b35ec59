// PNG input through libpng, and PNG output written band by band: each band of the image data is
// deflated on its own, so that bands can be compressed at the same time, and the pieces join into
// one zlib stream.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace larch::map {

// Decodes any PNG file into 8-bit RGBA, top row first.
bool read_png_rgba(const std::string& path, uint32_t& width, uint32_t& height,
                   std::vector<uint8_t>& rgba, std::string& error);

// The most of the stream before a band that the band's compression may refer back to: deflate's
// window.
inline constexpr size_t DEFLATE_WINDOW = 32768;  // bytes

// One band of a PNG's image data (filter bytes and pixels, as they follow in the stream) in its
// compressed form: a piece of one zlib stream that ends on a byte boundary.
struct DeflatedBand {
    // The contents of one IDAT chunk: the first `length` bytes of a buffer kept for the next
    // band, and never filled beforehand, so that only the bytes deflate writes take memory.
    std::unique_ptr<uint8_t[]> buffer;
    size_t capacity = 0;
    size_t length = 0;
    uint32_t chunk_crc = 0;  // of "IDAT" and the contents
    uint32_t adler = 0;      // of the band's uncompressed bytes
    uint64_t size = 0;       // uncompressed bytes

    std::span<const uint8_t> data() const { return {buffer.get(), length}; }
};

// Deflates bands, one at a time; one per thread, kept across bands to keep its memory.
class BandDeflater {
public:
    BandDeflater();
    ~BandDeflater();
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;

    // Compresses `raw`, the band after `history` (the stream's last DEFLATE_WINDOW bytes or
    // fewer before it). The first band starts with the zlib header; the last ends the stream
    // (without the checksum, which PngWriter adds); every other ends with a sync flush.
    bool deflate(std::span<const uint8_t> raw, std::span<const uint8_t> history, bool first,
                 bool last, DeflatedBand& out, std::string& error);

private:
    z_stream stream_{};
    bool ready_ = false;
};

// Writes an 8-bit RGB PNG with unfiltered rows from bands deflated in order.
class PngWriter {
public:
    explicit PngWriter(std::FILE* file) : file_(file) {}
    // The signature and the header.
    bool begin(uint32_t width, uint32_t height, std::string& error);
    bool add(const DeflatedBand& band, std::string& error);
    // The stream's checksum and the end chunk.
    bool finish(std::string& error);

private:
    bool write_chunk(const char type[4], std::span<const uint8_t> data, uint32_t crc,
                     std::string& error);

    std::FILE* file_;
    uint32_t adler_ = 1;  // of everything added, as adler32 starts
};

}  // namespace larch::map
