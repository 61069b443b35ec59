// The SDL backend's font sizing, on a font file written here: no window and no installed font.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/sdl/testing.hpp"
#include "support/temp_dir.hpp"

namespace {

// A bitmap font with one fixed size, 8 pixels high, holding only "A".
constexpr const char* EIGHT_PIXEL_BDF = R"(STARTFONT 2.1
FONT -misc-tiny-medium-r-normal--8-80-75-75-c-40-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 4 8 0 -1
STARTPROPERTIES 3
FONT_ASCENT 7
FONT_DESCENT 1
SPACING "C"
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 500 0
DWIDTH 4 0
BBX 4 8 0 -1
BITMAP
60
90
90
F0
90
90
90
00
ENDCHAR
ENDFONT
)";

TEST(FontSize, BitmapFontSmallerThanTheLineTakesItsOwnSize) {
    larch::testing::TempDir dir;
    const std::string path = (dir.path() / "eight.bdf").string();
    std::ofstream(path) << EIGHT_PIXEL_BDF;
    // Its height never reaches 20 whatever size is asked: the search must still end.
    EXPECT_EQ(platform::sdl::testing::fitted_line_height(path, 20), 8);
    EXPECT_EQ(platform::sdl::testing::fitted_line_height(path, 8), 8);
    EXPECT_EQ(platform::sdl::testing::fitted_line_height((dir.path() / "missing.bdf").string(), 20),
              -1);
}

}  // namespace
