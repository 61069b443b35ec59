/*
 * Tests the map drawing from two sides: the picture file and the command line. The picture tests
 * run the map command or write_map_png into a temporary directory, decode the PNG that results and
 * compare it with colours worked out here on their own from the atlas and from generated or
 * altered chunks. The band tests check how the image data is cut into pieces, and that neither the
 * cut nor the thread count changes the picture. The command tests only parse argument lists, so
 * they draw nothing and need no files.
 */
#include "map/map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "map/png_file.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

#include <zlib.h>

namespace larch::map {
namespace {

// Must equal the seed a MapOptions starts with, because most tests leave the seed unset and
// compare the picture with chunks generated from this value.
constexpr int64_t SEED = 10172020;
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
const std::string ATLAS_PATH = std::string(LARCH_SOURCE_DIR) + "/assets/tiles.png";

// Carries no alpha: the map is written as RGB, so colours are compared after the blend over black.
struct Rgb {
    uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Lets GoogleTest print a readable colour when a comparison fails. The channels are widened to int
// because a uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

// Loads the atlas on first use and keeps it for the rest of the process. A failed load is reported
// as a test failure by the EXPECT, and an empty Atlas is returned in its place, so that callers
// always get a valid reference.
const Atlas& atlas() {
    static const Atlas loaded = [] {
        std::string error;
        std::optional<Atlas> a = load_atlas(ATLAS_PATH, error);
        EXPECT_TRUE(a) << error;
        return a.value_or(Atlas{});
    }();
    return loaded;
}

// Pixel (x, y) of a tile as the game draws it over black: atlas texel times tint, by alpha.
Rgb expected_texel(const Tile& tile, int x, int y) {
    if (tile.type == NOTHING) {
        return {0, 0, 0};
    }
    // The bounds are tested before the casts below: a cell of -1 turned into size_t would become a
    // huge index. Dividing the atlas size by 16 gives its number of whole cells, so a cell number
    // equal to that count is already outside.
    const Atlas& a = atlas();
    // Cells outside the atlas are transparent.
    if (tile.atlas_pos.x < 0 || tile.atlas_pos.y < 0 || tile.atlas_pos.x >= a.width / 16 ||
        tile.atlas_pos.y >= a.height / 16) {
        return {0, 0, 0};
    }
    const size_t ax = static_cast<size_t>(tile.atlas_pos.x) * 16 + static_cast<size_t>(x);
    const size_t ay = static_cast<size_t>(tile.atlas_pos.y) * 16 + static_cast<size_t>(y);
    const uint8_t* texel = a.rgba.data() + (ay * a.width + ax) * 4;
    // Multiplies the four factors first and divides once by 255 cubed, so that there is a single
    // rounding, to the nearest value through the added d / 2. For example, 200 tinted by 128 with
    // both alphas 255 is 200 * 128 / 255 = 100.39, which gives 100. Rounding after each factor
    // could differ by one, and the tests compare exactly.
    const auto channel = [&](uint8_t c, uint8_t t) {
        const uint64_t d = 255ull * 255 * 255;
        return static_cast<uint8_t>((uint64_t{c} * t * texel[3] * tile.color.a + d / 2) / d);
    };
    return {channel(texel[0], tile.color.r), channel(texel[1], tile.color.g),
            channel(texel[2], tile.color.b)};
}

// Averages the 256 texels after each has been tinted and rounded to a byte, not the raw atlas
// colours; the order matters because the rounding is part of the expected result. Adding 128
// before dividing by 256 rounds halves up: a sum of 384 is 1.5 and gives 2.
Rgb expected_mean(const Tile& tile) {
    uint32_t sum[3] = {0, 0, 0};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const Rgb c = expected_texel(tile, x, y);
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
        }
    }
    return {static_cast<uint8_t>((sum[0] + 128) / 256), static_cast<uint8_t>((sum[1] + 128) / 256),
            static_cast<uint8_t>((sum[2] + 128) / 256)};
}

// A decoded picture, four bytes to a pixel, rows from top to bottom without padding.
struct Png {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    // Does no bounds check, so the caller must have compared width and height with what it expects
    // first. The 64-bit coordinates keep y * width from wrapping in 32 bits.
    Rgb at(uint64_t x, uint64_t y) const {
        const uint8_t* p = rgba.data() + (y * width + x) * 4;
        return {p[0], p[1], p[2]};
    }
};

// Gives an empty vector when the file cannot be opened, with no error of its own; callers that
// compare two files must also make sure that there is something in them.
std::vector<char> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reports a decoding failure but still returns, since EXPECT does not leave the function. The size
// checks in the caller then have to stop it before it reads pixels.
Png read_png(const std::filesystem::path& path) {
    Png png;
    std::string error;
    const std::vector<char> file = file_bytes(path);
    EXPECT_TRUE(decode_png_rgba({reinterpret_cast<const uint8_t*>(file.data()), file.size()},
                                png.width, png.height, png.rgba, error))
        << error;
    return png;
}

// Goes through unsigned char because a plain char may be signed, and a byte such as 0xFF would
// then spread its sign over the upper bits. The bytes 00 00 01 02 give 258.
uint32_t big_endian(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// Checks a PNG as a strict reader would, with zlib alone: the signature, IHDR first, every
// chunk's CRC, IEND last, and IDATs that inflate as one zlib stream (its Adler-32 included) to
// exactly height rows of a filter byte 0 and width RGB pixels.
void expect_valid_png(const std::vector<char>& file, uint32_t width, uint32_t height) {
    // The ASSERTs leave only this function, so a caller goes on after a failure here, with the
    // test already marked as failed.
    ASSERT_GE(file.size(), 8u);
    ASSERT_EQ(std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    std::string idat;
    std::vector<std::string> types;
    for (size_t at = 8; at < file.size();) {
        // A chunk takes 12 bytes besides its data: 4 of length, 4 of type and 4 of CRC. This makes
        // sure the length can be read, and the check after it that the data and CRC lie within the
        // file, before either is touched.
        ASSERT_LE(at + 12, file.size());
        const uint32_t length = big_endian(file.data() + at);
        ASSERT_LE(at + 12 + length, file.size());
        const std::string type(file.data() + at + 4, 4);
        const auto* typed = reinterpret_cast<const Bytef*>(file.data() + at + 4);
        // The CRC covers the type and the data but not the length field, hence length + 4 bytes
        // starting at the type.
        EXPECT_EQ(crc32(0, typed, length + 4), big_endian(file.data() + at + 8 + length)) << type;
        if (type == "IHDR") {
            EXPECT_EQ(big_endian(file.data() + at + 8), width);
            EXPECT_EQ(big_endian(file.data() + at + 12), height);
        } else if (type == "IDAT") {
            // The zlib stream may be split over IDAT chunks at any byte, so the pieces are joined
            // before inflating; one IDAT alone need not be a complete stream.
            idat.append(file.data() + at + 8, length);
        }
        types.push_back(type);
        at += 12 + length;
    }
    // IHDR, at least one IDAT and IEND. It also keeps front() and back() below from being called
    // on an empty list.
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    const uint64_t stride = uint64_t{width} * 3 + 1;
    std::vector<unsigned char> raw(stride * height + 1);  // one more: nothing must come out there
    z_stream z{};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(idat.data());
    z.avail_in = static_cast<uInt>(idat.size());
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    // Z_FINISH asks for the whole stream in one call, which works because the input is complete
    // and the buffer is larger than the expected output. Data that ran past the last row would use
    // the spare byte and show up in total_out.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);  // the checksum matched
    EXPECT_EQ(z.total_out, stride * height);
    // Input left over would mean bytes in the IDATs after the end of the zlib stream.
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
    for (uint64_t row = 0; row < height; ++row) {
        ASSERT_EQ(raw[row * stride], 0) << "filter byte of row " << row;
    }
}

// Adds in uint64_t, where wrapping is defined, and converts back: from first.x = -1, column 1
// wraps to 0. A signed sum could overflow for regions at the ends of the range.
Vec2i chunk_at(const Region& region, uint64_t column, uint64_t row) {
    return {static_cast<int64_t>(static_cast<uint64_t>(region.first.x) + column),
            static_cast<int64_t>(static_cast<uint64_t>(region.first.y) + row)};
}

// Compares every pixel of a map with the chunks the game would load there.
void expect_map_shows(const Png& png, const Region& region, int scale,
                      const std::function<Chunk(Vec2i)>& chunk_of) {
    // Subtracts as unsigned so that a region across zero, or at the ends of the int64_t range,
    // does not overflow. For first.x = -1 and last.x = 0 the difference wraps to 1, which makes 2
    // columns.
    const uint64_t columns =
        static_cast<uint64_t>(region.last.x) - static_cast<uint64_t>(region.first.x) + 1;
    const uint64_t rows =
        static_cast<uint64_t>(region.last.y) - static_cast<uint64_t>(region.first.y) + 1;
    const uint64_t tile_px = static_cast<uint64_t>(scale);
    // Checked before any pixel is read, because Png::at trusts its coordinates. This also catches
    // a picture that failed to decode.
    ASSERT_EQ(png.width, columns * 32 * tile_px);
    ASSERT_EQ(png.height, rows * 32 * tile_px);
    for (uint64_t cy = 0; cy < rows; ++cy) {
        for (uint64_t cx = 0; cx < columns; ++cx) {
            const Vec2i position = chunk_at(region, cx, cy);
            const Chunk chunk = chunk_of(position);
            for (uint64_t i = 0; i < 32; ++i) {
                for (uint64_t j = 0; j < 32; ++j) {
                    // The first index is the tile's x and the second its y, as the pixel position
                    // below shows; swapping them would compare a mirrored chunk.
                    const Tile& tile = chunk.tiles[i][j];
                    const Rgb mean = expected_mean(tile);
                    for (int y = 0; y < scale; ++y) {
                        for (int x = 0; x < scale; ++x) {
                            // At scale 16 a pixel stands for one texel of the tile. At the other
                            // scales all scale x scale pixels of a tile have the same mean colour,
                            // at scale 3 just as at scale 1.
                            const Rgb want = scale == 16 ? expected_texel(tile, x, y) : mean;
                            // In chunk column 1, tile 5 at scale 3, the first pixel is (1 * 32 +
                            // 5) * 3 = 111.
                            const uint64_t px = (cx * 32 + i) * tile_px + static_cast<uint64_t>(x);
                            const uint64_t py = (cy * 32 + j) * tile_px + static_cast<uint64_t>(y);
                            ASSERT_EQ(png.at(px, py), want)
                                << "chunk " << to_string(position) << " local " << i << ", " << j
                                << " pixel " << x << ", " << y;
                        }
                    }
                }
            }
        }
    }
}

Chunk generated(Vec2i position) {
    return generate_chunk(position, SEED);
}

// GoogleTest builds a new fixture for each test, so tests share no directory and no messages.
// Within one test, runs with the default output write the same map.png, and a picture has to be
// read before the next run replaces it.
class MapTest : public ::testing::Test {
protected:
    // Leaves world, seed and thread count at their defaults; a test that needs others sets them on
    // the copy it gets.
    MapOptions options(Region region, int scale) const {
        MapOptions o;
        o.output = (temp_.path() / "map.png").string();
        o.region = region;
        o.scale = scale;
        o.atlas = ATLAS_PATH;
        return o;
    }
    // Clears the messages first, so that err_ holds those of the latest run only. The last
    // argument says that the stream is not a terminal, which keeps the progress bar out of the
    // text the tests compare.
    int run(const MapOptions& o) {
        err_.str("");
        return run_map(o, err_, false);
    }
    std::filesystem::path world() const { return temp_.path() / "world"; }
    std::filesystem::path chunks() const { return world() / "chunks"; }

    testing::TempDir temp_;
    std::ostringstream err_;
};

TEST_F(MapTest, EveryPixelIsTheTintedCellAtScale16AndItsMeanAtScale1) {
    // Chunk (-1, -1) holds water in its band; (0, 0) Forest with trees; (-1, 0) and (0, -1) more.
    const Region region{{-1, -1}, {0, 0}};
    for (const int scale : {16, 1, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        ASSERT_EQ(run(options(region, scale)), 0) << err_.str();
        EXPECT_EQ(err_.str(), "");  // nothing on stderr when it is not a terminal
        expect_map_shows(read_png(temp_.path() / "map.png"), region, scale, generated);
    }
}

// Dividing by the 32 tiles of a chunk and rounding down, -560 / 32 = -17.5 gives column -18 and
// -368 / 32 = -11.5 gives row -12.
TEST_F(MapTest, DrawsTheDesertAndItsCacti) {
    // Around the worked Desert position (-560, -368): chunks (-18, -12) and (-17, -12).
    const Region region{{-18, -12}, {-17, -12}};
    ASSERT_EQ(run(options(region, 1)), 0) << err_.str();
    expect_map_shows(read_png(temp_.path() / "map.png"), region, 1, generated);
}

TEST_F(MapTest, WorldFilesShowThePlayersChanges) {
    // Chunk (0, 0) has a tree at local (0, 10); the world's file has it collected.
    Chunk changed = generate_chunk({0, 0}, SEED);
    // Guards the premise of the test: if generation changed and no tree stood here, removing it
    // would prove nothing.
    ASSERT_EQ(changed.tiles[0][10].interaction, TREE);
    changed.tiles[0][10] = nothing_tile;
    std::filesystem::create_directories(chunks());
    // No world.json is written in this test, so the chunks without a usable file are expected from
    // the default seed.
    ASSERT_TRUE(write_chunk_file(chunk_file_path(chunks().string(), {0, 0}), changed,
                                 Durability::BUFFERED));
    // A short file is not loaded by the game either: that chunk is generated.
    const Chunk water = [] {
        // All water, so that it differs plainly from the generated chunk: if any part of the short
        // or misplaced file were drawn, the comparison would fail.
        Chunk c = generate_chunk({1, 0}, SEED);
        for (auto& column : c.tiles) {
            column.fill(water_tile);
        }
        return c;
    }();
    const ChunkBytes bytes = encode_chunk(water);
    std::ofstream(chunks() / "1_0.chunk", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), 1000);
    // A misplaced file is generated anew, as the game keeps it aside and generates the chunk.
    Chunk misplaced = water;
    // The position stored in the file disagrees with the one in its name, (0, 1), which is what
    // makes it misplaced.
    misplaced.position = {5, 5};
    ASSERT_TRUE(write_chunk_file(chunk_file_path(chunks().string(), {0, 1}), misplaced,
                                 Durability::BUFFERED));
    // A foreign file with a different look on every tile, some outside the atlas.
    Chunk foreign = generate_chunk({1, 1}, SEED);
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            // The atlas column runs from -2 to 27, so it leaves the atlas on the left at least.
            // Alpha stays between 200 and 231, which makes the blend over black matter. The
            // largest red and green, 31 * 8 = 248, still fit in a byte.
            tile_at(foreign, i, j) = {
                {(i + j) % 30 - 2, j % 4},
                {static_cast<uint8_t>(i * 8), static_cast<uint8_t>(j * 8),
                 static_cast<uint8_t>(255 - i), static_cast<uint8_t>(200 + j)},
                FOLIAGE,
                false,
                NONE};
        }
    }
    ASSERT_TRUE(write_chunk_file(chunk_file_path(chunks().string(), {1, 1}), foreign,
                                 Durability::BUFFERED));
    // Taken after the last file has been put in place. Creating, renaming or removing a file in
    // the directory would change this time, so the check at the end notices a map run that repairs
    // or moves a chunk.
    const auto before = std::filesystem::last_write_time(chunks());

    const Region region{{0, 0}, {1, 1}};
    MapOptions with_world = options(region, 16);
    with_world.world = world().string();
    ASSERT_EQ(run(with_world), 0) << err_.str();
    const Png png = read_png(temp_.path() / "map.png");
    // Only the two sound files are expected to show. The positions of the short file, (1, 0), and
    // the misplaced one, (0, 1), fall through to the generated chunk.
    expect_map_shows(png, region, 16, [&](Vec2i p) {
        if (p == Vec2i{0, 0}) {
            return changed;
        }
        if (p == Vec2i{1, 1}) {
            return foreign;
        }
        return generated(p);
    });
    // The middle pixel of tile (0, 10) in chunk (0, 0), at (8, 168): black where the tree was
    // collected.
    EXPECT_EQ(png.at(0 * 16 + 8, 10 * 16 + 8), (Rgb{0, 0, 0}));

    // The same region without the world: the changes must come from its files and not from
    // anything kept from the run before.
    ASSERT_EQ(run(options(region, 16)), 0) << err_.str();
    const Png seed_only = read_png(temp_.path() / "map.png");
    expect_map_shows(seed_only, region, 16, generated);
    EXPECT_NE(seed_only.at(0 * 16 + 8, 10 * 16 + 8), (Rgb{0, 0, 0}));  // the tree

    // Nothing was written below the world.
    EXPECT_EQ(std::filesystem::last_write_time(chunks()), before);
    EXPECT_EQ(std::filesystem::file_size(chunks() / "1_0.chunk"), 1000u);
}

TEST_F(MapTest, WorldSeedComesFromWorldJsonAndSeedOnlyCrossChecksIt) {
    const Region region{{-1, 0}, {0, 0}};
    std::filesystem::create_directories(chunks());
    ASSERT_EQ(write_world_info(world().string(), {"w", 42}), "");
    for (const bool give_seed : {false, true}) {
        SCOPED_TRACE(give_seed ? "--seed 42" : "no --seed");
        MapOptions o = options(region, 1);
        o.world = world().string();
        // Without seed_given, the seed is set to a value that differs from the world's on purpose:
        // it has to be ignored and the picture drawn with 42.
        o.seed = give_seed ? 42 : SEED;
        o.seed_given = give_seed;
        ASSERT_EQ(run(o), 0) << err_.str();
        expect_map_shows(read_png(temp_.path() / "map.png"), region, 1,
                         [](Vec2i position) { return generate_chunk(position, 42); });
    }

    MapOptions other = options(region, 1);
    other.world = world().string();
    other.seed = SEED;
    other.seed_given = true;
    // A seed that contradicts the world counts as a usage error, status 2, while the damaged
    // world.json below is a failure at run time, status 1.
    EXPECT_EQ(run(other), 2);
    EXPECT_EQ(err_.str(), "larch-map: World w was made with seed 42, not 10172020\n");

    std::ofstream(world() / "world.json") << "{\"format\": 1}";
    // Dropped so that the seed cross-check cannot be the reason for the error.
    other.seed_given = false;
    EXPECT_EQ(run(other), 1);
    // Named as given, joined with '/' (which Windows takes too).
    EXPECT_EQ(err_.str(), "larch-map: World file " + *other.world + "/world.json" +
                              " is damaged: no \"name\" field\n");
}

TEST_F(MapTest, HugeCoordinatesDrawTheChunksThere) {
    // Multiplied by the 32 tiles of a chunk, 2^62 is 2^67, beyond int64_t, so tile positions
    // cannot be plain 64-bit numbers here. The last regions touch the very ends of the range,
    // where stepping past the last chunk would overflow.
    const int64_t far = int64_t{1} << 62;
    for (const Region region :
         {Region{{far - 1, -far}, {far, -far + 1}}, Region{{-far, far - 1}, {-far + 1, far}},
          Region{{I64_MAX - 1, I64_MIN}, {I64_MAX, I64_MIN + 1}},
          Region{{I64_MIN, I64_MAX}, {I64_MIN, I64_MAX}}}) {
        SCOPED_TRACE(to_string(region.first));
        ASSERT_EQ(run(options(region, 1)), 0) << err_.str();
        expect_map_shows(read_png(temp_.path() / "map.png"), region, 1, generated);
    }
}

TEST_F(MapTest, OneThreadAndFifteenGiveTheSameBytes) {
    MapOptions o = options({{-6, -5}, {5, 4}}, 2);
    o.threads = 1;
    ASSERT_EQ(run(o), 0) << err_.str();
    const std::vector<char> one = file_bytes(o.output);
    o.threads = 15;
    ASSERT_EQ(run(o), 0) << err_.str();
    EXPECT_EQ(file_bytes(o.output), one);
    // Two missing or empty files would compare equal too; this makes sure that a real picture was
    // compared.
    EXPECT_GT(one.size(), 1000u);
}

// Every band plan covers the image data once, in order, within its bound, and keeps to the
// chunk rows it cuts.
TEST(MapBands, CoverTheImageDataInOrderWithinTheirBound) {
    struct Case {
        const char* name;
        Region region;
        int scale;
        uint64_t max_bytes;
        size_t bands;  // expected count
    };
    // Some counts worked out: 128 chunk rows in 26 bands are 25 groups of five and one of three.
    // In the last two cases a row is 192 * 3 + 1 = 577 bytes, so 1000 bytes hold one row and give
    // 128 bands, while 200 bytes hold only one chunk column's 192 bytes and the filter byte, which
    // gives 3 bands for each of the 128 rows.
    const std::vector<Case> cases{
        {"a small map: one band", {{0, 0}, {1, 2}}, 1, MAX_BAND_BYTES, 1},
        {"16384 px: a chunk row each", {{0, 0}, {511, 511}}, 1, MAX_BAND_BYTES, 512},
        {"chunk rows grouped", {{0, 0}, {127, 127}}, 1, MAX_BAND_BYTES, 26},
        {"65536 px: a chunk row each", {{0, 0}, {2047, 2047}}, 1, MAX_BAND_BYTES, 2048},
        {"scale 16: rows of a chunk row", {{0, 0}, {127, 127}}, 16, MAX_BAND_BYTES, 128 * 13},
        {"2^27 px wide: parts of rows", {{0, 0}, {4194303, 0}}, 1, MAX_BAND_BYTES, 32 * 49},
        {"rows of a small map", {{0, 0}, {2, 1}}, 2, 1000, 128},
        {"parts of one chunk column", {{0, 0}, {2, 1}}, 2, 200, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::optional<MapSize> size = map_size(c.region, c.scale, error);
        ASSERT_TRUE(size) << error;
        const std::vector<Band> bands = map_bands(*size, c.scale, c.max_bytes);
        EXPECT_EQ(bands.size(), c.bands);
        const uint64_t chunk_px = 32 * static_cast<uint64_t>(c.scale);
        uint64_t total = 0;
        uint64_t row = 0;
        uint64_t column = 0;  // where the next band must start
        for (const Band& band : bands) {
            // Each band has to start exactly where the one before ended, which rules out gaps,
            // overlaps and a wrong order together. The bands are pieces of one continuous stream
            // of image data, so their order is part of the result.
            ASSERT_EQ(band.top, row);
            ASSERT_EQ(band.left, column);
            ASSERT_LT(band.top, band.bottom);
            ASSERT_LT(band.left, band.right);
            ASSERT_LE(band.right, size->width);
            // The bound may be passed only by a band that is a single chunk column wide, as that
            // is the narrowest one there is.
            EXPECT_TRUE(band_size(band) <= c.max_bytes || band.right - band.left == chunk_px);
            if (band.left != 0 || band.right != size->width) {
                // PNG stores the image row by row, so a band narrower than the map can be one
                // continuous piece of data only if it stays within one row.
                ASSERT_EQ(band.bottom, band.top + 1);  // a part of one row
                EXPECT_EQ(band.left % chunk_px, 0u);
                EXPECT_EQ(band.right % chunk_px, 0u);
            }
            // Within one chunk row, or whole chunk rows.
            const bool whole_chunk_rows =
                band.top % chunk_px == 0 &&
                (band.bottom % chunk_px == 0 || band.bottom == size->height);
            EXPECT_TRUE(whole_chunk_rows || band.top / chunk_px == (band.bottom - 1) / chunk_px);
            total += band_size(band);
            // A band that reaches the right edge ends its rows, and the next starts at the left
            // below it; otherwise the same row goes on.
            if (band.right == size->width) {
                row = band.bottom;
                column = 0;
            } else {
                column = band.right;
            }
        }
        EXPECT_EQ(row, size->height);
        // The 1 is the filter byte that starts each row. For rows cut into parts the sum comes out
        // only if band_size counts that byte once in a row.
        EXPECT_EQ(total, uint64_t{size->height} * (uint64_t{size->width} * 3 + 1));
    }
}

// However the map is cut into bands, and on however many threads, the picture is the same and
// the file a valid PNG; for one plan the bytes are the same on any thread count.
TEST_F(MapTest, EveryBandPlanDrawsTheSamePicture) {
    struct Case {
        Region region;
        int scale;
        bool biomes;
        std::vector<uint64_t> max_bytes;  // whole map, chunk rows, rows, parts of rows
    };
    // In the first case a row has 4 * 96 * 3 + 1 = 1153 bytes and a chunk row 96 rows, 110688
    // bytes. So 120000 holds one chunk row, 50000 holds up to 43 rows, and 1000 is less than a row
    // and cuts it into parts.
    const std::vector<Case> cases{
        {{{-2, -1}, {1, 0}}, 3, false, {MAX_BAND_BYTES, 120000, 50000, 1000}},
        {{{-1, 0}, {0, 0}}, 16, false, {MAX_BAND_BYTES, 40000, 2000}},
        {{{-1, -1}, {0, 0}}, 2, true, {MAX_BAND_BYTES, 13000, 3000, 200}},
    };
    const std::string path = (temp_.path() / "bands.png").string();
    for (const Case& c : cases) {
        std::string error;
        const std::optional<MapSize> size = map_size(c.region, c.scale, error);
        ASSERT_TRUE(size) << error;
        // The default ChunkSource is expected to generate from the default seed, as the comparison
        // with generated() below relies on.
        const MapPicture picture{ChunkSource{}, c.region, *size, c.scale, c.biomes, &atlas()};
        // Kept over all plans of a case, unlike the file bytes: another plan may compress
        // differently, but has to decode to the same pixels.
        std::optional<Png> first;
        for (const uint64_t max_bytes : c.max_bytes) {
            const std::vector<Band> bands = map_bands(*size, c.scale, max_bytes);
            std::vector<char> bytes;
            for (const int threads : {1, 7}) {
                SCOPED_TRACE("scale " + std::to_string(c.scale) + ", " +
                             std::to_string(bands.size()) + " bands, " + std::to_string(threads) +
                             " threads");
                std::FILE* file = std::fopen(path.c_str(), "wb");
                ASSERT_NE(file, nullptr);
                uint64_t rows = 0;
                const bool written = write_map_png(
                    file, picture, bands, threads, [&](uint64_t r) { rows = r; }, error);
                // Closed before the result is looked at, so that a failed write does not leave the
                // file open, and before the file is read back, so that buffered data has reached
                // it.
                ASSERT_EQ(std::fclose(file), 0);
                ASSERT_TRUE(written) << error;
                EXPECT_EQ(rows, size->height);
                // Empty only for the first thread count of a plan. That file is checked as a PNG;
                // the next one has to match it byte for byte and needs no check of its own.
                if (bytes.empty()) {
                    bytes = file_bytes(path);
                    expect_valid_png(bytes, size->width, size->height);
                } else {
                    EXPECT_EQ(file_bytes(path), bytes);
                }
            }
            const Png png = read_png(path);
            if (!first) {
                first = png;
                // The comparison helper expects tile colours, so a biome map is compared only
                // between its own plans here.
                if (!c.biomes) {
                    expect_map_shows(png, c.region, c.scale, generated);
                }
            } else {
                EXPECT_EQ(png.rgba, first->rgba);
            }
        }
    }
}

TEST_F(MapTest, BiomeMapColoursEachTileByItsGenerationBiome) {
    // Chunk (-1, -1) is Grasslands with Lake tiles in its band.
    const Region region{{-1, -1}, {0, -1}};
    MapOptions o = options(region, 2);
    o.biomes = true;
    // Names a file that does not exist, so the run would fail if a biome map tried to load it.
    o.atlas = (temp_.path() / "no-atlas.png").string();  // not needed
    ASSERT_EQ(run(o), 0) << err_.str();
    const Png png = read_png(o.output);
    ASSERT_EQ(png.width, 128u);
    for (uint64_t cx = 0; cx < 2; ++cx) {
        const ChunkBiomeIds ids = generate_chunk_biomes(chunk_at(region, cx, 0), SEED);
        for (uint64_t i = 0; i < 32; ++i) {
            for (uint64_t j = 0; j < 32; ++j) {
                const Color c = get_biome_from_id(ids[i][j]).color;
                // Samples the lower right of the 2 x 2 pixels of each tile, which would show a
                // drawing that fills only the first pixel.
                ASSERT_EQ(png.at((cx * 32 + i) * 2 + 1, j * 2 + 1), (Rgb{c.r, c.g, c.b}));
            }
        }
    }
    EXPECT_EQ(png.at(0, 0), (Rgb{0, 50, 150}));     // Lake, in the band
    // At scale 2, pixel 33 belongs to tile 16, in the middle of the chunk.
    EXPECT_EQ(png.at(33, 33), (Rgb{50, 120, 25}));  // Grasslands, the chunk's biome
}

TEST_F(MapTest, FailuresAreReportedAndLeaveNoFileBehind) {
    struct Case {
        std::string name;
        std::function<void(MapOptions&)> change;
        std::string message;
    };
    // Messages are expected to name the paths as given, so they are put together from the same
    // string as the options.
    const std::string dir = temp_.path().string();
    std::ofstream(temp_.path() / "bad.png") << "not a png";
    std::filesystem::create_directories(temp_.path() / "not_a_world");
    const std::vector<Case> cases{
        {"missing atlas", [&](MapOptions& o) { o.atlas = dir + "/none.png"; },
         "larch-map: cannot use the atlas " + dir + "/none.png: "},
        {"bad atlas", [&](MapOptions& o) { o.atlas = dir + "/bad.png"; },
         "larch-map: cannot use the atlas " + dir + "/bad.png: "},
        {"missing world", [&](MapOptions& o) { o.world = dir + "/nowhere"; },
         "larch-map: cannot read world directory " + dir + "/nowhere: No such file or directory"},
        {"world without chunks", [&](MapOptions& o) { o.world = dir + "/not_a_world"; },
         "larch-map: " + dir + "/not_a_world is not a world directory: cannot read " + dir +
             "/not_a_world/chunks: No such file or directory"},
        {"output in a missing directory", [&](MapOptions& o) { o.output = dir + "/no/map.png"; },
         "larch-map: cannot write " + dir + "/no/map.png: No such file or directory"},
        {"output is a directory", [&](MapOptions& o) { o.output = dir; },
         "larch-map: cannot write " + dir + ": it is a directory, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapOptions o = options({{0, 0}, {0, 0}}, 1);
        c.change(o);
        EXPECT_EQ(run(o), 1);
        const std::string err = err_.str();
        // Compares only the beginning, because the atlas messages go on with a reason that is not
        // fixed here. The count below still holds the whole message to one line.
        EXPECT_EQ(err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // Lists what is left in the directory after each failure. Only the two entries made above
        // may be there, so a partial map or a temporary file would fail the test. The names are
        // sorted because the order of directory iteration is unspecified.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(temp_.path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"bad.png", "not_a_world"}));
    }
}

TEST_F(MapTest, ProgressGoesToATerminalOnly) {
    // Four chunk rows of 32 tiles at scale 1 make the 128 rows looked for in the bar.
    MapOptions o = options({{0, 0}, {3, 3}}, 1);
    std::ostringstream err;
    ASSERT_EQ(run_map(o, err, true), 0);
    EXPECT_NE(err.str().find("128/128 rows"), std::string::npos) << err.str();
}

// One command line and its outcome. Status 0 marks a line that must be accepted without any
// message.
struct CommandCase {
    std::vector<std::string> args;
    int status;
    std::string first_line;  // of stderr; empty: nothing on stderr
};

// Runs the parser as main would, with the program name in front. The argv pointers refer to the
// strings in args, which live until the call returns. Both out and err are replaced, not appended
// to, so they can be reused.
ParsedMapCommand parse(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::vector<const char*> argv{"larch-map"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::ostringstream out_stream;
    std::ostringstream err_stream;
    ParsedMapCommand parsed =
        parse_map_command(static_cast<int>(argv.size()), argv.data(), out_stream, err_stream);
    out = out_stream.str();
    err = err_stream.str();
    return parsed;
}

TEST(MapCommand, BadCommandLinesAreUsageErrors) {
    const std::string range = "is not a whole number from ";
    // The pixel limit is tested on both sides: 2048 x 2048 chunks are 65536 x 65536 pixels,
    // exactly 2^32, and accepted, while one more column makes 2049 * 32 = 65568 and is refused. A
    // region over the whole int64_t range has 2^64 columns, more than 64 bits can count, so its
    // message gives no size.
    const std::vector<CommandCase> cases{
        {{}, 2, "larch-map: --output is required"},
        {{"--output"}, 2, "larch-map: --output: 1 required FILE.png missing"},
        {{"--output", ""}, 2, "larch-map: --output: the file name is empty"},
        {{"--output", "m.png", "extra"},
         2,
         "larch-map: The following argument was not expected: extra"},
        {{"--output", "m.png", "--zoom"},
         2,
         "larch-map: The following argument was not expected: --zoom"},
        {{"--output", "m.png", "--seed", "ten"},
         2,
         "larch-map: --seed: 'ten' " + range + "-9223372036854775808 to 9223372036854775807"},
        {{"--output", "m.png", "--seed", "9223372036854775808"},
         2,
         "larch-map: --seed: '9223372036854775808' " + range +
             "-9223372036854775808 to 9223372036854775807"},
        {{"--output", "m.png", "--seed", "0x10"},
         2,
         "larch-map: --seed: '0x10' " + range + "-9223372036854775808 to 9223372036854775807"},
        {{"--output", "m.png", "--seed", "+5"},
         2,
         "larch-map: --seed: '+5' " + range + "-9223372036854775808 to 9223372036854775807"},
        {{"--output", "m.png", "--seed"}, 2, "larch-map: --seed: 1 required N missing"},
        {{"--output", "m.png", "--scale", "0"}, 2, "larch-map: --scale: '0' " + range + "1 to 16"},
        {{"--output", "m.png", "--scale", "17"},
         2,
         "larch-map: --scale: '17' " + range + "1 to 16"},
        {{"--output", "m.png", "--scale", "1.5"},
         2,
         "larch-map: --scale: '1.5' " + range + "1 to 16"},
        {{"--output", "m.png", "--threads", "0"},
         2,
         "larch-map: --threads: '0' " + range + "1 to 4096"},
        {{"--output", "m.png", "--chunks", "1", "2", "3"},
         2,
         "larch-map: --chunks: At least 4 required but received 3"},
        {{"--output", "m.png", "--chunks", "0", "0", "x", "0"},
         2,
         "larch-map: --chunks: 'x' " + range + "-9223372036854775808 to 9223372036854775807"},
        {{"--output", "m.png", "--chunks", "1", "0", "0", "0"},
         2,
         "larch-map: --chunks: X0 must not exceed X1, nor Y0 exceed Y1 (got 1 0 0 0)"},
        {{"--output", "m.png", "--chunks", "0", "5", "0", "-5"},
         2,
         "larch-map: --chunks: X0 must not exceed X1, nor Y0 exceed Y1 (got 0 5 0 -5)"},
        {{"--output", "m.png", "--chunks", "0", "0", "2048", "2047"},
         2,
         "larch-map: the map would be 65568 x 65536 pixels, more than 4294967296 (2^32); draw "
         "fewer chunks or use a smaller --scale"},
        {{"--output", "m.png", "--chunks", "0", "0", "128", "127", "--scale", "16"},
         2,
         "larch-map: the map would be 66048 x 65536 pixels, more than 4294967296 (2^32); draw "
         "fewer chunks or use a smaller --scale"},
        {{"--output", "m.png", "--chunks", "0", "0", "4194304", "0"},
         2,
         "larch-map: the map would be 134217760 x 32 pixels, more than 4294967296 (2^32); draw "
         "fewer chunks or use a smaller --scale"},
        {{"--output", "m.png", "--chunks", "-9223372036854775808", "0", "9223372036854775807", "0"},
         2,
         "larch-map: the map would have more than 4294967296 (2^32) pixels; draw fewer chunks or "
         "use a smaller --scale"},
        {{"--output", "m.png", "--world", "w", "--biomes"},
         2,
         "larch-map: --world excludes --biomes"},
        {{"--output", "m.png", "--world", ""},
         2,
         "larch-map: --world: the directory name is empty"},
        // Accepted: the largest maps, a single chunk at the corners of the range.
        {{"--output", "m.png", "--chunks", "0", "0", "2047", "2047"}, 0, ""},
        {{"--output", "m.png", "--chunks", "0", "0", "127", "127", "--scale", "16"}, 0, ""},
        {{"--output", "m.png", "--chunks", "0", "0", "4194303", "0"}, 0, ""},
        {{"--output", "m.png", "--chunks", "9223372036854775807", "-9223372036854775808",
          "9223372036854775807", "-9223372036854775808"},
         0,
         ""},
    };
    for (const CommandCase& c : cases) {
        std::string args;
        for (const std::string& a : c.args) {
            args += " '" + a + "'";
        }
        SCOPED_TRACE(args);
        std::string out;
        std::string err;
        const ParsedMapCommand parsed = parse(c.args, out, err);
        EXPECT_EQ(out, "");
        // Accepted lines have options and no messages, so the checks of the error text below do
        // not apply to them.
        if (c.status == 0) {
            EXPECT_TRUE(parsed.options);
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.status, c.status);
        // Without a line end, find would return npos and the next check would take the whole text
        // for the first line.
        ASSERT_NE(err.find('\n'), std::string::npos);
        EXPECT_EQ(err.substr(0, err.find('\n')), c.first_line);
        // The usage text has to follow on a line of its own after the message.
        EXPECT_NE(err.find("\nUsage: larch-map --output FILE.png [--seed N]"), std::string::npos)
            << err;
    }
}

TEST(MapCommand, ReadsEveryOptionAndKeepsTheDefaults) {
    std::string out;
    std::string err;
    const ParsedMapCommand defaults = parse({"--output", "m.png"}, out, err);
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->seed, 10172020);
    EXPECT_EQ(defaults.options->region.first, (Vec2i{-8, -8}));
    EXPECT_EQ(defaults.options->region.last, (Vec2i{7, 7}));
    EXPECT_EQ(defaults.options->scale, 1);
    // The command line accepts only 1 to 4096 threads, so a 0 here tells that no number was given.
    EXPECT_EQ(defaults.options->threads, 0);
    EXPECT_FALSE(defaults.options->biomes);
    EXPECT_FALSE(defaults.options->world);
    EXPECT_EQ(defaults.options->atlas, "assets/tiles.png");

    // The out and err strings are reused; the X1 of 010 is there to show that a leading zero does
    // not switch to base 8, which would give 8.
    const ParsedMapCommand all =
        parse({"--output", "o.png", "--seed", "-9223372036854775808", "--world", "d/w", "--chunks",
               "-3", "-2", "010", "4", "--scale", "16", "--threads", "3", "--atlas", "a.png"},
              out, err);
    ASSERT_TRUE(all.options) << err;
    EXPECT_EQ(all.options->output, "o.png");
    EXPECT_EQ(all.options->seed, I64_MIN);
    EXPECT_EQ(all.options->world, "d/w");  // a path; names are resolved (tests/cli)
    EXPECT_EQ(all.options->region.first, (Vec2i{-3, -2}));
    EXPECT_EQ(all.options->region.last, (Vec2i{10, 4}));  // decimal, not octal
    EXPECT_EQ(all.options->scale, 16);
    EXPECT_EQ(all.options->threads, 3);
    EXPECT_EQ(all.options->atlas, "a.png");
}

TEST(MapCommand, HelpAndVersionGoToStandardOutput) {
    std::string out;
    std::string err;
    ParsedMapCommand parsed = parse({"--help"}, out, err);
    // No options together with status 0 means that there is nothing to draw but no error either,
    // so a caller has to look at both.
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.status, 0);
    EXPECT_NE(out.find("--chunks X0 Y0 X1 Y1"), std::string::npos) << out;
    EXPECT_EQ(err, "");
    parsed = parse({"--version"}, out, err);
    EXPECT_EQ(parsed.status, 0);
    // rfind with position 0 tries only the very beginning, so this checks that the text starts
    // with the program name.
    EXPECT_EQ(out.rfind("larch-map ", 0), 0u) << out;
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace larch::map
