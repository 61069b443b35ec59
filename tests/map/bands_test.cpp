#include "map/bands.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "map/map.hpp"
#include "support/temp_dir.hpp"

namespace larch::map {
namespace {

// A bound at an exact multiple of what a band is made of (a row, a chunk row, a chunk column's
// part of a row) is used to the byte and never passed; one byte less takes the next smaller
// plan. The map is 3 x 2 chunks at scale 2: a row of 577 bytes, a chunk row of 64 rows (36928
// bytes), a chunk column's part of a row 192 bytes (193 with the filter byte).
TEST(MapBands, KeepToABoundAtExactMultiplesOfARow) {
    const Region region{{0, 0}, {2, 1}};
    constexpr int SCALE = 2;
    constexpr uint64_t ROW = 577;
    constexpr uint64_t CHUNK_ROW = 64 * ROW;
    constexpr uint64_t COLUMN = 64 * 3;
    struct Case {
        uint64_t max_bytes;
        size_t bands;
        uint64_t largest;  // bytes in the largest band
    };
    const std::vector<Case> cases{
        {8 * CHUNK_ROW, 1, 2 * CHUNK_ROW},  // a quarter of the bound: two chunk rows
        {8 * CHUNK_ROW - 1, 2, CHUNK_ROW},
        {CHUNK_ROW, 2, CHUNK_ROW},
        {CHUNK_ROW - 1, 4, 32 * ROW},  // 63 rows fit: two bands of 32 rows per chunk row
        {32 * ROW, 4, 32 * ROW},
        {32 * ROW - 1, 6, 22 * ROW},  // 31 fit: 22, 22 and 20 rows
        {2 * ROW, 64, 2 * ROW},
        {2 * ROW - 1, 128, ROW},
        {ROW, 128, ROW},
        {ROW - 1, 256, 2 * COLUMN + 1},  // two chunk columns and the filter byte, then one
        {2 * COLUMN + 1, 256, 2 * COLUMN + 1},
        {2 * COLUMN, 384, COLUMN + 1},
        {COLUMN + 1, 384, COLUMN + 1},
        {COLUMN, 384, COLUMN + 1},  // less than a chunk column: one each, over the bound
    };
    std::string error;
    const std::optional<MapSize> size = map_size(region, SCALE, error);
    ASSERT_TRUE(size) << error;
    ASSERT_EQ(uint64_t{size->width} * 3 + 1, ROW);
    for (const Case& c : cases) {
        SCOPED_TRACE("bound " + std::to_string(c.max_bytes));
        const std::vector<Band> bands = map_bands(*size, SCALE, c.max_bytes);
        EXPECT_EQ(bands.size(), c.bands);
        uint64_t largest = 0;
        uint64_t total = 0;
        for (const Band& band : bands) {
            const uint64_t bytes = band_size(band);
            largest = std::max(largest, bytes);
            total += bytes;
            // Only a bound below one chunk column's part of a row may be passed, by that part.
            const uint64_t one_column = COLUMN + (band.left == 0 ? 1 : 0);
            if (c.max_bytes >= one_column) {
                EXPECT_LE(bytes, c.max_bytes) << band.top << ", " << band.left;
            } else {
                EXPECT_EQ(band.right - band.left, 64u);
            }
        }
        EXPECT_EQ(largest, c.largest);
        EXPECT_EQ(total, 128 * ROW);
    }
}

// The rows reported as written are those of the bands written so far, exactly, on a map one
// chunk wide too, where a row is mostly its filter byte's share; at the end, the height.
TEST(MapProgress, CountsTheRowsWrittenOnAMapOneChunkWide) {
    testing::TempDir temp;
    const std::string path = (temp.path() / "narrow.png").string();
    const Region region{{5, -40}, {5, 23}};
    std::string error;
    const std::optional<Atlas> atlas =
        load_atlas(std::string(LARCH_SOURCE_DIR) + "/assets/tiles.png", error);
    ASSERT_TRUE(atlas) << error;
    for (const int scale : {1, 3}) {
        const std::optional<MapSize> size = map_size(region, scale, error);
        ASSERT_TRUE(size) << error;
        ASSERT_EQ(size->height, 2048u * static_cast<uint32_t>(scale));
        const uint64_t row = uint64_t{size->width} * 3 + 1;
        const MapPicture picture{ChunkSource{}, region, *size, scale, false, &*atlas};
        const uint64_t chunk_row = row * 32 * static_cast<uint64_t>(scale);
        for (const uint64_t max_bytes :
             {MAX_BAND_BYTES, 4 * chunk_row, 5 * row, row, uint64_t{50}}) {
            const std::vector<Band> bands = map_bands(*size, scale, max_bytes);
            SCOPED_TRACE("scale " + std::to_string(scale) + ", " + std::to_string(bands.size()) +
                         " bands");
            std::vector<uint64_t> expected;
            for (const Band& band : bands) {
                expected.push_back(band.right == size->width ? band.bottom : band.top);
            }
            std::vector<uint64_t> reported;
            std::FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            const bool written = write_map_png(
                file, picture, bands, 4, [&](uint64_t rows) { reported.push_back(rows); }, error);
            ASSERT_EQ(std::fclose(file), 0);
            ASSERT_TRUE(written) << error;
            EXPECT_EQ(reported, expected);
        }
    }

    // And on the terminal's bar, which ends at the height.
    MapOptions o;
    o.output = path;
    o.region = region;
    o.atlas = std::string(LARCH_SOURCE_DIR) + "/assets/tiles.png";
    std::ostringstream err;
    ASSERT_EQ(run_map(o, err, true), 0) << err.str();
    const std::string bar = err.str();
    const size_t last = bar.rfind('\r');
    ASSERT_NE(last, std::string::npos) << bar;
    EXPECT_EQ(bar.substr(last + 1, 50).find("] 2048/2048 rows"), 31u) << bar;
}

}  // namespace
}  // namespace larch::map
