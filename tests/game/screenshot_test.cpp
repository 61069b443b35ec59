// Screenshot files: their names, the PNG they hold, and never replacing one.
#include "game/screenshot.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "support/temp_dir.hpp"

namespace larch {
namespace {

using testing::TempDir;

// Tests how screenshots are named and saved, with everything tied to one fixed moment, 2026-01-05
// 07:08:09. The fixture turns that local time into a time_t with mktime, and save_screenshot is
// expected to turn it back into the same name, so the result doesn't depend on the time zone of
// the machine. Files go under a temporary directory, and a saved PNG is checked by loading it
// through the headless platform.
std::tm moment() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;  // January
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    // A negative value lets mktime work out whether daylight saving applies. A fixed guess could
    // move the hour in the file name.
    t.tm_isdst = -1;
    return t;
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::reset();
        // Pixels of a 3 x 2 frame, alpha anything: the file is opaque RGB.
        pixels = {{255, 0, 0, 0}, {0, 255, 0, 10},      {0, 0, 255, 255},
                  {1, 2, 3, 4},   {250, 251, 252, 253}, {9, 8, 7, 6}};
        // The image borrows the vector's memory, so pixels must not be resized while image is in
        // use.
        image = Image{pixels.data(), 3, 2, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
        std::tm local = moment();
        now = std::mktime(&local);
    }
    void TearDown() override { platform::headless::reset(); }

    TempDir dir;
    // Built from dir, so it must be declared after it. The directory isn't created here, which
    // leaves that to save_screenshot.
    const std::string shots = (dir.path() / "screenshots").string();
    std::vector<Color> pixels;
    Image image{};
    std::time_t now = 0;
};

TEST_F(ScreenshotTest, NamesCarryTheLocalTimeAndACountFromTwo) {
    EXPECT_EQ(screenshot_name(moment(), 1), "larch-2026-01-05_07-08-09.png");
    EXPECT_EQ(screenshot_name(moment(), 2), "larch-2026-01-05_07-08-09-2.png");
    EXPECT_EQ(screenshot_name(moment(), 13), "larch-2026-01-05_07-08-09-13.png");
}

TEST_F(ScreenshotTest, SavesAnOpaquePngOfTheFrameInADirectoryItMakes) {
    const SavedScreenshot saved = save_screenshot(shots, image, now);
    ASSERT_EQ(saved.error, "");
    EXPECT_EQ(saved.path, shots + "/larch-2026-01-05_07-08-09.png");
    // The only entry: no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shots),
                            std::filesystem::directory_iterator()),
              1);
    InitWindow(64, 64, "decode");
    const Texture2D decoded = LoadTexture(saved.path.c_str());
    const platform::headless::LoadedTexture* loaded = platform::headless::texture(decoded.id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width, 3);
    EXPECT_EQ(loaded->height, 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The source alphas run from 0 to 255, so a saver that kept or applied them would fail
        // here.
        const Color want{pixels[i].r, pixels[i].g, pixels[i].b, 255};
        EXPECT_EQ(loaded->pixels[i], want) << i;
    }
}

TEST_F(ScreenshotTest, TheSameSecondCountsOnAndNeverReplacesAFile) {
    std::filesystem::create_directory(shots);
    // The plain name is free, so the first save takes it. The second finds it and -2 taken and
    // moves on to -3, and the third gets -4.
    std::ofstream(shots + "/larch-2026-01-05_07-08-09-2.png") << "keep";
    EXPECT_EQ(save_screenshot(shots, image, now).path, shots + "/larch-2026-01-05_07-08-09.png");
    EXPECT_EQ(save_screenshot(shots, image, now).path, shots + "/larch-2026-01-05_07-08-09-3.png");
    EXPECT_EQ(save_screenshot(shots, image, now).path, shots + "/larch-2026-01-05_07-08-09-4.png");
    EXPECT_EQ(read_all(shots + "/larch-2026-01-05_07-08-09-2.png"), "keep");
}

TEST_F(ScreenshotTest, FailuresGiveTheReasonAndLeaveNoFile) {
    std::ofstream(shots) << "a file where the directory goes";
    SavedScreenshot saved = save_screenshot(shots, image, now);
    EXPECT_EQ(saved.error, "cannot create a file in " + shots + ": Not a directory");
    // The path that was tried is still reported alongside the error.
    EXPECT_EQ(saved.path, shots + "/larch-2026-01-05_07-08-09.png");

    // Two levels are absent here, and just the last one may be made.
    const std::string nowhere = (dir.path() / "missing" / "screenshots").string();
    saved = save_screenshot(nowhere, image, now);
    EXPECT_EQ(saved.error, "cannot make " + nowhere + ": No such file or directory");

    saved = save_screenshot((dir.path() / "other").string(), Image{}, now);
    EXPECT_EQ(saved.error, "the frame could not be read");
    // An empty image must not leave even the directory behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "other"));
}

}  // namespace
}  // namespace larch
