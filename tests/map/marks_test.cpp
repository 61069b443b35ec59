// The marks larch-map draws over a map: the chunks a larch-find result names, and the start.
#include "map/painter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace larch::map {
namespace {

TEST(MapMarks, OutlineTheMarkedChunkAndTheStartWithinTheBand) {
    // Chunks -1..0 by 0..0 at one pixel a tile: a 64 x 32 map, whole rows of 1 + 64 * 3 bytes.
    MapPicture picture;
    picture.region = {{-1, 0}, {0, 0}};
    picture.size = {2, 1, 64, 32};
    picture.scale = 1;
    picture.marked_chunks = {{0, 0}, {5, 5}};  // the second lies outside: left out
    picture.marked_tile = Vec2i{-20, 10};
    const Band band{0, 32, 0, 64};
    std::vector<uint8_t> raw(band_size(band), 0);
    draw_marks(picture, band, raw.data());
    const auto pixel = [&](int x, int y) {
        const size_t at = static_cast<size_t>(y) * (1 + 64 * 3) + 1 + static_cast<size_t>(x) * 3;
        return std::array<uint8_t, 3>{raw[at], raw[at + 1], raw[at + 2]};
    };
    const std::array<uint8_t, 3> magenta{255, 0, 255};
    const std::array<uint8_t, 3> black{0, 0, 0};
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(pixel(32 + i, 0), magenta) << i;
        EXPECT_EQ(pixel(32 + i, 31), magenta) << i;
        EXPECT_EQ(pixel(32, i), magenta) << i;
        EXPECT_EQ(pixel(63, i), magenta) << i;
    }
    EXPECT_EQ(pixel(40, 10), black);
    EXPECT_EQ(pixel(31, 10), black) << "the unmarked chunk's edge";
    // The start tile (-20, 10) is pixel (12, 10), in red, in a white square two tiles out.
    EXPECT_EQ(pixel(12, 10), (std::array<uint8_t, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(10, 8), (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(14, 12), (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(11, 10), black);
    for (size_t row = 0; row < 32; ++row) {
        EXPECT_EQ(raw[row * (1 + 64 * 3)], 0) << "filter bytes untouched";
    }
}

}  // namespace
}  // namespace larch::map
