/*
 * Turns the bytes of a PNG file into 8-bit RGBA pixels, using zlib for the checksums and the
 * decompression. `decode_png` first walks the chunks, collecting header, palette, transparency and
 * the joined compressed data, and does nothing with that data until the end chunk is reached. It
 * then inflates it into a buffer whose exact size follows from the header, undoes the row filters
 * in place and converts the samples pixel by pixel. The steps depend on that order, since later
 * ones index buffers without bounds checks, relying on sizes checked earlier. The first failure
 * puts its reason in `error` and stops the decoding.
 */
#include "platform/png.hpp"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {
namespace {

// Larger images are refused before anything is allocated for them.
constexpr std::uint32_t MAX_SIDE = 16384;  // pixels

// PNG stores its integers big-endian; assembling them byte by byte works on any host and at any
// alignment. The caller must have four readable bytes at p.
std::uint32_t read_u32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int colour_type = 0;
    // Not stored in the file: derived from colour_type by channel_count.
    int channels = 0;
};

// Colour types are 0 greyscale, 2 truecolour, 3 palette, 4 greyscale with alpha, 6 truecolour with
// alpha. Unknown types end up in the default and are refused here, so the later switches need no
// error case.
bool valid_depth(int colour_type, int depth) {
    switch (colour_type) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

// Samples per pixel. The default covers greyscale and palette images, but also unknown types, so
// the result means something only once valid_depth has accepted the type.
int channel_count(int colour_type) {
    switch (colour_type) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

// The caller sizes `out` to exactly the bytes the image needs; it is filled in a single call and
// never grows.
bool inflate_all(const std::vector<unsigned char>& in, std::vector<unsigned char>& out,
                 std::string& error) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        error = "cannot start decompression";
        return false;
    }
    stream.next_in = const_cast<unsigned char*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    // MAX_SIDE keeps this within a 32-bit uInt: 16384 rows of 16384 * 8 + 1 bytes are 2147500032.
    // Raising the limit needs this cast looked at again.
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const bool filled = stream.avail_out == 0;
    inflateEnd(&stream);
    // Z_BUF_ERROR with a full buffer means the image is complete but the stream has not ended; it
    // is accepted and the surplus ignored. Any other result short of the stream's end is an error,
    // even with the buffer full, such as a failed zlib checksum.
    if (result != Z_STREAM_END && !(result == Z_BUF_ERROR && filled)) {
        error = filled ? "corrupt image data" : "truncated image data";
        return false;
    }
    // A stream can end properly and still hold fewer bytes than the header calls for.
    if (!filled) {
        error = "truncated image data";
        return false;
    }
    return true;
}

// Picks whichever of left (a), above (b) and above-left (c) is nearest to a + b - c. For 50, 60,
// 40 the estimate is 70, the distances 20, 10, 30, so b is returned. Ties go to a, then b; another
// order would decode some images wrongly.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

// Undoes the per-row filters in place; rows are (1 + row_bytes) long, filter byte first.
bool unfilter(std::vector<unsigned char>& raw, std::size_t row_bytes, std::size_t rows,
              std::size_t bpp, std::string& error) {
    const std::size_t stride = row_bytes + 1;
    for (std::size_t r = 0; r < rows; ++r) {
        unsigned char* row = raw.data() + r * stride + 1;
        const unsigned char* above = r > 0 ? raw.data() + (r - 1) * stride + 1 : nullptr;
        const int filter = raw[r * stride];
        for (std::size_t i = 0; i < row_bytes; ++i) {
            // Neighbours outside the image count as 0. Those inside are already restored, because
            // rows run downwards and bytes left to right; the filters need restored values, not
            // stored ones.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = above ? above[i] : 0;
            const int c = (above && i >= bpp) ? above[i - bpp] : 0;
            int predictor = 0;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    predictor = a;
                    break;
                case 2:
                    predictor = b;
                    break;
                case 3:
                    predictor = (a + b) / 2;
                    break;
                case 4:
                    predictor = paeth(a, b, c);
                    break;
                default:
                    error = "unknown row filter";
                    return false;
            }
            // The sum wraps modulo 256, as the filters require: 200 + 100 gives 44.
            row[i] = static_cast<unsigned char>(row[i] + predictor);
        }
    }
    return true;
}

}  // namespace

bool decode_png(const unsigned char* data, std::size_t size, Image& image, std::string& error) {
    static constexpr std::array<unsigned char, 8> signature{137, 80, 78, 71, 13, 10, 26, 10};
    if (size < signature.size() || std::memcmp(data, signature.data(), signature.size()) != 0) {
        error = "not a PNG file";
        return false;
    }
    Header header;
    bool have_header = false;
    bool ended = false;
    std::vector<Color> palette;
    std::vector<unsigned char> transparency;  // tRNS chunk, as stored
    std::vector<unsigned char> compressed;
    std::size_t pos = signature.size();
    while (!ended) {
        // A chunk takes at least 12 bytes: length, type and CRC, four each. pos never passes size,
        // so the subtraction cannot wrap.
        if (size - pos < 12) {
            error = "truncated file";
            return false;
        }
        const std::uint32_t length = read_u32(data + pos);
        // Compared with what is left rather than added to pos, so a huge length cannot overflow.
        // With 67 bytes left, a body may have at most 55.
        if (length > size - pos - 12) {
            error = "truncated file";
            return false;
        }
        const unsigned char* type = data + pos + 4;
        const unsigned char* body = data + pos + 8;
        const std::uint32_t stored_crc = read_u32(body + length);
        // The CRC covers the type and the body but not the length field, hence length + 4 from
        // `type`.
        if (crc32(crc32(0L, Z_NULL, 0), type, length + 4) != stored_crc) {
            error = "damaged chunk (CRC mismatch)";
            return false;
        }
        const std::string name(reinterpret_cast<const char*>(type), 4);
        // IHDR must come first, so after the loop the header is known to be filled in and checked.
        if (!have_header && name != "IHDR") {
            error = "missing header";
            return false;
        }
        if (name == "IHDR") {
            if (have_header || length != 13) {
                error = "bad header";
                return false;
            }
            header.width = read_u32(body);
            header.height = read_u32(body + 4);
            header.depth = body[8];
            header.colour_type = body[9];
            header.channels = channel_count(header.colour_type);
            if (header.width == 0 || header.height == 0 || header.width > MAX_SIDE ||
                header.height > MAX_SIDE) {
                error = "image size out of range";
                return false;
            }
            // Bytes 10 and 11 are the compression and filter methods, for which PNG defines only
            // 0.
            if (!valid_depth(header.colour_type, header.depth) || body[10] != 0 || body[11] != 0) {
                error = "bad header";
                return false;
            }
            if (body[12] != 0) {
                error = "interlaced images are not supported";
                return false;
            }
            have_header = true;
        } else if (name == "PLTE") {
            if (length % 3 != 0 || length / 3 > 256) {
                error = "bad palette";
                return false;
            }
            // A later PLTE replaces an earlier one.
            palette.clear();
            for (std::uint32_t i = 0; i < length; i += 3) {
                palette.push_back(Color{body[i], body[i + 1], body[i + 2], 255});
            }
        } else if (name == "tRNS") {
            transparency.assign(body, body + length);
        } else if (name == "IDAT") {
            // One zlib stream may be split between IDAT chunks at any byte, so the bodies are
            // joined in file order before inflating.
            compressed.insert(compressed.end(), body, body + length);
        } else if (name == "IEND") {
            // Whatever follows IEND is not looked at.
            ended = true;
        } else if ((type[0] & 0x20) == 0) {
            // A capital first letter (bit 0x20 clear) marks a chunk the image cannot be decoded
            // without. Others, such as gAMA, are skipped once their CRC matches.
            error = "unknown critical chunk " + name;
            return false;
        }
        pos += 12 + std::size_t{length};
    }
    if (header.colour_type == 3 && palette.empty()) {
        error = "missing palette";
        return false;
    }

    const std::size_t width = header.width;
    const std::size_t height = header.height;
    const std::size_t bits_per_pixel = static_cast<std::size_t>(header.channels * header.depth);
    // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2.
    const std::size_t row_bytes = (width * bits_per_pixel + 7) / 8;
    // Distance in bytes to the left neighbour the filters use; pixels smaller than a byte use the
    // byte before.
    const std::size_t bpp = bits_per_pixel >= 8 ? bits_per_pixel / 8 : 1;
    std::vector<unsigned char> raw(height * (row_bytes + 1));
    if (!inflate_all(compressed, raw, error) || !unfilter(raw, row_bytes, height, bpp, error)) {
        return false;
    }

    // Sample s of a row, as stored (up to 16 bits).
    const auto sample = [&](const unsigned char* row, std::size_t s) -> unsigned {
        switch (header.depth) {
            case 16:
                return (unsigned{row[2 * s]} << 8) | row[2 * s + 1];
            case 8:
                return row[s];
            default: {
                // Samples below 8 bits are packed from the high bit down. At depth 2, sample 5
                // starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, masked with 3.
                const std::size_t bit = s * static_cast<std::size_t>(header.depth);
                const unsigned shift = 8 - static_cast<unsigned>(header.depth) - bit % 8;
                return (row[bit / 8] >> shift) & ((1u << header.depth) - 1);
            }
        }
    };
    const unsigned max_value = (1u << header.depth) - 1;
    const auto to_byte = [&](unsigned v) {
        // Shallow samples are stretched so that the largest becomes 255: at depth 4, 10 gives 10 *
        // 255 / 15 = 170. 16-bit samples keep their high byte.
        return static_cast<unsigned char>(header.depth == 16 ? v >> 8 : v * 255 / max_value);
    };
    // The colour-key of greyscale and truecolour images, at the image's depth.
    const auto key = [&](std::size_t i) -> unsigned {
        return (unsigned{transparency[2 * i]} << 8) | transparency[2 * i + 1];
    };

    // Failures before this point leave `image` untouched; a bad palette index below leaves it
    // partly filled.
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.assign(width * height, Color{0, 0, 0, 0});
    for (std::size_t y = 0; y < height; ++y) {
        const unsigned char* row = raw.data() + y * (row_bytes + 1) + 1;
        for (std::size_t x = 0; x < width; ++x) {
            Color& out = image.pixels[y * width + x];
            const std::size_t first = x * static_cast<std::size_t>(header.channels);
            switch (header.colour_type) {
                case 0: {
                    const unsigned v = sample(row, first);
                    const unsigned char g = to_byte(v);
                    // Compared before reduction to 8 bits: at depth 16, 0x1234 and 0x12FF both
                    // become 0x12, yet only an exact match is transparent.
                    const bool keyed = transparency.size() >= 2 && v == key(0);
                    out = Color{g, g, g, static_cast<unsigned char>(keyed ? 0 : 255)};
                    break;
                }
                case 2: {
                    const unsigned r = sample(row, first);
                    const unsigned g = sample(row, first + 1);
                    const unsigned b = sample(row, first + 2);
                    const bool keyed =
                        transparency.size() >= 6 && r == key(0) && g == key(1) && b == key(2);
                    out = Color{to_byte(r), to_byte(g), to_byte(b),
                                static_cast<unsigned char>(keyed ? 0 : 255)};
                    break;
                }
                case 3: {
                    const unsigned index = sample(row, first);
                    if (index >= palette.size()) {
                        error = "palette index out of range";
                        return false;
                    }
                    out = palette[index];
                    // tRNS may list fewer entries than the palette; the remaining colours keep
                    // alpha 255.
                    if (index < transparency.size()) {
                        out.a = transparency[index];
                    }
                    break;
                }
                case 4: {
                    const unsigned char g = to_byte(sample(row, first));
                    out = Color{g, g, g, to_byte(sample(row, first + 1))};
                    break;
                }
                case 6:
                    out = Color{to_byte(sample(row, first)), to_byte(sample(row, first + 1)),
                                to_byte(sample(row, first + 2)), to_byte(sample(row, first + 3))};
                    break;
            }
        }
    }
    return true;
}

}  // namespace platform
