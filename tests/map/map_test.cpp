#include "map/map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "game/chunk_file.hpp"
#include "game/terrain.hpp"
#include "game/world_info.hpp"
#include "map/png_file.hpp"
#include "support/temp_dir.hpp"

namespace larch::map {
namespace {

constexpr int64_t SEED = 10172020;
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
const std::string ATLAS_PATH = std::string(LARCH_SOURCE_DIR) + "/assets/tiles.png";

struct Rgb {
    uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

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
    const Atlas& a = atlas();
    // Cells outside the atlas are transparent.
    if (tile.atlas_pos.x < 0 || tile.atlas_pos.y < 0 || tile.atlas_pos.x >= a.width / 16 ||
        tile.atlas_pos.y >= a.height / 16) {
        return {0, 0, 0};
    }
    const size_t ax = static_cast<size_t>(tile.atlas_pos.x) * 16 + static_cast<size_t>(x);
    const size_t ay = static_cast<size_t>(tile.atlas_pos.y) * 16 + static_cast<size_t>(y);
    const uint8_t* texel = a.rgba.data() + (ay * a.width + ax) * 4;
    const auto channel = [&](uint8_t c, uint8_t t) {
        const uint64_t d = 255ull * 255 * 255;
        return static_cast<uint8_t>((uint64_t{c} * t * texel[3] * tile.color.a + d / 2) / d);
    };
    return {channel(texel[0], tile.color.r), channel(texel[1], tile.color.g),
            channel(texel[2], tile.color.b)};
}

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

struct Png {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    Rgb at(uint64_t x, uint64_t y) const {
        const uint8_t* p = rgba.data() + (y * width + x) * 4;
        return {p[0], p[1], p[2]};
    }
};

Png read_png(const std::filesystem::path& path) {
    Png png;
    std::string error;
    EXPECT_TRUE(read_png_rgba(path.string(), png.width, png.height, png.rgba, error)) << error;
    return png;
}

std::vector<char> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Vec2i chunk_at(const Region& region, uint64_t column, uint64_t row) {
    return {static_cast<int64_t>(static_cast<uint64_t>(region.first.x) + column),
            static_cast<int64_t>(static_cast<uint64_t>(region.first.y) + row)};
}

// Compares every pixel of a map with the chunks the game would load there.
void expect_map_shows(const Png& png, const Region& region, int scale,
                      const std::function<Chunk(Vec2i)>& chunk_of) {
    const uint64_t columns =
        static_cast<uint64_t>(region.last.x) - static_cast<uint64_t>(region.first.x) + 1;
    const uint64_t rows =
        static_cast<uint64_t>(region.last.y) - static_cast<uint64_t>(region.first.y) + 1;
    const uint64_t tile_px = static_cast<uint64_t>(scale);
    ASSERT_EQ(png.width, columns * 32 * tile_px);
    ASSERT_EQ(png.height, rows * 32 * tile_px);
    for (uint64_t cy = 0; cy < rows; ++cy) {
        for (uint64_t cx = 0; cx < columns; ++cx) {
            const Vec2i position = chunk_at(region, cx, cy);
            const Chunk chunk = chunk_of(position);
            for (uint64_t i = 0; i < 32; ++i) {
                for (uint64_t j = 0; j < 32; ++j) {
                    const Tile& tile = chunk.tiles[i][j];
                    const Rgb mean = expected_mean(tile);
                    for (int y = 0; y < scale; ++y) {
                        for (int x = 0; x < scale; ++x) {
                            const Rgb want = scale == 16 ? expected_texel(tile, x, y) : mean;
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

class MapTest : public ::testing::Test {
protected:
    MapOptions options(Region region, int scale) const {
        MapOptions o;
        o.output = (temp_.path() / "map.png").string();
        o.region = region;
        o.scale = scale;
        o.atlas = ATLAS_PATH;
        return o;
    }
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

TEST_F(MapTest, DrawsTheDesertAndItsCacti) {
    // Around the worked Desert position (-560, -368): chunks (-18, -12) and (-17, -12).
    const Region region{{-18, -12}, {-17, -12}};
    ASSERT_EQ(run(options(region, 1)), 0) << err_.str();
    expect_map_shows(read_png(temp_.path() / "map.png"), region, 1, generated);
}

TEST_F(MapTest, WorldFilesShowThePlayersChanges) {
    // Chunk (0, 0) has a tree at local (0, 10); the world's file has it collected.
    Chunk changed = generate_chunk({0, 0}, SEED);
    ASSERT_EQ(changed.tiles[0][10].interaction, TREE);
    changed.tiles[0][10] = nothing_tile;
    std::filesystem::create_directories(chunks());
    ASSERT_TRUE(write_chunk_file(chunk_file_path(chunks().string(), {0, 0}), changed,
                                 Durability::BUFFERED));
    // A short file is not loaded by the game either: that chunk is generated.
    const Chunk water = [] {
        Chunk c = generate_chunk({1, 0}, SEED);
        for (auto& column : c.tiles) {
            column.fill(water_tile);
        }
        return c;
    }();
    const ChunkBytes bytes = encode_chunk(water);
    std::ofstream(chunks() / "1_0.chunk", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), 1000);
    // A misplaced file is drawn where its name puts it, as the game draws a chunk at its key.
    Chunk misplaced = water;
    misplaced.position = {5, 5};
    ASSERT_TRUE(write_chunk_file(chunk_file_path(chunks().string(), {0, 1}), misplaced,
                                 Durability::BUFFERED));
    // A foreign file with a different look on every tile, some outside the atlas.
    Chunk foreign = generate_chunk({1, 1}, SEED);
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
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
    const auto before = std::filesystem::last_write_time(chunks());

    const Region region{{0, 0}, {1, 1}};
    MapOptions with_world = options(region, 16);
    with_world.world = world().string();
    ASSERT_EQ(run(with_world), 0) << err_.str();
    const Png png = read_png(temp_.path() / "map.png");
    expect_map_shows(png, region, 16, [&](Vec2i p) {
        if (p == Vec2i{0, 0}) {
            return changed;
        }
        if (p == Vec2i{0, 1}) {
            return misplaced;
        }
        if (p == Vec2i{1, 1}) {
            return foreign;
        }
        return generated(p);
    });
    EXPECT_EQ(png.at(0 * 16 + 8, 10 * 16 + 8), (Rgb{0, 0, 0}));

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
    EXPECT_EQ(run(other), 2);
    EXPECT_EQ(err_.str(), "larch-map: World w was made with seed 42, not 10172020\n");

    std::ofstream(world() / "world.json") << "{\"format\": 1}";
    other.seed_given = false;
    EXPECT_EQ(run(other), 1);
    EXPECT_EQ(err_.str(), "larch-map: World file " + (world() / "world.json").string() +
                              " is damaged: no \"name\" field\n");
}

TEST_F(MapTest, HugeCoordinatesDrawTheChunksThere) {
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
    EXPECT_GT(one.size(), 1000u);
}

TEST_F(MapTest, BiomeMapColoursEachTileByItsGenerationBiome) {
    // Chunk (-1, -1) is Grasslands with Lake tiles in its band.
    const Region region{{-1, -1}, {0, -1}};
    MapOptions o = options(region, 2);
    o.biomes = true;
    o.atlas = (temp_.path() / "no-atlas.png").string();  // not needed
    ASSERT_EQ(run(o), 0) << err_.str();
    const Png png = read_png(o.output);
    ASSERT_EQ(png.width, 128u);
    for (uint64_t cx = 0; cx < 2; ++cx) {
        const ChunkBiomeIds ids = generate_chunk_biomes(chunk_at(region, cx, 0), SEED);
        for (uint64_t i = 0; i < 32; ++i) {
            for (uint64_t j = 0; j < 32; ++j) {
                const Color c = get_biome_from_id(ids[i][j]).color;
                ASSERT_EQ(png.at((cx * 32 + i) * 2 + 1, j * 2 + 1), (Rgb{c.r, c.g, c.b}));
            }
        }
    }
    EXPECT_EQ(png.at(0, 0), (Rgb{0, 50, 150}));     // Lake, in the band
    EXPECT_EQ(png.at(33, 33), (Rgb{50, 120, 25}));  // Grasslands, the chunk's biome
}

TEST_F(MapTest, FailuresAreReportedAndLeaveNoFileBehind) {
    struct Case {
        std::string name;
        std::function<void(MapOptions&)> change;
        std::string message;
    };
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
         "larch-map: cannot write " + dir + ": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapOptions o = options({{0, 0}, {0, 0}}, 1);
        c.change(o);
        EXPECT_EQ(run(o), 1);
        const std::string err = err_.str();
        EXPECT_EQ(err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(temp_.path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"bad.png", "not_a_world"}));
    }
}

TEST_F(MapTest, ProgressGoesToATerminalOnly) {
    MapOptions o = options({{0, 0}, {3, 3}}, 1);
    std::ostringstream err;
    ASSERT_EQ(run_map(o, err, true), 0);
    EXPECT_NE(err.str().find("16/16 chunks"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("128/128 rows written"), std::string::npos) << err.str();
}

struct CommandCase {
    std::vector<std::string> args;
    int status;
    std::string first_line;  // of stderr; empty: nothing on stderr
};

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
        {{"--output", "m.png", "--chunks", "0", "0", "512", "511"},
         2,
         "larch-map: the map would be 16416 x 16384 pixels, more than 268435456 (2^28); draw "
         "fewer chunks or use a smaller --scale"},
        {{"--output", "m.png", "--chunks", "0", "0", "32", "31", "--scale", "16"},
         2,
         "larch-map: the map would be 16896 x 16384 pixels, more than 268435456 (2^28); draw "
         "fewer chunks or use a smaller --scale"},
        {{"--output", "m.png", "--chunks", "-9223372036854775808", "0", "9223372036854775807", "0"},
         2,
         "larch-map: the map would have more than 268435456 (2^28) pixels; draw fewer chunks or "
         "use a smaller --scale"},
        {{"--output", "m.png", "--world", "w", "--biomes"},
         2,
         "larch-map: --world excludes --biomes"},
        {{"--output", "m.png", "--world", ""},
         2,
         "larch-map: --world: the directory name is empty"},
        // Accepted: the largest map, a single chunk at the corners of the range.
        {{"--output", "m.png", "--chunks", "0", "0", "511", "511"}, 0, ""},
        {{"--output", "m.png", "--chunks", "0", "0", "31", "31", "--scale", "16"}, 0, ""},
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
        if (c.status == 0) {
            EXPECT_TRUE(parsed.options);
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.status, c.status);
        ASSERT_NE(err.find('\n'), std::string::npos);
        EXPECT_EQ(err.substr(0, err.find('\n')), c.first_line);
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
    EXPECT_EQ(defaults.options->threads, 0);
    EXPECT_FALSE(defaults.options->biomes);
    EXPECT_FALSE(defaults.options->world);
    EXPECT_EQ(defaults.options->atlas, "assets/tiles.png");

    const ParsedMapCommand all =
        parse({"--output", "o.png", "--seed", "-9223372036854775808", "--world", "w", "--chunks",
               "-3", "-2", "010", "4", "--scale", "16", "--threads", "3", "--atlas", "a.png"},
              out, err);
    ASSERT_TRUE(all.options) << err;
    EXPECT_EQ(all.options->output, "o.png");
    EXPECT_EQ(all.options->seed, I64_MIN);
    EXPECT_EQ(all.options->world, "w");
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
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.status, 0);
    EXPECT_NE(out.find("--chunks X0 Y0 X1 Y1"), std::string::npos) << out;
    EXPECT_EQ(err, "");
    parsed = parse({"--version"}, out, err);
    EXPECT_EQ(parsed.status, 0);
    EXPECT_EQ(out.rfind("larch-map ", 0), 0u) << out;
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace larch::map
