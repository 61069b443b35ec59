// The headless backend's PNG decoder, against files built by an independent encoder.
#include "platform/png.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png_writer.hpp"

namespace {

using png_writer::Bytes;

// Feeds PNG bytes held in memory to platform::decode_png and checks either the decoded pixels or
// the exact error text. decode_ok and decode_error cover the two outcomes; both use non-fatal
// expectations, so after a wrong outcome the caller still receives what the decoder left behind
// and goes on comparing. The inputs come from png_writer::png, and some are then patched at fixed
// byte offsets, which relies on the header chunk coming first.
platform::Image decode_ok(const Bytes& file) {
    platform::Image image;
    std::string error;
    EXPECT_TRUE(platform::decode_png(file.data(), file.size(), image, error)) << error;
    return image;
}

std::string decode_error(const Bytes& file) {
    platform::Image image;
    std::string error;
    EXPECT_FALSE(platform::decode_png(file.data(), file.size(), image, error));
    return error;
}

// Every colour type and depth, one 2 x 1 image each: the pixels must come out as RGBA.
TEST(PngDecoder, DecodesEveryColourTypeAndDepth) {
    // Samples under 8 bits are packed from the high bits down and scaled to 0..255: the 2-bit row
    // 0b01110000 holds 1 and 3, giving 85 and 255. Samples of 16 bits keep their high byte, so
    // 0x1234 becomes 0x12.
    struct Case {
        const char* name;
        int depth;
        int colour_type;
        Bytes row;  // filter byte 0, then the two pixels as stored
        // Written in this order before the image data, so PLTE must precede tRNS. A grey key takes
        // two bytes even at depth 8, and a tRNS shorter than the palette leaves the remaining
        // entries opaque.
        std::vector<png_writer::Chunk> extra;
        std::vector<Color> expected;
    };
    const std::vector<Case> cases = {
        {"grey 1-bit", 1, 0, {0, 0b10000000}, {}, {{255, 255, 255, 255}, {0, 0, 0, 255}}},
        {"grey 2-bit", 2, 0, {0, 0b01110000}, {}, {{85, 85, 85, 255}, {255, 255, 255, 255}}},
        {"grey 4-bit", 4, 0, {0, 0xF5}, {}, {{255, 255, 255, 255}, {85, 85, 85, 255}}},
        {"grey 8-bit keyed",
         8,
         0,
         {0, 7, 200},
         {{"tRNS", {0, 7}}},
         {{7, 7, 7, 0}, {200, 200, 200, 255}}},
        {"grey 16-bit",
         16,
         0,
         {0, 0x12, 0x34, 0xFF, 0xFF},
         {},
         {{0x12, 0x12, 0x12, 255}, {255, 255, 255, 255}}},
        {"rgb 8-bit", 8, 2, {0, 1, 2, 3, 4, 5, 6}, {}, {{1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"rgb 16-bit keyed",
         16,
         2,
         {0, 1, 0, 2, 0, 3, 0, 9, 9, 9, 9, 9, 9},
         {{"tRNS", {1, 0, 2, 0, 3, 0}}},
         {{1, 2, 3, 0}, {9, 9, 9, 255}}},
        {"palette 1-bit",
         1,
         3,
         {0, 0b01000000},
         {{"PLTE", {10, 20, 30, 40, 50, 60}}, {"tRNS", {128}}},
         {{10, 20, 30, 128}, {40, 50, 60, 255}}},
        {"palette 8-bit",
         8,
         3,
         {0, 1, 0},
         {{"PLTE", {10, 20, 30, 40, 50, 60}}},
         {{40, 50, 60, 255}, {10, 20, 30, 255}}},
        {"grey+alpha 8-bit",
         8,
         4,
         {0, 100, 50, 200, 255},
         {},
         {{100, 100, 100, 50}, {200, 200, 200, 255}}},
        {"rgba 16-bit",
         16,
         6,
         {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0},
         {},
         {{1, 2, 3, 4}, {5, 6, 7, 8}}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, since every case runs through the same lines.
        SCOPED_TRACE(c.name);
        const platform::Image image =
            decode_ok(png_writer::png(2, 1, c.depth, c.colour_type, c.row, c.extra));
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.height, 1);
        EXPECT_EQ(image.pixels, c.expected);
    }
}

// One 3 x 2 RGB image per filter; each second row is encoded against the first.
TEST(PngDecoder, UndoesEveryRowFilter) {
    const Bytes top{10, 20, 30, 40, 50, 60, 70, 80, 90};
    const Bytes bottom{15, 25, 35, 45, 55, 65, 75, 85, 95};
    // Works on bytes, not pixels: at 3 bytes per pixel the left neighbour is i - 3, and it counts
    // as 0 for the first pixel.
    const auto predict = [&](int filter, std::size_t i, const Bytes& row) -> int {
        const int a = i >= 3 ? row[i - 3] : 0;
        const int b = top[i];
        const int c = i >= 3 ? top[i - 3] : 0;
        switch (filter) {
            case 1:
                return a;
            case 2:
                return b;
            case 3:
                return (a + b) / 2;
            case 4: {
                // Paeth picks the neighbour closest to a + b - c, with ties going to a, then b. At
                // i = 3, a = 15, b = 40 and c = 10 give p = 45 and distances 30, 5 and 35, so b is
                // chosen and 45 - 40 = 5 is stored.
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            }
            default:
                return 0;
        }
    };
    for (int filter = 0; filter <= 4; ++filter) {
        SCOPED_TRACE(filter);
        Bytes scanlines{0};
        scanlines.insert(scanlines.end(), top.begin(), top.end());
        scanlines.push_back(static_cast<unsigned char>(filter));
        for (std::size_t i = 0; i < bottom.size(); ++i) {
            // Predicts from the unfiltered row, as the decoder will have restored those bytes by
            // then. The cast keeps the difference modulo 256, as PNG filtering requires.
            scanlines.push_back(static_cast<unsigned char>(bottom[i] - predict(filter, i, bottom)));
        }
        const platform::Image image = decode_ok(png_writer::png(3, 2, 8, 2, scanlines));
        // Fatal, because the lines below index into the pixels.
        ASSERT_EQ(image.pixels.size(), 6u);
        EXPECT_EQ(image.pixels[0], (Color{10, 20, 30, 255}));
        // Index 3 starts the second row, where there is no left neighbour; index 5 ends it, after
        // errors would have accumulated.
        EXPECT_EQ(image.pixels[3], (Color{15, 25, 35, 255}));
        EXPECT_EQ(image.pixels[5], (Color{75, 85, 95, 255}));
    }
}

TEST(PngDecoder, RejectsDamagedAndUnsupportedFiles) {
    const Bytes good = png_writer::png(1, 1, 8, 6, {0, 1, 2, 3, 4});
    decode_ok(good);

    Bytes bad_crc = good;
    // The height becomes huge as well, so the expected CRC message also requires the checksum to
    // be tested before the size.
    bad_crc[20] ^= 1;  // a byte of the header's height
    // Removes the 12-byte IEND chunk, the IDAT CRC and the Adler-32, so IDAT's length runs past
    // the end of the file.
    Bytes truncated(good.begin(), good.end() - 20);
    Bytes bad_filter = png_writer::png(1, 1, 8, 6, {7, 1, 2, 3, 4});
    // A 2 x 2 RGBA image needs 2 * (1 + 8) = 18 scanline bytes; this supplies 5.
    Bytes short_data = png_writer::png(2, 2, 8, 6, {0, 1, 2, 3, 4});
    Bytes interlaced = good;
    interlaced[28] = 1;  // interlace method; fix the CRC so only the method is wrong
    // The CRC covers the 4 type bytes at offset 12 and the 13 header bytes after them, and is
    // stored at offsets 29 to 32.
    const std::uint32_t crc = png_writer::crc32(interlaced.data() + 12, 17);
    interlaced[29] = static_cast<unsigned char>(crc >> 24);
    interlaced[30] = static_cast<unsigned char>(crc >> 16);
    interlaced[31] = static_cast<unsigned char>(crc >> 8);
    interlaced[32] = static_cast<unsigned char>(crc);

    EXPECT_EQ(decode_error({}), "not a PNG file");
    EXPECT_EQ(decode_error(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}), "not a PNG file");
    EXPECT_EQ(decode_error(bad_crc), "damaged chunk (CRC mismatch)");
    EXPECT_EQ(decode_error(truncated), "truncated file");
    EXPECT_EQ(decode_error(bad_filter), "unknown row filter");
    EXPECT_EQ(decode_error(short_data), "truncated image data");
    EXPECT_EQ(decode_error(interlaced), "interlaced images are not supported");
    // The size cases carry only a token scanline, as the header alone must cause the rejection.
    EXPECT_EQ(decode_error(png_writer::png(0, 1, 8, 6, {0})), "image size out of range");
    EXPECT_EQ(decode_error(png_writer::png(100000, 1, 8, 6, {0})), "image size out of range");
    EXPECT_EQ(decode_error(png_writer::png(1, 1, 3, 6, {0, 0})), "bad header");
    EXPECT_EQ(decode_error(png_writer::png(1, 1, 8, 3, {0, 0})), "missing palette");
    EXPECT_EQ(decode_error(png_writer::png(1, 1, 8, 3, {0, 5}, {{"PLTE", {1, 2, 3}}})),
              "palette index out of range");
    // An upper-case first letter marks a chunk as critical, so an unknown one must stop decoding;
    // the lower-case zzZZ below must be skipped.
    EXPECT_EQ(decode_error(png_writer::png(1, 1, 8, 6, {0, 1, 2, 3, 4}, {{"ZZZZ", {}}})),
              "unknown critical chunk ZZZZ");
    decode_ok(png_writer::png(1, 1, 8, 6, {0, 1, 2, 3, 4}, {{"zzZZ", {1, 2}}}));  // ancillary
}

}  // namespace
