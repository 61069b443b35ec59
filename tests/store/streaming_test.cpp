/*
 * Moves a player across chunk borders and checks which chunks stay in memory and what their files
 * then hold. Each step hands player_update_chunks a player at a tile position, after which the
 * loaded chunks must be the 5 by 5 window around that player's chunk. Chunks are 32 tiles wide, so
 * tiles 31 and 32 lie on either side of a border. A marker tile set with set_chunk_tile exists in
 * memory only, so finding it in a file proves that leaving the window saved the chunk. Tests of a
 * crossing therefore fill the window with a first step before they change anything.
 */
#include "store/streaming.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fs/file_system.hpp"
#include "game/player.hpp"
#include "store/world.hpp"
#include "support/temp_world.hpp"
#include "support/world_files.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;
using testing::file_names;
using testing::read_bytes;
using testing::TEST_SEED;
using testing::write_bytes;

using Positions = std::set<std::pair<int64_t, int64_t>>;

using testing::marker_tile;

// Takes tile coordinates and scales them by TILE_SIZE, as a player's position is not counted in
// tiles.
Player player_at_grid(int64_t x, int64_t y) {
    Player p{};
    p.position = {static_cast<float>(x * TILE_SIZE), static_cast<float>(y * TILE_SIZE)};
    return p;
}

// Takes chunk coordinates, not tiles. Both ends are included: (1, 0) gives x from -1 to 3 and y
// from -2 to 2, 25 positions.
Positions window_around(int64_t cx, int64_t cy) {
    Positions positions;
    for (int64_t y = cy - 2; y <= cy + 2; ++y) {
        for (int64_t x = cx - 2; x <= cx + 2; ++x) {
            positions.insert({x, y});
        }
    }
    return positions;
}

// Collects the keys of the map, not the position stored in each chunk, so it shows where the world
// has filed them.
Positions loaded(const World& world) {
    Positions positions;
    for (const auto& [position, chunk] : world.chunks) {
        positions.insert({position.x, position.y});
    }
    return positions;
}

class Streaming : public testing::TempWorldTest {
protected:
    void step_to(int64_t x, int64_t y) { player_update_chunks(player_at_grid(x, y), world_); }

    // Empties the disk but not the memory, so a file seen afterwards must have been written since.
    void remove_all_files() {
        for (const auto& entry : fs::directory_iterator(chunks_dir())) {
            fs::remove(entry.path());
        }
    }
};

TEST_F(Streaming, WindowAfterStepToOneZeroIsTheTwentyFiveAroundOrigin) {
    step_to(1, 0);
    EXPECT_EQ(loaded(world_), window_around(0, 0));
    for (const auto& [x, y] : window_around(0, 0)) {
        EXPECT_EQ(decode_chunk(read_bytes(file_of({x, y}))), generate_chunk({x, y}, TEST_SEED));
    }
    EXPECT_EQ(file_names(chunks_dir()).size(), 25u);
}

// Going from tile 31 to 32 moves the window from x -2..2 to -1..3: column -2 leaves and column 3
// comes in.
TEST_F(Streaming, BorderCrossingSavesAndDropsFarColumnAndLoadsNewOne) {
    step_to(31, 0);
    ASSERT_EQ(loaded(world_), window_around(0, 0));
    // Changed in memory only: the drop itself must write them.
    for (int64_t y = -2; y <= 2; ++y) {
        set_chunk_tile(world_.chunks.at(Vec2i{-2, y}), marker_tile, {0, 0});
    }

    step_to(32, 0);
    EXPECT_EQ(loaded(world_), window_around(1, 0));
    for (int64_t y = -2; y <= 2; ++y) {
        const std::optional<Chunk> dropped = decode_chunk(read_bytes(file_of({-2, y})));
        ASSERT_TRUE(dropped.has_value());
        EXPECT_EQ(dropped->tiles[0][0], marker_tile);
        EXPECT_EQ(decode_chunk(read_bytes(file_of({3, y}))), generate_chunk({3, y}, TEST_SEED));
    }
}

TEST_F(Streaming, DroppedChunkThatMatchesItsFileIsNotRewritten) {
    step_to(31, 0);
    auto inode = [&](Vec2i position) {
        FileStatus status;
        EXPECT_EQ(file_system().statat(CURRENT_DIRECTORY, file_of(position).string(), status), 0);
        return status.file_id;
    };
    // Both chunks are in column -2 and get dropped together; only the second is changed, so the
    // change alone accounts for a different outcome.
    const uint64_t unchanged = inode({-2, 0});
    const uint64_t changed = inode({-2, 1});
    set_chunk_tile(world_.chunks.at(Vec2i{-2, 1}), marker_tile, {0, 0});

    step_to(32, 0);
    // A rewrite renames a new file over the old one, so only a rewritten file has a new inode.
    EXPECT_EQ(inode({-2, 0}), unchanged);
    EXPECT_NE(inode({-2, 1}), changed);
    EXPECT_EQ(decode_chunk(read_bytes(file_of({-2, 1})))->tiles[0][0], marker_tile);
}

// Tile -1 belongs to chunk -1. Division that rounds toward zero would put it in chunk 0, and the
// window would not move.
TEST_F(Streaming, NegativeCrossingMovesWindowToMinusThreeToOne) {
    step_to(0, 0);
    ASSERT_EQ(loaded(world_), window_around(0, 0));
    step_to(-1, 0);
    EXPECT_EQ(loaded(world_), window_around(-1, 0));
    // The set orders pairs by x first, so its first and last elements carry the smallest and
    // largest x.
    EXPECT_EQ(loaded(world_).begin()->first, -3);
    EXPECT_EQ(loaded(world_).rbegin()->first, 1);
}

TEST_F(Streaming, FirstStepFillsWindowAndSavesAndDropsStrays) {
    get_chunk(world_, {0, 0});  // what the overlay asks for before any step
    // Here (10, 10) is a chunk, far outside the window, while the step below goes to tile (10,
    // 10), which is in chunk (0, 0). Chunk (0, 3) is just one row beyond the window.
    set_chunk_tile(get_chunk(world_, {10, 10}), marker_tile, {1, 1});
    set_chunk_tile(get_chunk(world_, {0, 3}), marker_tile, {2, 2});
    ASSERT_EQ(world_.chunks.size(), 3u);

    step_to(10, 10);
    EXPECT_EQ(loaded(world_), window_around(0, 0));
    EXPECT_EQ(decode_chunk(read_bytes(file_of({10, 10})))->tiles[1][1], marker_tile);
    EXPECT_EQ(decode_chunk(read_bytes(file_of({0, 3})))->tiles[2][2], marker_tile);
}

TEST_F(Streaming, StepInsideChunkTouchesNoFile) {
    step_to(10, 10);
    remove_all_files();
    step_to(11, 10);
    EXPECT_EQ(loaded(world_), window_around(0, 0));
    EXPECT_TRUE(file_names(chunks_dir()).empty());
}

TEST_F(Streaming, SetTileChangeSurvivesDropAndReload) {
    step_to(10, 10);
    set_tile(world_, marker_tile, {10, 11});
    // A second change in memory only, which the drop writes.
    set_chunk_tile(world_.chunks.at(Vec2i{0, 0}), marker_tile, {20, 20});

    // Tile 170 is in chunk 5, whose window covers x 3..7. It shares nothing with -2..2, so chunk
    // (0, 0) is dropped and the step back has to read it from its file.
    step_to(10 + 5 * 32, 10);
    ASSERT_EQ(loaded(world_), window_around(5, 0));
    const std::optional<Chunk> stored = decode_chunk(read_bytes(file_of({0, 0})));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->tiles[10][11], marker_tile);
    EXPECT_EQ(stored->tiles[20][20], marker_tile);

    step_to(10, 10);
    EXPECT_EQ(get_world_tile(world_, {10, 11}), marker_tile);
    EXPECT_EQ(get_world_tile(world_, {20, 20}), marker_tile);
}

// Chunk positions in the order the lines of the text name their files ("/X_Y.chunk").
// The chunk files the lines name, in order: each line's first "chunks/X_Y.chunk" (the store
// joins names with "/" on every system, whatever separators the world's own path has).
std::vector<Vec2i> named_chunks(const std::string& text) {
    std::vector<Vec2i> positions;
    const std::string prefix = "chunks/";
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
        at += prefix.size();
        const size_t end = text.find(".chunk", at);
        // The 6 is the length of ".chunk", so the piece parsed is a whole file name such as
        // "-1_2.chunk". A name that does not parse is skipped.
        if (const auto position = parse_chunk_file_name(text.substr(at, end + 6 - at))) {
            positions.push_back(*position);
        }
        // Skips the rest of the line, since a message also names the file the original was kept
        // as. Without a further newline this is npos, and the next search ends the loop.
        at = text.find('\n', at);
    }
    return positions;
}

TEST_F(Streaming, NewChunksOfTheWindowComeInRowByRowFromTheSmallestY) {
    // An empty file is kept aside with one line naming it as its chunk comes in, so the lines
    // show the order of the loads.
    for (const auto& [x, y] : window_around(0, 0)) {
        write_bytes(file_of({x, y}), std::vector<uint8_t>{});
    }
    ::testing::internal::CaptureStderr();
    step_to(1, 0);
    const std::string messages = ::testing::internal::GetCapturedStderr();

    std::vector<Vec2i> expected{{0, 0}};  // the player's own chunk, looked up first
    for (int64_t y = -2; y <= 2; ++y) {
        for (int64_t x = -2; x <= 2; ++x) {
            if (x != 0 || y != 0) {
                expected.push_back({x, y});
            }
        }
    }
    EXPECT_EQ(named_chunks(messages), expected) << messages;
}

TEST_F(Streaming, AMisplacedFileNeitherMovesTheWindowNorIsWrittenUnderItsStoredPosition) {
    // The player's chunk comes from a file that says it is chunk (5, 5).
    const Chunk foreign = testing::random_chunk({5, 5}, 21);
    // The file name says (0, 0) and the content says (5, 5); the name has to decide where the
    // chunk is filed.
    write_bytes(file_of({0, 0}), encode_chunk(foreign));
    ::testing::internal::CaptureStderr();
    step_to(1, 0);
    static_cast<void>(::testing::internal::GetCapturedStderr());

    EXPECT_EQ(loaded(world_), window_around(0, 0));
    EXPECT_EQ(decode_chunk(read_bytes(file_of({0, 0}).string() + ".misplaced")), foreign);
    EXPECT_FALSE(fs::exists(file_of({5, 5})));
}

TEST_F(Streaming, UnloadChunkOfUnloadedPositionWritesNothing) {
    get_chunk(world_, {0, 0});
    remove_all_files();
    unload_chunk({4, 4}, world_);
    EXPECT_EQ(loaded(world_), (Positions{{0, 0}}));
    EXPECT_TRUE(file_names(chunks_dir()).empty());

    // The chunk is unchanged, but its file is gone, so unloading it must write the file again.
    unload_chunk({0, 0}, world_);
    EXPECT_TRUE(world_.chunks.empty());
    EXPECT_EQ(file_names(chunks_dir()), std::vector<std::string>{"0_0.chunk"});
}

TEST_F(Streaming, FailingWritesAreReportedAndStreamingGoesOn) {
    // fs::remove deletes a directory only when it is empty, which holds here because nothing has
    // been loaded yet. The regular file put in its place makes each write below it fail.
    fs::remove(chunks_dir());
    write_bytes(chunks_dir(), std::vector<uint8_t>{'c'});

    ::testing::internal::CaptureStderr();
    step_to(31, 0);
    const std::string first = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded(world_), window_around(0, 0));
    // One line for each of the 25 chunks generated to fill the window.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 25) << first;

    ::testing::internal::CaptureStderr();
    step_to(32, 0);
    const std::string crossing = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded(world_), window_around(1, 0));
    // 5 drops and 5 generations, each write one line with its file and the reason.
    EXPECT_EQ(std::count(crossing.begin(), crossing.end(), '\n'), 10) << crossing;
    EXPECT_NE(crossing.find(file_of({-2, 0}).string()), std::string::npos) << crossing;
    EXPECT_NE(crossing.find(file_of({3, 0}).string()), std::string::npos) << crossing;
    EXPECT_NE(crossing.find("Not a directory"), std::string::npos) << crossing;
}

}  // namespace
}  // namespace larch
