#include "game/app.hpp"
#include "game/draw.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fs/recording_file_system.hpp"
#include "game/game_fixture.hpp"
#include "game/player.hpp"
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"
#include "support/temp_world.hpp"
#include "support/world_files.hpp"
#include "world/chunk_file.hpp"
#include "world/start.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace larch {
namespace {

using app::player;
using app::tilemap_image;
using app::world;
using testing::fields;
using testing::GameFixture;
using testing::is_player_draw;
using testing::marker_tile;
using testing::snapshot;

// The drawable tiles of chunk (0, 0) that the start camera shows in the 1280 x 720 window:
// world pixels 8..327 across and 78..257 down, so grid x 0 to 20 and y 4 to 16.
int drawable_tiles_in_view(const Chunk& origin_chunk) {
    int count = 0;
    for (int64_t x = 0; x <= 20; ++x) {
        for (int64_t y = 4; y <= 16; ++y) {
            count += tile_at(origin_chunk, x, y).type != NOTHING ? 1 : 0;
        }
    }
    return count;
}

using StartUpTest = GameFixture;

// The 25 file names of the chunk window around chunk (0, 0), sorted as file_names sorts.
std::vector<std::string> start_window_files() {
    std::vector<std::string> names;
    for (int64_t y = -2; y <= 2; ++y) {
        for (int64_t x = -2; x <= 2; ++x) {
            names.push_back(chunk_file_name({x, y}));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(StartUpTest, MakesTheDirectoriesAndTheWindowAndWritesTheChunkWindowBeforeTheFirstFrame) {
    for (const char* dir :
         {"data", "data/worlds", "data/worlds/test_world", "data/worlds/test_world/chunks"}) {
        EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
    }
    EXPECT_EQ(start_up_output_, "Data dir: data/worlds/test_world does not exist\n");
    // The window a first step would bring in, each file exactly its generated chunk.
    EXPECT_EQ(testing::file_names("data/worlds/test_world/chunks"), start_window_files());
    EXPECT_EQ(world.chunks.size(), 25u);
    for (int64_t y = -2; y <= 2; ++y) {
        for (int64_t x = -2; x <= 2; ++x) {
            const ChunkBytes expected = encode_chunk(generate_chunk({x, y}, GAME_SEED));
            EXPECT_EQ(testing::read_bytes(testing::chunk_file({x, y})),
                      std::vector<uint8_t>(expected.begin(), expected.end()))
                << x << ", " << y;
        }
    }
    EXPECT_EQ(world.name, "test_world");
    EXPECT_EQ(world.data_path, "data/worlds/test_world");
    EXPECT_EQ(world.seed, 10172020);

    const platform::headless::WindowInfo window = platform::headless::window();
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

// The first frame's update loads the player's chunk, so that frame already draws it.
TEST_F(StartUpTest, FirstFrameDrawsThePlayersChunkThatItsUpdateLoaded) {
    run_frame();
    ASSERT_EQ(world.chunks.size(), 25u);
    ASSERT_TRUE(world.chunks.contains({0, 0}));
    EXPECT_EQ(std::filesystem::file_size(testing::chunk_file({0, 0})), CHUNK_FILE_SIZE);
    const int tiles = drawable_tiles_in_view(world.chunks.at({0, 0}));
    ASSERT_GT(tiles, 0);

    ASSERT_EQ(platform::headless::frames().size(), 1u);
    const platform::headless::Frame& first = platform::headless::frames()[0];
    EXPECT_EQ(first.clear_color, BLACK);
    ASSERT_FALSE(first.textures.empty());
    // Every drawable tile of chunk (0, 0) in the window, then the player on top; of the tiles
    // out of view, only those next to the window's edges are submitted (and culled).
    EXPECT_EQ(static_cast<int>(first.textures.size()) - 1, tiles);
    EXPECT_LT(first.culled_textures, 100);
    const platform::headless::TextureDraw& drawn = first.textures.back();
    EXPECT_TRUE(is_player_draw(drawn));
    EXPECT_EQ(drawn.texture_id, tilemap_image.id);
    // Centred: camera offset (640, 360), target (168, 168), zoom 4.
    EXPECT_EQ(fields(drawn.dest), fields(Rectangle{608.0f, 328.0f, 64.0f, 64.0f}));

    ASSERT_EQ(first.texts.size(), 3u);
    EXPECT_TRUE(first.texts[0].text.ends_with(" FPS"));
    EXPECT_EQ(first.texts[0].x, 5);
    EXPECT_EQ(first.texts[0].y, 5);
}

// Drawing reads the store as the update left it: even where the player stands on a chunk that
// is not loaded (before the first update, or moved without one) it opens, writes and renames no
// file and loads nothing.
TEST_F(StartUpTest, DrawingTouchesNoFile) {
    const auto draw_recorded = [] {
        testing::RecordingFileSystem recorder;
        const FileSystemOverride active(recorder);
        const size_t loaded = world.chunks.size();
        draw_frame();
        EXPECT_EQ(world.chunks.size(), loaded);
        return recorder.calls;
    };
    EXPECT_TRUE(draw_recorded().empty());

    platform::headless::set_key_down(KEY_S,
                                     true);  // a step: the 25 chunks around the player come in
    run_frame();
    platform::headless::set_key_down(KEY_S, false);
    ASSERT_EQ(world.chunks.size(), 25u);
    EXPECT_TRUE(draw_recorded().empty());

    testing::RecordingFileSystem whole_frame;
    {
        const FileSystemOverride active(whole_frame);
        player.position = {16000.0f, 16000.0f};  // chunk (31, 31), not loaded
        EXPECT_TRUE(draw_recorded().empty());
        run_frame();  // the update loads it, so the layer sees that
    }
    EXPECT_FALSE(whole_frame.only({"openat"}).empty());
    EXPECT_TRUE(world.chunks.contains({31, 31}));
    EXPECT_EQ(platform::headless::frames().size(), 5u);
}

TEST_F(StartUpTest, FromTheSecondFrameChunkZeroIsDrawnUnderThePlayer) {
    run_frame();
    put({10, 10}, grass_tile);  // the tile under the player, drawn at pixel (160, 160)
    const int tiles = drawable_tiles_in_view(world.chunks.at({0, 0}));
    run_frame();

    const platform::headless::Frame& second = platform::headless::frames().at(1);
    ASSERT_FALSE(second.textures.empty());
    EXPECT_EQ(static_cast<int>(second.textures.size()) - 1, tiles);
    EXPECT_TRUE(is_player_draw(second.textures.back()));
    EXPECT_EQ(fields(second.textures.back().dest), fields(Rectangle{608.0f, 328.0f, 64.0f, 64.0f}));

    const auto under = std::find_if(second.textures.begin(), second.textures.end() - 1,
                                    [](const platform::headless::TextureDraw& d) {
                                        return d.dest.x == 608.0f && d.dest.y == 328.0f;
                                    });
    ASSERT_NE(under, second.textures.end() - 1);
    EXPECT_EQ(fields(under->source), fields(Rectangle{80.0f, 0.0f, 16.0f, 16.0f}));
    EXPECT_EQ(under->tint, grass_tile.color);
    // The window start-up loaded, unchanged while the player stands.
    EXPECT_EQ(world.chunks.size(), 25u);
}

// Standing still, the game draws the same picture frame after frame, so the backend presents
// none of them; a step moves the camera and the overlay's position, and is presented.
TEST_F(StartUpTest, AStandingPlayersFramesAreNotPresentedAndAStepIs) {
    for (int frame = 0; frame < 4; ++frame) {
        run_frame();
    }
    const auto& frames = platform::headless::frames();
    EXPECT_TRUE(frames[1].presented);  // the frame-rate counter shows its first measured rate
    EXPECT_FALSE(frames[2].presented);
    EXPECT_FALSE(frames[3].presented);

    platform::headless::set_key_down(KEY_D, true);
    run_frame();
    platform::headless::set_key_down(KEY_D, false);
    EXPECT_TRUE(frames.back().presented);
    run_frame();
    EXPECT_FALSE(frames.back().presented);
}

TEST_F(StartUpTest, CloseRequestEndsTheLoopWithoutWritingAFile) {
    run_frame();
    run_frame();
    const auto written = std::filesystem::last_write_time(testing::chunk_file({0, 0}));
    platform::headless::request_close();
    game_loop();
    EXPECT_EQ(platform::headless::frames().size(), 2u);
    unload_tilemap(tilemap_image);
    EXPECT_EQ(platform::headless::texture(tilemap_image.id), nullptr);
    EXPECT_EQ(std::filesystem::last_write_time(testing::chunk_file({0, 0})), written);
    EXPECT_EQ(testing::file_names(chunks_path(world)), start_window_files());
}

#ifndef _WIN32
// Starts a second game, in a child process, in the same working directory: the real start-up
// through the headless backend, its standard error into `log`. When start-up returns, the child
// runs `then` and ends with status 0.
pid_t start_game_in_child(const std::string& log, const std::function<void()>& then) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) {
            _exit(100);
        }
        platform::headless::reset();
        if (const std::optional<int> failed = start_up()) {
            _exit(*failed);
        }
        then();
        _exit(0);
    }
    return child;
}

int exit_status_of(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* IN_USE_LINE = "World data/worlds/test_world is in use by another game\n";

TEST_F(StartUpTest, ASecondGameOnTheSameWorldSaysItIsInUseAndExitsBeforeWritingAnything) {
    run_frame();  // chunk (0, 0) is written
    const std::vector<std::string> before = snapshot("data");
    const std::string log = (dir_.path() / "second.log").string();

    EXPECT_EQ(exit_status_of(start_game_in_child(log, [] {})), EXIT_FAILURE);
    EXPECT_EQ(text_of(log), IN_USE_LINE);
    EXPECT_EQ(snapshot("data"), before);

    // This game plays on and still writes.
    set_tile(world, marker_tile, {12, 10});
    EXPECT_EQ(get_world_tile(world, {12, 10}), marker_tile);
    EXPECT_NE(snapshot("data"), before);
}

TEST_F(StartUpTest, AKilledGameLeavesNoLockBehind) {
    world.lock = WorldLock{};  // this process's game lets the world go
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string log = (dir_.path() / "game.log").string();
    const pid_t holder = start_game_in_child((dir_.path() / "holder.log").string(), [&] {
        const char byte = 1;
        if (write(ready[1], &byte, 1) == 1) {
            pause();  // holds the world until killed
        }
    });
    close(ready[1]);
    char byte = 0;
    const ssize_t got = read(ready[0], &byte, 1);
    close(ready[0]);
    ASSERT_EQ(got, 1) << "the first game did not start: " << text_of(dir_.path() / "holder.log");

    EXPECT_EQ(exit_status_of(start_game_in_child(log, [] {})), EXIT_FAILURE);
    EXPECT_EQ(text_of(log), IN_USE_LINE);

    kill(holder, SIGKILL);
    EXPECT_EQ(exit_status_of(holder), 200 + SIGKILL);
    EXPECT_EQ(exit_status_of(start_game_in_child(log, [] {})), 0);
    EXPECT_EQ(text_of(log), "");
}

#else
TEST_F(StartUpTest, ASecondGameOnTheSameWorldSaysItIsInUseAndExitsBeforeWritingAnything) {
    GTEST_SKIP() << "a second game in a forked child: Windows has no fork (a lock held twice "
                    "and a dead holder are the file-system layer's own cases)";
}

TEST_F(StartUpTest, AKilledGameLeavesNoLockBehind) {
    GTEST_SKIP() << "a second game in a forked child: Windows has no fork (a lock held twice "
                    "and a dead holder are the file-system layer's own cases)";
}

#endif

TEST_F(StartUpTest, TheGameLocksItsWorldDirectory) {
    // A lock taken on the world directory through another descriptor is refused while the
    // game's is held.
    WorldLock other;
    std::string error;
    EXPECT_EQ(lock_directory(world.data_path, other, error), LockResult::IN_USE);
    EXPECT_FALSE(other.held());
    EXPECT_EQ(world.lock.kind(), LockKind::FLOCK);
    world.lock = WorldLock{};
    EXPECT_EQ(lock_directory(world.data_path, other, error), LockResult::LOCKED);
    EXPECT_TRUE(other.held());

    // A missing world directory is left to save_world to report.
    World missing{.name = "missing", .data_path = "data/worlds/missing", .seed = 1};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(lock_world(missing), LockResult::NOT_LOCKED);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(missing.lock.held());
}

// A tree collected while its chunk's file cannot be written is written at exit once the disk
// is back; a change still unwritten then is named and fails the game.
TEST_F(StartUpTest, AtExitAFailedTreeWriteIsRetriedAndOneStillFailingIsNamed) {
    run_frame();  // chunk (0, 0) is written
    const std::string file = "data/worlds/test_world/chunks/0_0.chunk";
    for (const bool disk_back : {true, false}) {
        SCOPED_TRACE(disk_back ? "disk back by the exit" : "disk still full");
        testing::RecordingFileSystem full;
        full.faults.push_back({"write", testing::path_contains(".chunk.tmp-"), ENOSPC});
        ::testing::internal::CaptureStderr();
        {
            const FileSystemOverride active(full);
            set_tile(world, nothing_tile, {12, 10});
        }
        testing::RecordingFileSystem at_exit;
        if (!disk_back) {
            at_exit.faults = full.faults;
        }
        const FileSystemOverride active(at_exit);
        EXPECT_EQ(shut_down(), disk_back);
        const std::string messages = ::testing::internal::GetCapturedStderr();
        const std::string lost =
            "Could not save chunk file " + file + " before exit: its changes are lost\n";
        EXPECT_EQ(messages.ends_with(lost), !disk_back) << messages;
        EXPECT_EQ(decode_chunk(testing::read_bytes(file))->tiles[12][10] == nothing_tile,
                  disk_back);
        if (disk_back) {
            set_tile(world, marker_tile, {12, 10});  // the next round changes the tile again
        }
    }
}

// The browser's "Play again": a game ended by the close request and reset starts again in the
// same process, on its world with the tree it collected, at the start tile, and plays.
TEST_F(StartUpTest, AGameEndedAndResetStartsAgainOnItsWorldWithWhatItChanged) {
    const Vec2i start = find_start(world.seed).grid;
    const Vec2i tree{start.x, start.y - 1};
    put(tree, tree_tile);
    ::testing::internal::CaptureStdout();
    tap({KEY_UP});  // collects the tree: its chunk file is written at once
    ::testing::internal::GetCapturedStdout();
    const Tile collected = get_world_tile(world, tree);
    ASSERT_NE(collected, tree_tile);
    tap({KEY_F1});
    ASSERT_TRUE(app::view.help_shown);
    platform::headless::request_close();
    game_loop();
    ASSERT_TRUE(shut_down());
    reset_game();

    WorldLock other;
    std::string error;
    ASSERT_EQ(lock_directory("data/worlds/test_world", other, error), LockResult::LOCKED)
        << "reset_game kept the world locked: " << error;
    other = WorldLock{};
    EXPECT_TRUE(world.chunks.empty());
    EXPECT_EQ(tilemap_image.id, 0u);

    platform::headless::reset();  // the window closed between the games, as the page's does
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(start_up(), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "not a new world";
    EXPECT_TRUE(platform::headless::window().open);
    EXPECT_NE(tilemap_image.id, 0u);
    EXPECT_EQ(lock_directory("data/worlds/test_world", other, error), LockResult::IN_USE);
    EXPECT_EQ(get_world_tile(world, tree), collected);
    EXPECT_EQ(testing::player_grid(), start);
    EXPECT_FALSE(app::view.help_shown);
    EXPECT_TRUE(app::messages.lines.empty()) << "a second start is no first start";

    frame();
    EXPECT_FALSE(WindowShouldClose());
    const Vec2i right{start.x + 1, start.y};
    put(right, grass_tile);
    tap({KEY_D});
    EXPECT_EQ(testing::player_grid(), right);
    EXPECT_EQ(platform::headless::frames().size(), 2u);
}

class MissingAtlasTest : public GameFixture {
protected:
    MissingAtlasTest() { with_atlas_ = false; }
};

TEST_F(MissingAtlasTest, FramesRunWithTheOverlayButDrawNoTiles) {
    EXPECT_EQ(tilemap_image.id, 0u);
    run_frame();
    run_frame();
    for (const platform::headless::Frame& frame : platform::headless::frames()) {
        EXPECT_TRUE(frame.textures.empty());
        EXPECT_EQ(frame.texts.size(), 3u);
    }
}

TEST(GameMain, RunsStartUpAndEndsWhenTheWindowShouldClose) {
    testing::TempDir dir;
    testing::ScopedCwd cwd(dir.path());
    platform::headless::reset();
    platform::headless::request_close();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(larch::main(), EXIT_SUCCESS);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(platform::headless::frames().empty());
    // Start-up's chunk window, and nothing written after it.
    EXPECT_EQ(testing::file_names("data/worlds/test_world/chunks"), start_window_files());
    world = World{};
    player = Player{};
    platform::headless::reset();
}

TEST(GameMain, WithoutADisplayReportsFailureAndWritesNothing) {
    testing::TempDir dir;
    testing::ScopedCwd cwd(dir.path());
    platform::headless::reset();
    platform::headless::fail_next_window();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(larch::main(), 1) << "the status main gives the process";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "InitDisplay: no display (headless)\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no data directory, no world";
    platform::headless::reset();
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

    const std::vector<platform::headless::TextDraw>& texts =
        platform::headless::frames().back().texts;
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

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, OverlayTest,
    ::testing::Values(
        OverlayCase{"StartInForest", {10, 10}, nothing_tile, 1 /* Forest */, KEY_ONE,
                    "POS: [10,10] : NOTHING | Chunk: [0,0] : Forest | MODE: INTERACT",
                    "Grid: (10,10) Chunk: (0,0) Local: (10,10)"},
        OverlayCase{"NegativeOnLakeWater", {-1, -33}, water_tile, 3 /* Lake */, KEY_TWO,
                    "POS: [-1,-33] : WATER | Chunk: [-1,-2] : Lake | MODE: ATTACK",
                    "Grid: (-1,-33) Chunk: (-1,-2) Local: (31,31)"},
        OverlayCase{"UnregisteredBiomeId", {32, 10}, grass_tile, 99, KEY_THREE,
                    "POS: [32,10] : FOLIAGE | Chunk: [1,0] :  | MODE: STEAL",
                    "Grid: (32,10) Chunk: (1,0) Local: (0,10)"},
        OverlayCase{"BadTileType", {10, 10},
                    Tile{{5, 0}, {1, 1, 1, 255}, static_cast<TileType>(7), false, NONE},
                    0 /* Grasslands */, KEY_ONE,
                    "POS: [10,10] : %!(BAD ENUM VALUE=7) | Chunk: [0,0] : Grasslands | MODE: INTERACT",
                    "Grid: (10,10) Chunk: (0,0) Local: (10,10)"}),
    [](const auto& test) { return test.param.name; });
// clang-format on

using OverlayFixture = GameFixture;

TEST_F(OverlayFixture, ChunkRecordPositionAndComputedChunkAreShownApart) {
    put({10, 10}, grass_tile);
    get_chunk(world, {0, 0}).position = {5, -6};
    run_frame();
    const std::vector<platform::headless::TextDraw>& texts =
        platform::headless::frames().back().texts;
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[1].text.starts_with("POS: [10,10] : FOLIAGE | Chunk: [5,-6] : "))
        << texts[1].text;
    EXPECT_EQ(texts[2].text, "Grid: (10,10) Chunk: (0,0) Local: (10,10)");
}

// A chunk file under the player's chunk that stores a position at or near the 64-bit limits is
// kept aside with one line, however long the game plays on: the window stays around the
// player's own chunk, and the overlay shows it.
TEST_F(OverlayFixture, StoredPositionsAtTheLimitsAreKeptAsideOnceAndPlayGoesOn) {
    constexpr int64_t two_54 = int64_t{1} << 54;
    constexpr int64_t two_58 = int64_t{1} << 58;
    const Vec2i stored_positions[] = {
        {INT64_MAX, INT64_MAX}, {INT64_MIN, INT64_MIN}, {-INT64_MAX, INT64_MAX},
        {two_54, -two_54},      {two_58, two_58},       {INT64_MIN, two_54 - 1},
    };
    for (const Vec2i stored : stored_positions) {
        SCOPED_TRACE(to_string(stored));
        world.chunks.clear();
        // The files go, not the directory, which Windows removes only once no handle is open.
        for (const auto& entry : std::filesystem::directory_iterator(chunks_path(world))) {
            std::filesystem::remove(entry.path());
        }
        // The store names files through its directory's descriptor: opened anew on the new one.
        ASSERT_EQ(lock_world(world), LockResult::LOCKED);
        testing::write_bytes(testing::chunk_file({0, 0}),
                             encode_chunk(testing::filled_chunk(stored, grass_tile, 0)));
        place_player({10, 10});
        player.move_timer = 0.0f;

        ::testing::internal::CaptureStderr();
        frame({KEY_D});  // a step: the window comes in around the player's chunk
        release({KEY_D});
        for (int standing = 0; standing < 10; ++standing) {
            frame();
        }
        const std::string messages = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        EXPECT_TRUE(std::filesystem::exists(testing::chunk_file({0, 0}).string() + ".misplaced"));
        EXPECT_EQ(testing::player_grid(), (Vec2i{11, 10}));
        for (int64_t dy = -2; dy <= 2; ++dy) {
            for (int64_t dx = -2; dx <= 2; ++dx) {
                EXPECT_TRUE(world.chunks.contains({dx, dy})) << dx << ", " << dy;
            }
        }
        const std::vector<platform::headless::TextDraw>& texts =
            platform::headless::frames().back().texts;
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_NE(texts[1].text.find("Chunk: [0,0]"), std::string::npos) << texts[1].text;
        EXPECT_EQ(texts[2].text, "Grid: (11,10) Chunk: (0,0) Local: (11,10)");
    }
}

TEST_F(OverlayFixture, StepAcrossABorderShowsTheNewChunkInTheSameFrame) {
    place_player({31, 10});
    put({32, 10}, grass_tile);
    tap({KEY_D});
    EXPECT_EQ(platform::headless::frames().back().texts.at(2).text,
              "Grid: (32,10) Chunk: (1,0) Local: (0,10)");
}

}  // namespace
}  // namespace larch

namespace larch {
namespace {

using FullscreenTest = GameFixture;

TEST_F(FullscreenTest, F11FillsTheScreenWithThePlayerCentredAndF11AgainRestores) {
    platform::headless::set_screen_size(1920, 1080);
    frame();
    tap({KEY_F11});
    EXPECT_TRUE(IsWindowFullscreen());
    frame();  // the new size came with the last poll; this update re-centres
    EXPECT_EQ(GetScreenWidth(), 1920);
    EXPECT_EQ(player.camera.offset, (Vector2{960.0f, 540.0f}));
    const auto player_draw = [] {
        const auto& draws = platform::headless::frames().back().textures;
        return *std::find_if(draws.begin(), draws.end(), is_player_draw);
    };
    platform::headless::TextureDraw drawn = player_draw();
    EXPECT_EQ(fields(drawn.dest), fields(Rectangle{928.0f, 508.0f, 64.0f, 64.0f}));
    EXPECT_EQ(platform::headless::frames().back().texts.front().x, 5)
        << "the overlay stays top left";

    tap({KEY_F11});
    frame();
    EXPECT_FALSE(IsWindowFullscreen());
    EXPECT_EQ(player.camera.offset, (Vector2{640.0f, 360.0f}));
    drawn = player_draw();
    EXPECT_EQ(fields(drawn.dest), fields(Rectangle{608.0f, 328.0f, 64.0f, 64.0f}));
}

TEST_F(FullscreenTest, TheFullscreenOptionStartsInFullScreen) {
    world.lock = WorldLock{};
    platform::headless::reset();
    platform::headless::set_screen_size(1920, 1080);
    ::testing::internal::CaptureStdout();
    GameOptions options;
    options.fullscreen = true;
    ASSERT_EQ(start_up(options), std::nullopt);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(IsWindowFullscreen());
    frame();
    frame();
    EXPECT_EQ(player.camera.offset, (Vector2{960.0f, 540.0f}));
}

using ScreenshotKeyTest = GameFixture;

TEST_F(ScreenshotKeyTest, F12SavesTheFrameWithoutItsLineAndShowsTheLineForTwoSeconds) {
    frame();
    ::testing::internal::CaptureStdout();
    tap({KEY_F12});
    const platform::headless::Frame shot = platform::headless::frames().back();
    EXPECT_EQ(shot.texts_before_read, 3) << "read after the overlay's three texts";
    frame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string prefix = "Saved screenshot data/screenshots/larch-";
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    const std::string path = out.substr(17, out.size() - 18);
    EXPECT_TRUE(out.ends_with(".png\n")) << out;
    EXPECT_EQ(path.size(), std::string("data/screenshots/larch-2026-01-05_07-08-09.png").size());

    const Texture2D decoded = LoadTexture(path.c_str());
    const platform::headless::LoadedTexture* loaded = platform::headless::texture(decoded.id);
    ASSERT_NE(loaded, nullptr) << path;
    EXPECT_EQ(loaded->width, 1280);
    EXPECT_EQ(loaded->height, 720);
    EXPECT_EQ(std::count(loaded->pixels.begin(), loaded->pixels.end(), BLACK), 1280 * 720);

    const auto shows_line = [&out] {
        const auto& texts = platform::headless::frames().back().texts;
        return std::any_of(
            texts.begin(), texts.end(), [&out](const platform::headless::TextDraw& t) {
                return t.text + "\n" == out && t.x == 10 && t.y == 690 && t.color == WHITE;
            });
    };
    EXPECT_TRUE(shows_line());
    EXPECT_EQ(platform::headless::frames().back().texts_before_read, -1) << "one F12, one read";
    platform::headless::set_frame_time(0.5f);
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_TRUE(shows_line()) << "after " << 0.5 * (i + 1) << " s";
    }
    frame();
    EXPECT_FALSE(shows_line()) << "gone after two seconds";
}

TEST_F(ScreenshotKeyTest, AFailedSaveIsOneLineAndPlayGoesOn) {
    lay_grass({10, 10}, 1);
    std::ofstream("data/screenshots") << "not a directory";
    ::testing::internal::CaptureStderr();
    tap({KEY_F12});
    frame();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Cannot save screenshot data/screenshots/larch-", 0), 0u) << err;
    EXPECT_TRUE(err.ends_with(".png: cannot create a file in data/screenshots: Not a directory\n"))
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    tap({KEY_D});
    EXPECT_EQ(testing::player_grid(), (Vec2i{11, 10}));
}

}  // namespace
}  // namespace larch
