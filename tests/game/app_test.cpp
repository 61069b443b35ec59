#include "game/app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "game/game_fixture.hpp"
#include "game/player.hpp"
#include "game/terrain.hpp"
#include "game/world.hpp"
#include "platform/headless.hpp"
#include "platform/raylib.hpp"

namespace larch {
namespace {

using testing::GameFixture;

constexpr Color PLAYER_TINT{30, 100, 120, 255};

// Rectangles have no operator==; compare them field by field.
std::tuple<float, float, float, float> fields(const Rectangle& r) {
    return {r.x, r.y, r.width, r.height};
}

bool is_player_draw(const headless::TextureDraw& draw) {
    return fields(draw.source) == fields(Rectangle{400.0f, 0.0f, 16.0f, 16.0f}) &&
           draw.tint == PLAYER_TINT;
}

int drawable_tiles(const Chunk& chunk) {
    int count = 0;
    for (const auto& column : chunk.tiles) {
        count += static_cast<int>(std::count_if(column.begin(), column.end(),
                                                [](const Tile& t) { return t.type != NOTHING; }));
    }
    return count;
}

using StartUpTest = GameFixture;

TEST_F(StartUpTest, MakesTheDirectoriesAndTheWindowAndWritesNoChunkBeforeTheFirstFrame) {
    for (const char* dir :
         {"data", "data/worlds", "data/worlds/test_world", "data/worlds/test_world/chunks"}) {
        EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
    }
    EXPECT_EQ(start_up_output_, "Data dir: data/worlds/test_world does not exist\n");
    EXPECT_TRUE(std::filesystem::is_empty("data/worlds/test_world/chunks"));
    EXPECT_TRUE(world.chunks.empty());
    EXPECT_EQ(world.seed, 10172020);

    const headless::WindowInfo window = headless::window();
    EXPECT_TRUE(window.open);
    EXPECT_EQ(window.title, "Larch game");
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 720);
    // The flag comes after the window exists, so it is recorded but asks for nothing.
    EXPECT_TRUE(window.flags & FLAG_VSYNC_HINT);
    EXPECT_FALSE(window.vsync);
    EXPECT_EQ(window.target_fps, 60);
    EXPECT_NE(tilemap_image.id, 0u);
}

TEST_F(StartUpTest, FirstFrameDrawsOnlyThePlayerThenTheOverlayLoadsChunkZero) {
    run_frame();
    ASSERT_EQ(headless::frames().size(), 1u);
    const headless::Frame& first = headless::frames()[0];
    EXPECT_EQ(first.clear_color, BLACK);
    ASSERT_EQ(first.textures.size(), 1u);
    EXPECT_EQ(first.culled_textures, 0);
    const headless::TextureDraw& drawn = first.textures[0];
    EXPECT_TRUE(is_player_draw(drawn));
    EXPECT_EQ(drawn.texture_id, tilemap_image.id);
    // Centred: camera offset (640, 360), target (168, 168), zoom 4.
    EXPECT_EQ(fields(drawn.dest), fields(Rectangle{608.0f, 328.0f, 64.0f, 64.0f}));

    ASSERT_EQ(first.texts.size(), 3u);
    EXPECT_TRUE(first.texts[0].text.ends_with(" FPS"));
    EXPECT_EQ(first.texts[0].x, 5);
    EXPECT_EQ(first.texts[0].y, 5);

    ASSERT_EQ(world.chunks.size(), 1u);
    EXPECT_TRUE(world.chunks.contains({0, 0}));
    EXPECT_EQ(std::filesystem::file_size(testing::chunk_file({0, 0})), CHUNK_FILE_SIZE);
}

TEST_F(StartUpTest, FromTheSecondFrameChunkZeroIsDrawnUnderThePlayer) {
    run_frame();
    put({10, 10}, grass_tile);  // the tile under the player, drawn at pixel (160, 160)
    const int tiles = drawable_tiles(world.chunks.at({0, 0}));
    run_frame();

    const headless::Frame& second = headless::frames().at(1);
    ASSERT_FALSE(second.textures.empty());
    // Every drawable tile is submitted; those outside the window are culled by the platform.
    EXPECT_EQ(static_cast<int>(second.textures.size()) - 1 + second.culled_textures, tiles);
    EXPECT_TRUE(is_player_draw(second.textures.back()));
    EXPECT_EQ(fields(second.textures.back().dest), fields(Rectangle{608.0f, 328.0f, 64.0f, 64.0f}));

    const auto under = std::find_if(
        second.textures.begin(), second.textures.end() - 1,
        [](const headless::TextureDraw& d) { return d.dest.x == 608.0f && d.dest.y == 328.0f; });
    ASSERT_NE(under, second.textures.end() - 1);
    EXPECT_EQ(fields(under->source), fields(Rectangle{80.0f, 0.0f, 16.0f, 16.0f}));
    EXPECT_EQ(under->tint, grass_tile.color);
    // Until the first step chunk (0, 0) is the only chunk in memory.
    EXPECT_EQ(world.chunks.size(), 1u);
}

TEST_F(StartUpTest, CloseRequestEndsTheLoopWithoutWritingAFile) {
    run_frame();
    run_frame();
    const auto written = std::filesystem::last_write_time(testing::chunk_file({0, 0}));
    headless::request_close();
    game_loop();
    EXPECT_EQ(headless::frames().size(), 2u);
    unload_tilemap();
    EXPECT_EQ(headless::texture(tilemap_image.id), nullptr);
    EXPECT_EQ(std::filesystem::last_write_time(testing::chunk_file({0, 0})), written);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("data/worlds/test_world/chunks"),
                            std::filesystem::directory_iterator()),
              1);
}

class MissingAtlasTest : public GameFixture {
protected:
    MissingAtlasTest() { with_atlas_ = false; }
};

TEST_F(MissingAtlasTest, FramesRunWithTheOverlayButDrawNoTiles) {
    EXPECT_EQ(tilemap_image.id, 0u);
    run_frame();
    run_frame();
    for (const headless::Frame& frame : headless::frames()) {
        EXPECT_TRUE(frame.textures.empty());
        EXPECT_EQ(frame.texts.size(), 3u);
    }
}

TEST(GameMain, RunsStartUpAndEndsWhenTheWindowShouldClose) {
    testing::TempDir dir;
    testing::ScopedCwd cwd(dir.path());
    headless::reset();
    headless::request_close();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(larch::main());
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(headless::frames().empty());
    EXPECT_TRUE(std::filesystem::is_directory("data/worlds/test_world/chunks"));
    EXPECT_TRUE(std::filesystem::is_empty("data/worlds/test_world/chunks"));
    world = World{};
    player = Player{};
    headless::reset();
}

TEST(GameMain, WithoutAWindowReportsFailureRunsNoFrameAndWritesNoChunk) {
    testing::TempDir dir;
    testing::ScopedCwd cwd(dir.path());
    headless::reset();
    headless::fail_next_window();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(larch::main());
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(headless::frames().empty());
    EXPECT_EQ(tilemap_image.id, 0u);
    EXPECT_TRUE(std::filesystem::is_empty("data/worlds/test_world/chunks"));
    world = World{};
    player = Player{};
    headless::reset();
}

// Draws through a camera with the headless backend and returns that frame's texture draws.
template <typename DrawCall>
std::vector<headless::TextureDraw> drawn_with(Camera2D camera, DrawCall draw_call) {
    BeginDrawing();
    BeginMode2D(camera);
    draw_call();
    EndMode2D();
    EndDrawing();
    return headless::frames().back().textures;
}

constexpr Camera2D START_CAMERA{{640.0f, 360.0f}, {168.0f, 168.0f}, 0.0f, 4.0f};

using DrawTest = GameFixture;

TEST_F(DrawTest, DrawTileTakesTheCellsSourceRectangleAndTint) {
    const Color tint{1, 2, 3, 4};
    const auto draws = drawn_with(START_CAMERA, [&] {
        draw_tile({25.0f, 0.0f}, {160.0f, 160.0f}, tint);
    });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(fields(draws[0].source), fields(Rectangle{400.0f, 0.0f, 16.0f, 16.0f}));
    EXPECT_EQ(draws[0].tint, tint);
    // World pixel (160, 160) lands at (608, 328), a 16-pixel cell covers 64 x 64.
    EXPECT_EQ(fields(draws[0].dest), fields(Rectangle{608.0f, 328.0f, 64.0f, 64.0f}));

    const auto water = drawn_with(START_CAMERA, [] {
        draw_tile({19.0f, 1.0f}, {160.0f, 176.0f}, WHITE);
    });
    ASSERT_EQ(water.size(), 1u);
    EXPECT_EQ(fields(water[0].source), fields(Rectangle{304.0f, 16.0f, 16.0f, 16.0f}));
    EXPECT_EQ(fields(water[0].dest), fields(Rectangle{608.0f, 392.0f, 64.0f, 64.0f}));
}

TEST_F(DrawTest, DrawPlayerUsesItsCellAndTintAtItsPosition) {
    Player moved = player;
    moved.position = {-32.0f, 48.0f};
    const Camera2D camera{{640.0f, 360.0f}, {-24.0f, 56.0f}, 0.0f, 4.0f};
    const auto draws = drawn_with(camera, [&] { draw_player(moved); });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(is_player_draw(draws[0]));
    EXPECT_EQ(fields(draws[0].dest), fields(Rectangle{608.0f, 328.0f, 64.0f, 64.0f}));
}

Chunk empty_chunk(Vec2i position) {
    Chunk chunk{};
    chunk.position = position;
    for (auto& column : chunk.tiles) {
        column.fill(nothing_tile);
    }
    return chunk;
}

TEST_F(DrawTest, DrawWorldPlacesChunksByTheirKeyAndSkipsNothingTiles) {
    World test_world;
    // Stored position differs from the key, as only a foreign chunk file can make it.
    Chunk negative = empty_chunk({7, 7});
    set_chunk_tile(negative, grass_tile, {31, 31});  // grid (-1, -1)
    set_chunk_tile(negative, water_tile, {0, 0});    // grid (-32, -32)
    // A NOTHING tile with a visible cell and tint is still skipped.
    set_chunk_tile(negative, Tile{{5, 0}, {255, 255, 255, 255}, NOTHING, false, NONE}, {1, 1});
    test_world.chunks.emplace(Vec2i{-1, -1}, negative);
    Chunk origin = empty_chunk({0, 0});
    set_chunk_tile(origin, dead_bush_tile, {10, 10});
    test_world.chunks.emplace(Vec2i{0, 0}, origin);

    // Zoom 1 with world pixel (-168, -168) at the window's centre: every tile above is in view.
    const Camera2D camera{{640.0f, 360.0f}, {-168.0f, -168.0f}, 0.0f, 1.0f};
    auto draws = drawn_with(camera, [&] { draw_world(test_world); });
    EXPECT_EQ(headless::frames().back().culled_textures, 0);
    ASSERT_EQ(draws.size(), 3u);
    std::sort(draws.begin(), draws.end(), [](const auto& a, const auto& b) {
        return std::tie(a.dest.y, a.dest.x) < std::tie(b.dest.y, b.dest.x);
    });
    // Pixel (-32 * 16, -32 * 16) = (-512, -512).
    EXPECT_EQ(fields(draws[0].dest), fields(Rectangle{296.0f, 16.0f, 16.0f, 16.0f}));
    EXPECT_EQ(fields(draws[0].source), fields(Rectangle{304.0f, 16.0f, 16.0f, 16.0f}));
    EXPECT_EQ(draws[0].tint, water_tile.color);
    // Pixel (-16, -16).
    EXPECT_EQ(fields(draws[1].dest), fields(Rectangle{792.0f, 512.0f, 16.0f, 16.0f}));
    EXPECT_EQ(fields(draws[1].source), fields(Rectangle{80.0f, 0.0f, 16.0f, 16.0f}));
    EXPECT_EQ(draws[1].tint, grass_tile.color);
    // Pixel (160, 160).
    EXPECT_EQ(fields(draws[2].dest), fields(Rectangle{968.0f, 688.0f, 16.0f, 16.0f}));
    EXPECT_EQ(fields(draws[2].source), fields(Rectangle{96.0f, 32.0f, 16.0f, 16.0f}));
    EXPECT_EQ(draws[2].tint, dead_bush_tile.color);
}

struct OverlayCase {
    const char* name;
    Vec2i grid;        // player's grid position
    Tile tile;         // the tile under the player
    int32_t biome_id;  // of the player's chunk (the biome values are built only in main)
    int mode_key;      // pressed in an earlier frame
    const char* status;
    const char* coordinates;
};

void PrintTo(const OverlayCase& c, std::ostream* os) {
    *os << c.name;
}

class OverlayTest : public GameFixture, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(OverlayTest, FormatsBothLinesExactly) {
    const OverlayCase& c = GetParam();
    tap({c.mode_key});
    place_player(c.grid);
    put(c.grid, c.tile);
    get_chunk(world, testing::chunk_of(c.grid)).biome_id = c.biome_id;
    run_frame();

    const std::vector<headless::TextDraw>& texts = headless::frames().back().texts;
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].text, c.status);
    EXPECT_EQ(texts[1].x, 5);
    EXPECT_EQ(texts[1].y, 25);
    EXPECT_EQ(texts[1].font_size, 20);
    EXPECT_EQ(texts[1].color, RED);
    EXPECT_EQ(texts[2].text, c.coordinates);
    EXPECT_EQ(texts[2].x, 10);
    EXPECT_EQ(texts[2].y, 45);
    EXPECT_EQ(texts[2].font_size, 20);
    EXPECT_EQ(texts[2].color, YELLOW);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, OverlayTest,
    ::testing::Values(
        OverlayCase{"StartInForest",
                    {10, 10},
                    nothing_tile,
                    1 /* Forest */,
                    KEY_ONE,
                    "POS: [10,10] : NOTHING | Chunk: [0,0] : Forest | MODE: INTERACT",
                    "Grid: (10,10) Chunk: (0,0) Local: (10,10)"},
        OverlayCase{"NegativeOnLakeWater",
                    {-1, -33},
                    water_tile,
                    3 /* Lake */,
                    KEY_TWO,
                    "POS: [-1,-33] : WATER | Chunk: [-1,-2] : Lake | MODE: ATTACK",
                    "Grid: (-1,-33) Chunk: (-1,-2) Local: (31,31)"},
        OverlayCase{"UnregisteredBiomeId",
                    {32, 10},
                    grass_tile,
                    99,
                    KEY_THREE,
                    "POS: [32,10] : FOLIAGE | Chunk: [1,0] :  | MODE: STEAL",
                    "Grid: (32,10) Chunk: (1,0) Local: (0,10)"},
        OverlayCase{
            "BadTileType",
            {10, 10},
            Tile{{5, 0}, {1, 1, 1, 255}, static_cast<TileType>(7), false, NONE},
            0 /* Grasslands */,
            KEY_ONE,
            "POS: [10,10] : %!(BAD ENUM VALUE=7) | Chunk: [0,0] : Grasslands | MODE: INTERACT",
            "Grid: (10,10) Chunk: (0,0) Local: (10,10)"}),
    [](const auto& info) { return info.param.name; });

using OverlayFixture = GameFixture;

TEST_F(OverlayFixture, ChunkRecordPositionAndComputedChunkAreShownApart) {
    put({10, 10}, grass_tile);
    get_chunk(world, {0, 0}).position = {5, -6};
    run_frame();
    const std::vector<headless::TextDraw>& texts = headless::frames().back().texts;
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[1].text.starts_with("POS: [10,10] : FOLIAGE | Chunk: [5,-6] : "))
        << texts[1].text;
    EXPECT_EQ(texts[2].text, "Grid: (10,10) Chunk: (0,0) Local: (10,10)");
}

TEST_F(OverlayFixture, StepAcrossABorderShowsTheNewChunkInTheSameFrame) {
    place_player({31, 10});
    put({32, 10}, grass_tile);
    tap({KEY_D});
    EXPECT_EQ(headless::frames().back().texts.at(2).text,
              "Grid: (32,10) Chunk: (1,0) Local: (0,10)");
}

}  // namespace
}  // namespace larch
