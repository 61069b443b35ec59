#include "map/row_looks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "map/map.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"

namespace larch::map {
namespace {

constexpr int64_t SEED = 10172020;
constexpr uint64_t INDEX_BYTES = 9;  // a row's place for each of its chunks
constexpr uint64_t ALLOCATION = 16;  // counted beside each kept chunk

// Bytes a chunk of `count` distinct values takes in the budget.
uint64_t kept_bytes(uint64_t count) {
    uint64_t bits = 0;
    while ((uint64_t{1} << bits) < count) {
        ++bits;
    }
    return 1 + 2 * count + 128 * bits + 1 + ALLOCATION;
}

// A chunk's worth of `count` distinct values, spread over its tiles.
ChunkLooks spread(uint64_t count) {
    ChunkLooks looks;
    for (size_t j = 0; j < 32; ++j) {
        for (size_t i = 0; i < 32; ++i) {
            looks[j][i] = static_cast<uint16_t>(40000 + (j * 32 + i) * 7 % count * 3);
        }
    }
    return looks;
}

// Every palette size packs into its fewest bits and unpacks to the same values; past 256
// distinct values a chunk is given up and takes nothing.
TEST(RowLooks, PacksEveryPaletteSizeAndGivesUpPastIt) {
    for (const uint64_t count :
         std::vector<uint64_t>{1, 2, 3, 4, 5, 8, 9, 16, 17, 100, 256, 257, 1024}) {
        SCOPED_TRACE(std::to_string(count) + " values");
        LooksBudget budget(1 << 20);
        {
            const std::shared_ptr<RowLooks> row = RowLooks::make(7, 3, budget);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->row(), 7u);
            EXPECT_TRUE(row->pending(1));
            const ChunkLooks looks = spread(count);
            row->keep(1, looks);
            EXPECT_FALSE(row->pending(1));
            EXPECT_TRUE(row->pending(0));
            const uint8_t* packed = row->packed(1);
            if (count > 256) {
                EXPECT_EQ(packed, nullptr);
                EXPECT_EQ(budget.used(), 3 * INDEX_BYTES);
                continue;
            }
            ASSERT_NE(packed, nullptr);
            EXPECT_EQ(budget.used(), 3 * INDEX_BYTES + kept_bytes(count));
            const PackedPalette palette = packed_palette(packed);
            ASSERT_EQ(palette.count, count);
            std::array<uint8_t, 32> indices;
            for (uint64_t j = 0; j < 32; ++j) {
                unpack_row(packed, j, indices);
                for (size_t i = 0; i < 32; ++i) {
                    ASSERT_LT(indices[i], palette.count);
                    ASSERT_EQ(palette.values[indices[i]], looks[j][i]) << i << ", " << j;
                }
            }
        }
        EXPECT_EQ(budget.used(), 0u);  // all returned when the row goes
    }
}

// The budget holds what fits exactly, and nothing more: a row whose index does not fit is not
// kept, and a chunk that does not fit is given up and drawn anew.
TEST(RowLooks, KeepsWhatTheBudgetHoldsExactly) {
    const ChunkLooks looks = spread(4);
    const uint64_t chunk = kept_bytes(4);
    struct Case {
        uint64_t limit;
        bool row;       // the row's index fits
        size_t chunks;  // chunks kept of the two offered
    };
    for (const Case c :
         {Case{2 * INDEX_BYTES - 1, false, 0}, Case{2 * INDEX_BYTES, true, 0},
          Case{2 * INDEX_BYTES + chunk - 1, true, 0}, Case{2 * INDEX_BYTES + chunk, true, 1},
          Case{2 * INDEX_BYTES + 2 * chunk - 1, true, 1},
          Case{2 * INDEX_BYTES + 2 * chunk, true, 2}}) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        LooksBudget budget(c.limit);
        const std::shared_ptr<RowLooks> row = RowLooks::make(0, 2, budget);
        ASSERT_EQ(row != nullptr, c.row);
        if (!row) {
            EXPECT_EQ(budget.used(), 0u);
            continue;
        }
        row->keep(0, looks);
        row->keep(1, looks);
        EXPECT_EQ((row->packed(0) != nullptr) + (row->packed(1) != nullptr), c.chunks);
        EXPECT_FALSE(row->pending(0));
        EXPECT_FALSE(row->pending(1));
        EXPECT_LE(budget.used(), c.limit);
    }
}

// Threads adding looks at once get one index per look: tiles that differ in nothing the
// picture shows share it. A full table refuses new looks and still finds the old.
TEST(LookTable, GivesEveryLookOneIndexFromAnyThread) {
    std::string error;
    const std::optional<Atlas> atlas =
        load_atlas(std::string(LARCH_SOURCE_DIR) + "/assets/tiles.png", error);
    ASSERT_TRUE(atlas) << error;
    LookTable table(*atlas);
    const auto tile = [](size_t n) {
        return Tile{{static_cast<int64_t>(n % 40), static_cast<int64_t>(n / 40)},
                    {static_cast<uint8_t>(n), 10, 20, 255},
                    FOLIAGE,
                    false,
                    NONE};
    };
    constexpr size_t LOOKS = 300;
    std::vector<std::vector<uint16_t>> found(6, std::vector<uint16_t>(LOOKS));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < found.size(); ++t) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < LOOKS; ++k) {
                const size_t n = (k * 37 + t * 11) % LOOKS;
                found[t][n] = table.index_of(tile(n)).value_or(UINT16_MAX);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<bool> seen(LOOKS, false);
    for (size_t n = 0; n < LOOKS; ++n) {
        const uint16_t index = found[0][n];
        ASSERT_LT(index, LOOKS);
        EXPECT_FALSE(seen[index]) << n;
        seen[index] = true;
        EXPECT_TRUE(same_look(table[index].look, tile(n)));
        for (const std::vector<uint16_t>& other : found) {
            EXPECT_EQ(other[n], index) << n;
        }
    }
    Tile solid = tile(5);
    solid.type = SOLID;
    solid.interactable = true;
    EXPECT_EQ(table.index_of(solid), found[0][5]);
    Tile nothing = tile(5);
    nothing.type = NOTHING;
    EXPECT_NE(table.index_of(nothing), found[0][5]);  // black, whatever its cell

    for (size_t n = LOOKS; n < LookTable::MAX_LOOKS - 1; ++n) {
        ASSERT_TRUE(table.index_of(tile(n)));
    }
    EXPECT_EQ(table.index_of(tile(LookTable::MAX_LOOKS)), std::nullopt);
    EXPECT_EQ(table.index_of(tile(7)), found[0][7]);
}

// The image data of a plan, band after band, as drawn by a painter with a budget for looks
// (none: every chunk is generated for every band it meets). `after_prepare` runs once each
// band's chunks have been prepared, before it is drawn.
std::vector<uint8_t> draw_plan(const MapPicture& picture, const std::vector<Band>& bands,
                               uint64_t looks_bytes,
                               const std::function<void(size_t, const RowLooks*)>& after_prepare) {
    MapPainter painter(picture, looks_bytes);
    std::vector<uint8_t> image;
    for (size_t b = 0; b < bands.size(); ++b) {
        const std::shared_ptr<const RowLooks> looks = painter.prepare(bands[b]);
        after_prepare(b, looks.get());
        std::vector<uint8_t> out(band_size(bands[b]));
        painter.draw(bands[b], out.data(), looks.get());
        image.insert(image.end(), out.begin(), out.end());
    }
    return image;
}

// A thin map cut into parts of rows, or rows of a chunk row: each chunk is generated or read
// once, by the first band that meets it, and the picture is the same whatever the budget. A
// world's file removed once its chunk has been read still shows in every later band.
TEST(MapPainter, DrawsEachChunkOfAThinMapFromOneGeneration) {
    testing::TempDir temp;
    const std::string chunks = (temp.path() / "chunks").string();
    std::filesystem::create_directories(chunks);
    std::string error;
    const std::optional<Atlas> atlas =
        load_atlas(std::string(LARCH_SOURCE_DIR) + "/assets/tiles.png", error);
    ASSERT_TRUE(atlas) << error;

    const Region region{{-2, 3}, {5, 3}};
    const Vec2i water_at{0, 3};
    const Vec2i foreign_at{1, 3};  // 1024 looks: more than a chunk's palette holds
    const auto write_world = [&] {
        Chunk water = generate_chunk(water_at, SEED);
        for (auto& column : water.tiles) {
            column.fill(water_tile);
        }
        ASSERT_TRUE(
            write_chunk_file(chunk_file_path(chunks, water_at), water, Durability::BUFFERED));
        Chunk foreign = generate_chunk(foreign_at, SEED);
        for (int i = 0; i < 32; ++i) {
            for (int j = 0; j < 32; ++j) {
                tile_at(foreign, i, j) = {
                    {i % 20, j % 4},
                    {static_cast<uint8_t>(i * 8), static_cast<uint8_t>(j * 8), 100, 255},
                    FOLIAGE,
                    false,
                    NONE};
            }
        }
        ASSERT_TRUE(
            write_chunk_file(chunk_file_path(chunks, foreign_at), foreign, Durability::BUFFERED));
    };
    struct Case {
        const char* name;
        int scale;
        bool biomes;
        bool world;
        uint64_t max_bytes;
    };
    for (const Case c :
         {Case{"parts of rows", 2, false, false, 1000},
          Case{"rows of a chunk row", 2, false, false, 5000},
          Case{"a chunk column a band", 1, false, false, 50},
          Case{"scale 16", 16, false, false, 30000}, Case{"biomes", 3, true, false, 1000},
          Case{"a world's files", 2, false, true, 1000}}) {
        SCOPED_TRACE(c.name);
        if (c.world) {
            write_world();
        }
        const std::optional<MapSize> size = map_size(region, c.scale, error);
        ASSERT_TRUE(size) << error;
        MapPicture picture{ChunkSource{}, region, *size, c.scale, c.biomes, &*atlas};
        if (c.world) {
            picture.source.chunks_dir = chunks;
        }
        const std::vector<Band> bands = map_bands(*size, c.scale, c.max_bytes);
        ASSERT_GT(bands.size(), 8u);
        const std::vector<uint8_t> expected = draw_plan(picture, bands, 0, [](size_t, auto) {});
        if (c.world) {
            write_world();  // the expected picture read the files for every band
        }
        const uint64_t chunk_px = 32 * static_cast<uint64_t>(c.scale);
        const uint64_t enough = looks_bytes_for(*size, c.scale, bands);
        ASSERT_GT(enough, 0u);
        const auto each_chunk_kept = [&](size_t b, const RowLooks* looks) {
            ASSERT_NE(looks, nullptr) << "band " << b;
            for (uint64_t x = bands[b].left; x < bands[b].right; x += chunk_px) {
                const uint64_t column = x / chunk_px;
                const bool foreign = c.world && column == 3;
                EXPECT_EQ(looks->packed(column) == nullptr, foreign) << column;
                EXPECT_FALSE(looks->pending(column));
            }
            if (c.world && b == 0) {
                // Read once: later bands cannot read it again.
                std::filesystem::remove(chunk_file_path(chunks, water_at));
            }
        };
        EXPECT_EQ(draw_plan(picture, bands, enough, each_chunk_kept), expected);
        if (c.world) {
            write_world();
        }
        // Room for the row's index and two or three chunks: the others are drawn anew.
        const uint64_t some = size->chunks_x * INDEX_BYTES + 3 * kept_bytes(8);
        EXPECT_EQ(draw_plan(picture, bands, some, [](size_t, auto) {}), expected);
        EXPECT_EQ(draw_plan(picture, bands, INDEX_BYTES,
                            [&](size_t, const RowLooks* looks) { EXPECT_EQ(looks, nullptr); }),
                  expected);
    }
}

}  // namespace
}  // namespace larch::map
