#include "map/png_file.hpp"

#include <png.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace larch::map {

namespace {

// Level 1 on unfiltered rows: a map repeats tile colours and atlas cells, which deflate's
// matching finds in the raw bytes. On a 4096 x 4096 map this takes a sixth of the time of
// zlib's defaults (level 6, adaptive filters) for a file 1.4 times as large; the row filters
// and run-length matching are both slower here and give larger files.
constexpr int COMPRESSION_LEVEL = 1;
constexpr int WINDOW_BITS = 15;  // a 32 KiB window; negative in deflateInit2 for raw deflate
constexpr int MEMORY_LEVEL = 8;  // zlib's default
// CMF 0x78: deflate with a 32 KiB window; FLG 0x01: the fastest level, no preset dictionary,
// and the check bits that make the pair a multiple of 31.
constexpr std::array<uint8_t, 2> ZLIB_HEADER{0x78, 0x01};
constexpr std::array<uint8_t, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t BIT_DEPTH = 8;
constexpr uint8_t COLOUR_TYPE_RGB = 2;
constexpr size_t MIN_OUTPUT_ROOM = 64;  // bytes; beyond deflateBound, for the sync flush

void put_u32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

uint32_t crc_of(uint32_t crc, std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(
        crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));  // bands are < 4 GiB
}

uint32_t chunk_type_crc(const char type[4]) {
    return crc_of(static_cast<uint32_t>(crc32(0, nullptr, 0)),
                  {reinterpret_cast<const uint8_t*>(type), 4});
}

// Room for at least `bytes` in the band's buffer, keeping what it holds.
void reserve(DeflatedBand& band, size_t bytes) {
    if (band.capacity >= bytes) {
        return;
    }
    auto larger = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    if (band.length > 0) {
        std::memcpy(larger.get(), band.buffer.get(), band.length);
    }
    band.buffer = std::move(larger);
    band.capacity = bytes;
}

}  // namespace

bool read_png_rgba(const std::string& path, uint32_t& width, uint32_t& height,
                   std::vector<uint8_t>& rgba, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    width = image.width;
    height = image.height;
    return true;
}

BandDeflater::BandDeflater() {
    ready_ = deflateInit2(&stream_, COMPRESSION_LEVEL, Z_DEFLATED, -WINDOW_BITS, MEMORY_LEVEL,
                          Z_DEFAULT_STRATEGY) == Z_OK;
}

BandDeflater::~BandDeflater() {
    if (ready_) {
        deflateEnd(&stream_);
    }
}

bool BandDeflater::deflate(std::span<const uint8_t> raw, std::span<const uint8_t> history,
                           bool first, bool last, DeflatedBand& out, std::string& error) {
    if (!ready_ || deflateReset(&stream_) != Z_OK) {
        error = "cannot start the compression: out of memory";
        return false;
    }
    if (raw.size() > std::numeric_limits<uInt>::max()) {
        error = "a band is too large to compress";
        return false;
    }
    if (history.size() > DEFLATE_WINDOW) {
        history = history.last(DEFLATE_WINDOW);
    }
    if (!history.empty() &&
        deflateSetDictionary(&stream_, history.data(), static_cast<uInt>(history.size())) != Z_OK) {
        error = "cannot set the compression's dictionary";
        return false;
    }
    const size_t header = first ? ZLIB_HEADER.size() : 0;
    reserve(out, header + deflateBound(&stream_, static_cast<uLong>(raw.size())) + MIN_OUTPUT_ROOM);
    std::memcpy(out.buffer.get(), ZLIB_HEADER.data(), header);
    stream_.next_in = const_cast<Bytef*>(raw.data());  // zlib does not write through it
    stream_.avail_in = static_cast<uInt>(raw.size());
    out.length = header;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        stream_.next_out = out.buffer.get() + out.length;
        stream_.avail_out = static_cast<uInt>(out.capacity - out.length);
        const int status = ::deflate(&stream_, flush);
        out.length = out.capacity - stream_.avail_out;
        if (status == Z_STREAM_END || (status == Z_OK && !last && stream_.avail_out != 0)) {
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            error = "compression failed";
            return false;
        }
        reserve(out, out.capacity * 2);  // the bound was not enough: room for the rest
    }
    out.chunk_crc = crc_of(chunk_type_crc("IDAT"), out.data());
    out.adler = static_cast<uint32_t>(
        adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size())));
    out.size = raw.size();
    return true;
}

bool PngWriter::write_chunk(const char type[4], std::span<const uint8_t> data, uint32_t crc,
                            std::string& error) {
    if (data.size() > 0x7fffffffu) {
        error = "a PNG chunk is too large";
        return false;
    }
    uint8_t head[8];
    put_u32(head, static_cast<uint32_t>(data.size()));
    std::memcpy(head + 4, type, 4);
    uint8_t tail[4];
    put_u32(tail, crc);
    if (std::fwrite(head, 1, sizeof head, file_) != sizeof head ||
        (!data.empty() && std::fwrite(data.data(), 1, data.size(), file_) != data.size()) ||
        std::fwrite(tail, 1, sizeof tail, file_) != sizeof tail) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool PngWriter::begin(uint32_t width, uint32_t height, std::string& error) {
    if (std::fwrite(PNG_SIGNATURE.data(), 1, PNG_SIGNATURE.size(), file_) != PNG_SIGNATURE.size()) {
        error = std::strerror(errno);
        return false;
    }
    // Width, height, bit depth, colour type, then compression, filter and interlace methods 0.
    std::array<uint8_t, 13> header{};
    put_u32(header.data(), width);
    put_u32(header.data() + 4, height);
    header[8] = BIT_DEPTH;
    header[9] = COLOUR_TYPE_RGB;
    return write_chunk("IHDR", header, crc_of(chunk_type_crc("IHDR"), header), error);
}

bool PngWriter::add(const DeflatedBand& band, std::string& error) {
    adler_ =
        static_cast<uint32_t>(adler32_combine(adler_, band.adler, static_cast<z_off_t>(band.size)));
    return write_chunk("IDAT", band.data(), band.chunk_crc, error);
}

bool PngWriter::finish(std::string& error) {
    std::array<uint8_t, 4> checksum{};
    put_u32(checksum.data(), adler_);
    return write_chunk("IDAT", checksum, crc_of(chunk_type_crc("IDAT"), checksum), error) &&
           write_chunk("IEND", {}, chunk_type_crc("IEND"), error);
}

}  // namespace larch::map
