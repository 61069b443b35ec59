// The image calls: a PNG file's pixels, a part cut to the image, a tint rounded per channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "support/temp_dir.hpp"

namespace {

// Treats data as rows of four-byte Colors with no padding, so the image must be R8G8B8A8 and x and
// y must lie inside it; nothing is checked here. In an image 4 wide, (1, 2) is element 2 * 4 + 1 =
// 9.
Color at(const Image& image, int x, int y) {
    return static_cast<const Color*>(image.data)[y * image.width + x];
}

// 4 x 3 pixels, each naming its place: r = x, g = y.
std::vector<Color> numbered() {
    std::vector<Color> pixels;
    // Rows go on the outside so that the pixels come out in the order at() indexes them.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            pixels.push_back(
                Color{static_cast<unsigned char>(x), static_cast<unsigned char>(y), 200, 255});
        }
    }
    return pixels;
}

TEST(ImageCalls, LoadImageGivesThePixelsAndACutKeepsTheirPlaces) {
    const larch::testing::TempDir dir;
    const std::string path = (dir.path() / "n.png").string();
    ASSERT_TRUE(platform::headless::write_png(path, 4, 3, numbered()));
    const Image image = LoadImage(path.c_str());
    ASSERT_NE(image.data, nullptr);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 3);
    // The reads through at() below depend on this format.
    EXPECT_EQ(image.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);

    // The third rectangle spans x 2 to 12 and y -5 to 2; inside the 4 x 3 image that leaves x 2 to
    // 4 and y 0 to 2, a 2 x 2 part at (2, 0).
    const struct {
        Rectangle rec;
        int x, y, width, height;  // expected, in the image's pixels
    } cases[] = {
        {{1, 1, 2, 2}, 1, 1, 2, 2},
        {{0, 0, 4, 3}, 0, 0, 4, 3},
        {{2, -5, 10, 7}, 2, 0, 2, 2},  // cut to the image
        {{9, 9, 2, 2}, 0, 0, 0, 0},    // outside: nothing
    };
    for (const auto& c : cases) {
        const Image part = ImageFromImage(image, c.rec);
        EXPECT_EQ(part.width, c.width) << c.rec.x << "," << c.rec.y;
        EXPECT_EQ(part.height, c.height) << c.rec.x << "," << c.rec.y;
        EXPECT_EQ(part.data == nullptr, c.width == 0);
        // An empty part has no rows, so its null data is never read.
        for (int y = 0; y < part.height; ++y) {
            for (int x = 0; x < part.width; ++x) {
                // Each pixel holds its source position, so a part of the right size cut from the
                // wrong place still fails.
                EXPECT_EQ(at(part, x, y).r, c.x + x);
                EXPECT_EQ(at(part, x, y).g, c.y + y);
            }
        }
        UnloadImage(part);
    }
    UnloadImage(image);
}

TEST(ImageCalls, TintMultipliesEachChannelRounded) {
    const larch::testing::TempDir dir;
    const std::string path = (dir.path() / "t.png").string();
    ASSERT_TRUE(platform::headless::write_png(path, 2, 1,
                                              {Color{255, 255, 255, 255}, Color{128, 3, 0, 100}}));
    Image image = LoadImage(path.c_str());
    ASSERT_NE(image.data, nullptr);
    // Changes the image in place; the white pixel must become the tint itself.
    ImageColorTint(&image, Color{30, 100, 120, 255});
    EXPECT_EQ(at(image, 0, 0), (Color{30, 100, 120, 255}));
    // 128 * 30 / 255 = 15.06, 3 * 100 / 255 = 1.18, alpha unchanged by 255.
    EXPECT_EQ(at(image, 1, 0), (Color{15, 1, 0, 100}));
    UnloadImage(image);
}

TEST(ImageCalls, AFileThatIsNotAnImageGivesNoImageAndOneWarning) {
    const larch::testing::TempDir dir;
    // Nothing is written at this path, so the load finds no file.
    const std::string path = (dir.path() / "missing.png").string();
    ::testing::internal::CaptureStderr();
    const Image image = LoadImage(path.c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(image.data, nullptr);
    // Comparing the whole captured text also rules out a second warning.
    EXPECT_EQ(err, "WARNING: LoadImage: cannot load \"" + path + "\": No such file or directory\n");
}

}  // namespace
