#include "store/world.hpp"

#ifndef _WIN32
#include <grp.h>
#endif
#include <gtest/gtest.h>
#ifndef _WIN32
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#endif
#include <time.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#ifndef _WIN32
#include <fcntl.h>
#endif
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fs/recording_file_system.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_world.hpp"
#include "support/world_files.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"

#ifdef _WIN32
#include "support/live_process.hpp"
#endif

namespace larch {
namespace {

namespace fs = std::filesystem;
using testing::file_names;
using testing::read_bytes;
using testing::TEST_SEED;
using testing::write_bytes;

using testing::filled_chunk;
using testing::marker_tile;
using testing::random_chunk;

std::vector<uint8_t> bytes_at(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + size)};
}

#ifndef _WIN32
mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}
#endif

std::string line(const std::string& text) {
    return text + "\n";
}

// How the C library describes `error`: `text` with glibc; Windows's C library has texts of its
// own for the errors outside its original set.
std::string reason_of(int error, const char* text) {
#ifdef _WIN32
    static_cast<void>(text);
    return std::strerror(error);
#else
    static_cast<void>(error);
    return text;
#endif
}

class ChunkFiles : public testing::TempWorldTest {};

TEST_F(ChunkFiles, FileIsNamedAfterThePositionInDecimal) {
    const struct {
        Vec2i position;
        const char* name;
    } cases[] = {{{0, 0}, "0_0.chunk"}, {{-1, 2}, "-1_2.chunk"}, {{12, -20}, "12_-20.chunk"}};
    for (const auto& c : cases) {
#ifdef _WIN32
        // The store joins the file's name on with '/'; the world's own path has backslashes.
        EXPECT_EQ(fs::path(chunk_file_path(world_, c.position)), chunks_dir() / c.name);
#else
        EXPECT_EQ(chunk_file_path(world_, c.position), (chunks_dir() / c.name).string());
#endif
        save_chunk(filled_chunk(c.position, grass_tile, 0), world_);
        EXPECT_TRUE(fs::is_regular_file(chunks_dir() / c.name)) << c.name;
    }
    EXPECT_EQ(file_names(chunks_dir()).size(), 3u);
}

TEST_F(ChunkFiles, HeaderAndBiomeIdAreLittleEndian) {
    save_chunk(filled_chunk({-1, 2}, grass_tile, 3), world_);
    const std::vector<uint8_t> bytes = read_bytes(chunks_dir() / "-1_2.chunk");
    ASSERT_EQ(bytes.size(), 23572u);
    EXPECT_EQ(bytes_at(bytes, 0, 8), std::vector<uint8_t>(8, 0xFF));
    EXPECT_EQ(bytes_at(bytes, 8, 8), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes_at(bytes, 23568, 4), (std::vector<uint8_t>{3, 0, 0, 0}));
}

TEST_F(ChunkFiles, SolidTreeRecordBytes) {
    Chunk chunk = filled_chunk({0, 0}, nothing_tile, 0);
    set_chunk_tile(chunk, Tile{{2, 1}, {10, 20, 30, 255}, SOLID, true, TREE}, {0, 1});
    save_chunk(chunk, world_);
    const std::vector<uint8_t> bytes = read_bytes(file_of({0, 0}));
    ASSERT_EQ(bytes.size(), 23572u);
    const std::vector<uint8_t> expected = {2, 0, 0, 0, 0,    0,    0,    0,    1, 0, 0, 0,
                                           0, 0, 0, 0, 0x0A, 0x14, 0x1E, 0xFF, 1, 1, 1};
    EXPECT_EQ(bytes_at(bytes, 39, 23), expected);
}

TEST_F(ChunkFiles, SaveThenLoadIsEqualInEveryFieldAndExactlyFullLength) {
#ifndef _WIN32
    const mode_t mask = current_umask();
#endif
    const Chunk cases[] = {
        filled_chunk({0, 0}, nothing_tile, 0),
        filled_chunk({INT64_MIN, INT64_MAX},
                     Tile{{INT64_MIN, -1},
                          {255, 255, 255, 255},
                          static_cast<TileType>(255),
                          true,
                          static_cast<InteractionKind>(255)},
                     INT32_MIN),
        random_chunk({-5, 9}, 1),
        random_chunk({3, -4}, 2),
        generate_chunk({-1, 2}, TEST_SEED),
    };
    for (const Chunk& chunk : cases) {
        SCOPED_TRACE(to_string(chunk.position));
        EXPECT_EQ(decode_chunk(encode_chunk(chunk)), chunk);
        save_chunk(chunk, world_);
        EXPECT_EQ(fs::file_size(file_of(chunk.position)), 23572u);
#ifndef _WIN32
        struct stat status;
        ASSERT_EQ(stat(file_of(chunk.position).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0644 & ~mask);  // Windows has no mode bits
#endif
        // Fields outside their values are played as generation has them (BadFieldsAre...).
        Chunk played = chunk;
        const Chunk generated = generate_chunk(chunk.position, TEST_SEED);
        for (size_t x = 0; x < 32; ++x) {
            for (size_t y = 0; y < 32; ++y) {
                const Tile& tile = chunk.tiles[x][y];
                if (tile.type > MAX_TILE_TYPE || tile.interaction > MAX_INTERACTION) {
                    played.tiles[x][y] = generated.tiles[x][y];
                }
            }
        }
        if (!is_valid_biome_id(chunk.biome_id)) {
            played.biome_id = generated.biome_id;
        }
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_chunk(chunk.position, world_), played);
        ::testing::internal::GetCapturedStderr();
    }
}

TEST_F(ChunkFiles, BadFieldsArePlayedAsGeneratedAndEveryValidTileIsKept) {
    const Vec2i position{4, 4};
    const Chunk generated = generate_chunk(position, TEST_SEED);
    const std::string path = file_of(position).string();
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, uint8_t> > bytes;  // offset, value
        std::vector<std::pair<size_t, size_t> > bad;     // tiles played as generated
        bool bad_biome;
        std::string field;
    };
    const auto at = [](size_t x, size_t y, size_t field) {
        return tile_record_offset(x, y) + field;
    };
    const std::vector<Case> cases{
        {"type",
         {{at(3, 4, TILE_TYPE_OFFSET), 9}},
         {{3, 4}},
         false,
         "tile (3, 4): type 9 is not a tile type (0 to 3)"},
        {"two tiles",
         {{at(0, 31, TILE_INTERACTABLE_OFFSET), 2}, {at(31, 0, TILE_INTERACTION_OFFSET), 200}},
         {{0, 31}, {31, 0}},
         false,
         "tile (0, 31): interactable byte 2 is neither 0 nor 1"},
        {"biome", {{23568, 9}}, {}, true, "biome_id 9 is no biome's id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(chunks_dir());
        fs::create_directories(chunks_dir());
        // Every tile is the player's own, so a tile kept from the file shows.
        Chunk stored = random_chunk(position, 21);
        ChunkBytes bytes = encode_chunk(stored);
        for (const auto& [offset, value] : c.bytes) {
            bytes[offset] = value;
        }
        write_bytes(path, bytes);
        Chunk played = stored;
        for (const auto& [x, y] : c.bad) {
            played.tiles[x][y] = generated.tiles[x][y];
        }
        if (c.bad_biome) {
            played.biome_id = generated.biome_id;
        }
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_chunk(position, world_), played);
        EXPECT_EQ(
            ::testing::internal::GetCapturedStderr(),
            line("Chunk file " + path + " holds a bad field (" + c.field +
                 "): its bad tiles are generated anew, the original kept as " + path + ".damaged"));
        // The file now holds what is played; the original is kept byte for byte.
        const ChunkBytes played_bytes = encode_chunk(played);
        EXPECT_EQ(read_bytes(path), std::vector<uint8_t>(played_bytes.begin(), played_bytes.end()));
        EXPECT_EQ(read_bytes(path + ".damaged"), std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_EQ(file_names(chunks_dir()),
                  (std::vector<std::string>{"4_4.chunk", "4_4.chunk.damaged"}));
    }
}

// A copied or restored file under another chunk's name: played as it is, its saves would
// replace the file of the chunk it stores. It is kept aside, like a damaged one, and its own
// chunk generated; the other chunk's file, with the trees collected in it, stays as it was.
TEST_F(ChunkFiles, MisplacedFileIsKeptAsideAndNeverWrittenOverTheChunkItNames) {
    // Chunk (1, 0) with every tree collected, as the player left it.
    Chunk collected = generate_chunk({1, 0}, TEST_SEED);
    int trees = 0;
    for (auto& column : collected.tiles) {
        for (Tile& tile : column) {
            if (tile.interactable && tile.interaction == TREE) {
                tile = nothing_tile;
                ++trees;
            }
        }
    }
    ASSERT_GT(trees, 0);
    write_bytes(file_of({1, 0}), encode_chunk(collected));
    const std::vector<uint8_t> collected_bytes = read_bytes(file_of({1, 0}));

    const Vec2i named{-1, 0};
    const std::string path = file_of(named).string();
    const struct {
        const char* name;
        Chunk stored;
        const char* aside;  // kept as
    } cases[] = {
        {"an old copy of (1, 0), trees and all", generate_chunk({1, 0}, TEST_SEED), ".misplaced"},
        {"a position at the limits", random_chunk({INT64_MAX, INT64_MAX}, 3), ".misplaced.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world_.chunks.clear();
        write_bytes(path, encode_chunk(c.stored));
        const std::vector<uint8_t> misplaced = read_bytes(path);

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(get_chunk(world_, named), generate_chunk(named, TEST_SEED));
        // A tree collected in (-1, 0), then the chunk saved and dropped: all into its own file.
        set_tile(world_, marker_tile, {-32 + 3, 4});
        ASSERT_TRUE(save_world(world_));
        EXPECT_TRUE(save_and_drop_chunk(world_, named));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  line("Chunk file " + path + " holds position " + to_string(c.stored.position) +
                       ", not Vec2i{x = -1, y = 0}, kept as " + path + c.aside));

        EXPECT_EQ(read_bytes(path + c.aside), misplaced);
        EXPECT_EQ(read_bytes(file_of({1, 0})), collected_bytes);
        Chunk expected = generate_chunk(named, TEST_SEED);
        expected.tiles[3][4] = marker_tile;
        EXPECT_EQ(decode_chunk(read_bytes(path)), expected);
    }
    EXPECT_EQ(file_names(chunks_dir()),
              (std::vector<std::string>{"-1_0.chunk", "-1_0.chunk.misplaced",
                                        "-1_0.chunk.misplaced.1", "1_0.chunk"}));
    EXPECT_EQ(get_chunk(world_, {1, 0}), collected);
}

TEST_F(ChunkFiles, LongerFileLoadsAndIsCutBackOnNextSave) {
    const Chunk chunk = random_chunk({2, 2}, 5);
    std::vector<uint8_t> longer;
    const std::array<uint8_t, CHUNK_FILE_SIZE> bytes = encode_chunk(chunk);
    longer.assign(bytes.begin(), bytes.end());
    longer.resize(CHUNK_FILE_SIZE + 1000, 0x5A);
    write_bytes(file_of({2, 2}), longer);

    ::testing::internal::CaptureStderr();
    const Chunk loaded = load_chunk({2, 2}, world_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              line("Chunk file " + file_of({2, 2}).string() +
                   " is 24572 bytes long: its chunk is the first 23572, the original kept as " +
                   file_of({2, 2}).string() + ".damaged"));
    EXPECT_EQ(loaded, chunk);
    // Cut at once, the whole original kept aside.
    EXPECT_EQ(read_bytes(file_of({2, 2})), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(read_bytes(file_of({2, 2}).string() + ".damaged"), longer);
    save_chunk(loaded, world_);
    EXPECT_EQ(read_bytes(file_of({2, 2})), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST_F(ChunkFiles, ShortFileIsKeptAsideAndChunkRegenerated) {
    const Vec2i position{-3, 1};
    const Chunk generated = generate_chunk(position, TEST_SEED);
    const std::array<uint8_t, CHUNK_FILE_SIZE> full = encode_chunk(random_chunk(position, 6));
    const fs::path path = file_of(position);
    const size_t sizes[] = {0, 1, 16, CHUNK_FILE_SIZE - 1};
    for (size_t n = 0; n < std::size(sizes); ++n) {
        SCOPED_TRACE(sizes[n]);
        const std::vector<uint8_t> damaged(full.begin(),
                                           full.begin() + static_cast<std::ptrdiff_t>(sizes[n]));
        write_bytes(path, damaged);
        std::string aside = path.string() + ".damaged";
        if (n > 0) {
            aside += '.';
            aside += std::to_string(n);
        }

        ::testing::internal::CaptureStderr();
        const Chunk loaded = load_chunk(position, world_);
        const std::string message = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(loaded, generated);
        EXPECT_EQ(decode_chunk(read_bytes(path)), generated);
        // Kept under a fresh name; the earlier damaged files stay as they were.
        EXPECT_EQ(read_bytes(aside), damaged);
        EXPECT_EQ(file_names(chunks_dir()).size(), n + 2);
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_NE(message.find(aside), std::string::npos) << message;
    }
    EXPECT_EQ(fs::file_size(path.string() + ".damaged"), 0u);
}

TEST_F(ChunkFiles, MissingFileIsGeneratedAndWrittenSilently) {
    const Vec2i position{8, -8};
    const Chunk generated = generate_chunk(position, TEST_SEED);
    for (int round = 0; round < 2; ++round) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const Chunk loaded = load_chunk(position, world_);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(loaded, generated);
        EXPECT_EQ(load_chunk(position, world_), generated);  // now read from its file
        fs::remove(file_of(position));
    }
}

TEST_F(ChunkFiles, GridPositionsMapToChunkAndLocalPosition) {
    const struct {
        Vec2i grid;
        Vec2i chunk;
        Vec2i local;
    } cases[] = {
        {{0, 0}, {0, 0}, {0, 0}},    {{31, 32}, {0, 1}, {31, 0}},  {{-1, -1}, {-1, -1}, {31, 31}},
        {{-32, 5}, {-1, 0}, {0, 5}}, {{-33, 5}, {-2, 0}, {31, 5}}, {{-32, -32}, {-1, -1}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_string(c.grid));
        const Tile& tile = get_world_tile(world_, c.grid);
        Chunk& chunk = get_chunk(world_, c.chunk);
        EXPECT_EQ(&tile, &get_chunk_tile(chunk, c.local));
        EXPECT_EQ(&get_chunk_from_world_pos(world_, vec2i_to_vec2(c.grid)), &chunk);
        // The tile written by grid position is the chunk's tiles[local x][local y].
        set_tile(world_, marker_tile, c.grid);
        EXPECT_EQ(chunk.tiles[static_cast<size_t>(c.local.x)][static_cast<size_t>(c.local.y)],
                  marker_tile);
        EXPECT_EQ(decode_chunk(read_bytes(file_of(c.chunk))), chunk);
    }
    EXPECT_EQ(world_.chunks.size(), 5u);
}

TEST_F(ChunkFiles, SecondRequestIsServedFromMemory) {
    Chunk& first = get_chunk(world_, {1, 1});
    const Chunk before = first;
    ASSERT_EQ(decode_chunk(read_bytes(file_of({1, 1}))), before);

    write_bytes(file_of({1, 1}), encode_chunk(random_chunk({1, 1}, 8)));
    EXPECT_EQ(&get_chunk(world_, {1, 1}), &first);
    EXPECT_EQ(first, before);

    fs::remove(file_of({1, 1}));
    EXPECT_EQ(&get_chunk(world_, {1, 1}), &first);
    EXPECT_EQ(first, before);
    EXPECT_FALSE(fs::exists(file_of({1, 1})));
}

TEST_F(ChunkFiles, FindChunkNeverLoads) {
    write_bytes(file_of({2, 2}), encode_chunk(random_chunk({2, 2}, 3)));
    testing::RecordingFileSystem recorder;
    {
        const FileSystemOverride active(recorder);
        EXPECT_EQ(find_chunk(world_, {2, 2}), nullptr);  // its file exists, and stays unread
        EXPECT_EQ(find_chunk(world_, {3, 2}), nullptr);  // no file: nothing is generated
    }
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(world_.chunks.empty());
    EXPECT_FALSE(fs::exists(file_of({3, 2})));

    const Chunk& loaded = get_chunk(world_, {2, 2});
    EXPECT_EQ(find_chunk(world_, {2, 2}), &loaded);
}

TEST_F(ChunkFiles, SetChunkTileWritesNoFile) {
    Chunk chunk = filled_chunk({0, 0}, grass_tile, 0);
    set_chunk_tile(chunk, marker_tile, {31, 0});
    EXPECT_EQ(get_chunk_tile(chunk, {31, 0}), marker_tile);
    EXPECT_EQ(chunk.tiles[31][0], marker_tile);
    EXPECT_TRUE(file_names(chunks_dir()).empty());
}

TEST(ChunkTiles, LocalPositionOutsideZeroToThirtyOneAssertsInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "bounds are asserted in debug builds only";
#else
    Chunk chunk = filled_chunk({0, 0}, grass_tile, 0);
    for (const Vec2i local : {Vec2i{32, 0}, Vec2i{0, 32}, Vec2i{-1, 0}, Vec2i{0, -1}}) {
        SCOPED_TRACE(to_string(local));
        EXPECT_DEATH(set_chunk_tile(chunk, marker_tile, local), "");
        EXPECT_DEATH(get_chunk_tile(chunk, local), "");
    }
#endif
}

TEST_F(ChunkFiles, SetTileOnUnloadedChunkLoadsItThenSavesTheChange) {
    // From its file: the file's other tiles survive.
    const Chunk stored = random_chunk({2, 3}, 9);
    write_bytes(file_of({2, 3}), encode_chunk(stored));
    set_tile(world_, marker_tile, {2 * 32 + 4, 3 * 32 + 5});
    Chunk expected = stored;
    expected.tiles[4][5] = marker_tile;
    EXPECT_EQ(world_.chunks.at(Vec2i{2, 3}), expected);
    EXPECT_EQ(decode_chunk(read_bytes(file_of({2, 3}))), expected);

    // Without a file: generated, then saved with the change.
    set_tile(world_, marker_tile, {-1, -1});
    expected = generate_chunk({-1, -1}, TEST_SEED);
    expected.tiles[31][31] = marker_tile;
    EXPECT_EQ(world_.chunks.at(Vec2i{-1, -1}), expected);
    EXPECT_EQ(decode_chunk(read_bytes(file_of({-1, -1}))), expected);
}

class CreateWorld : public ::testing::Test {
protected:
    testing::TempDir temp_;
    testing::ScopedCwd cwd_{temp_.path()};
};

TEST_F(CreateWorld, PrintsNothingWhenTheDirectoryExists) {
    fs::create_directories("data/worlds/test_world/chunks");
    ::testing::internal::CaptureStdout();
    const World created = create_world("test_world", 42);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(created.data_path, "data/worlds/test_world");
    EXPECT_TRUE(created.chunks.empty());
    EXPECT_EQ(created.seed, 42);
}

TEST_F(CreateWorld, MakesMissingDirectoriesAfterSayingSo) {
    fs::create_directories("data/worlds");
#ifndef _WIN32
    const mode_t mask = current_umask();
#endif
    ::testing::internal::CaptureStdout();
    const World created = create_world("test_world", TEST_SEED);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Data dir: data/worlds/test_world does not exist\n");
    for (const char* dir : {"data/worlds/test_world", "data/worlds/test_world/chunks"}) {
#ifdef _WIN32
        EXPECT_TRUE(fs::is_directory(dir)) << dir;  // Windows has no mode bits
#else
        struct stat status;
        ASSERT_EQ(stat(dir, &status), 0) << dir;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << dir;
        EXPECT_EQ(status.st_mode & 0777, 0775 & ~mask) << dir;
#endif
    }
    // The chunks directory alone missing is made without a line.
    fs::remove("data/worlds/test_world/chunks");
    ::testing::internal::CaptureStdout();
    create_world("test_world", TEST_SEED);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::is_directory("data/worlds/test_world/chunks"));
}

TEST_F(CreateWorld, AChunksDirectoryThatCannotBeOpenedLocksNothing) {
    fs::create_directories("data/worlds/test_world");
    write_bytes("data/worlds/test_world/chunks", std::vector<uint8_t>{'c'});
    World created = create_world("test_world", TEST_SEED);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(lock_world(created), LockResult::NOT_LOCKED);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              line("Could not open the chunks directory of world data/worlds/test_world: Not a "
                   "directory"));
    EXPECT_FALSE(created.lock.held());
    EXPECT_FALSE(created.chunks_dir.valid());
}

TEST_F(CreateWorld, DataPathThatIsARegularFileStopsStartUpInSaveWorld) {
    fs::create_directories("data/worlds");
    write_bytes("data/worlds/test_world", std::vector<uint8_t>{'x'});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    World created = create_world("test_world", TEST_SEED);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Data dir: data/worlds/test_world does not exist\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the creations fail silently
    EXPECT_EQ(read_bytes("data/worlds/test_world"), std::vector<uint8_t>{'x'});

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_world(created)) << "the game then ends with status 1";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "World has invalid data_path\n");
}

TEST_F(CreateWorld, SaveWorldWritesEveryLoadedChunk) {
    fs::create_directories("data/worlds");
    ::testing::internal::CaptureStdout();
    World created = create_world("test_world", TEST_SEED);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(save_world(created));  // an empty world: only the check
    EXPECT_TRUE(file_names("data/worlds/test_world/chunks").empty());

    get_chunk(created, {0, 0});
    get_chunk(created, {-1, 0});
    for (auto& [position, chunk] : created.chunks) {
        set_chunk_tile(chunk, marker_tile, {3, 3});
    }
    ASSERT_TRUE(save_world(created));
    for (const auto& [position, chunk] : created.chunks) {
        EXPECT_EQ(decode_chunk(read_bytes(chunk_file_path(created, position))), chunk);
    }
}

TEST_F(ChunkFiles, ChunksPathThatIsARegularFileFailsWritesAndGameGoesOn) {
    fs::remove(chunks_dir());
    write_bytes(chunks_dir(), std::vector<uint8_t>{'c'});

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(get_chunk(world_, {0, 0}), generate_chunk({0, 0}, TEST_SEED));
    set_tile(world_, marker_tile, {5, 6});
    EXPECT_EQ(get_world_tile(world_, {5, 6}), marker_tile);
    save_chunk(world_.chunks.at(Vec2i{0, 0}), world_);
    const std::string messages = ::testing::internal::GetCapturedStderr();

    // One line for each of the three writes, naming the file and the reason.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 3) << messages;
    EXPECT_NE(messages.find(file_of({0, 0}).string()), std::string::npos) << messages;
    EXPECT_NE(messages.find("Not a directory"), std::string::npos) << messages;
    EXPECT_EQ(read_bytes(chunks_dir()), std::vector<uint8_t>{'c'});
}

// A world opened as the game opens it, in the working directory of a temporary directory.
class OpenedWorld : public ::testing::Test {
protected:
    OpenedWorld() {
        fs::create_directories(WORLDS_DIRECTORY);
        ::testing::internal::CaptureStdout();
        world_ = create_world("test_world", TEST_SEED);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(lock_world(world_), LockResult::LOCKED);
    }

    testing::TempDir temp_;
    testing::ScopedCwd cwd_{temp_.path()};
    World world_;
};

// Renamed under a running store, the world keeps receiving its writes under its new name, and a
// new world of the old name (another game's) gets none of them; deleted, its writes fail, each
// with a line. Every call of the layer lands in the renamed world or fails.
TEST_F(OpenedWorld, RenamedWorldKeepsItsWritesAndADeletedOneFailsThemInNoOtherWorld) {
    const fs::path old_name = "data/worlds/test_world";
    const fs::path new_name = "data/worlds/test_world.old";
    get_chunk(world_, {0, 0});
#ifdef _WIN32
    // The locked world's handle lets nobody rename it while the game holds it: its writes stay
    // in it, under its name. Let go, it can be renamed: the refusal was the hold's.
    std::error_code refused;
    fs::rename(old_name, new_name, refused);
    EXPECT_TRUE(refused);
    ::testing::internal::CaptureStderr();
    set_tile(world_, marker_tile, {1, 2});
    EXPECT_TRUE(save_and_drop_chunk(world_, {0, 0}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    Chunk held = generate_chunk({0, 0}, TEST_SEED);
    held.tiles[1][2] = marker_tile;
    EXPECT_EQ(decode_chunk(read_bytes(old_name / "chunks" / "0_0.chunk")), held);
    EXPECT_FALSE(fs::exists(new_name));
    world_ = World{};
    fs::rename(old_name, new_name);
    EXPECT_EQ(decode_chunk(read_bytes(new_name / "chunks" / "0_0.chunk")), held);
#else
    fs::rename(old_name, new_name);
    // Another game's world under the old name, with a chunk file of its own.
    fs::create_directories(old_name / "chunks");
    WorldLock other_game;
    std::string error;
    ASSERT_EQ(lock_directory(old_name.string(), other_game, error), LockResult::LOCKED);
    const Chunk others = random_chunk({0, 0}, 30);
    write_bytes(old_name / "chunks" / "0_0.chunk", encode_chunk(others));

    testing::RecordingFileSystem recorder;
    {
        const FileSystemOverride layer(recorder);
        ::testing::internal::CaptureStderr();
        set_tile(world_, marker_tile, {1, 2});
        get_chunk(world_, {1, 0});
        EXPECT_TRUE(save_and_drop_chunk(world_, {1, 0}));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    Chunk changed = generate_chunk({0, 0}, TEST_SEED);
    changed.tiles[1][2] = marker_tile;
    EXPECT_EQ(decode_chunk(read_bytes(new_name / "chunks" / "0_0.chunk")), changed);
    EXPECT_EQ(decode_chunk(read_bytes(new_name / "chunks" / "1_0.chunk")),
              generate_chunk({1, 0}, TEST_SEED));
    EXPECT_EQ(decode_chunk(read_bytes(old_name / "chunks" / "0_0.chunk")), others);
    EXPECT_EQ(file_names(old_name / "chunks"), std::vector<std::string>{"0_0.chunk"});
    const std::string renamed = fs::canonical(new_name).string() + "/";
    ASSERT_FALSE(recorder.calls.empty());
    for (const testing::FileCall& c : recorder.calls) {
        EXPECT_TRUE(c.path.starts_with(renamed)) << c.call << " " << c.path;
    }

    fs::remove_all(new_name);
    const std::string file = "data/worlds/test_world/chunks/0_0.chunk";
    ::testing::internal::CaptureStderr();
    set_tile(world_, tree_tile, {1, 3});
    get_chunk(world_, {2, 0});
    const std::vector<std::string> unsaved = save_unsaved_chunks(world_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              line("Could not save chunk file " + file +
                   " (creating temporary file): No such file or directory") +
                  line("Could not save chunk file data/worlds/test_world/chunks/2_0.chunk "
                       "(creating temporary file): No such file or directory") +
                  line("Could not save chunk file " + file +
                       " (creating temporary file): No such file or directory"));
    EXPECT_EQ(unsaved, std::vector<std::string>{file});
    EXPECT_EQ(get_world_tile(world_, {1, 3}), tree_tile);  // played on in memory
    EXPECT_EQ(decode_chunk(read_bytes(old_name / "chunks" / "0_0.chunk")), others);
    EXPECT_EQ(file_names(old_name / "chunks"), std::vector<std::string>{"0_0.chunk"});
#endif
}

// Where flock is not available the lock file keeps a second game out, and each game says which
// lock it uses or who holds the world.
TEST_F(OpenedWorld, WithoutFlockTheGameSaysItUsesItsLockFileAndASecondGameIsKeptOut) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows always locks by LockFileEx on the lock file: there is no flock to do "
                    "without";
#else
    world_ = World{};  // this game lets the world go
    testing::RecordingFileSystem no_flock;
    no_flock.faults.push_back({"flock", [](const std::string&) { return true; }, ENOLCK});
    const FileSystemOverride layer(no_flock);
    World first = create_world("test_world", TEST_SEED);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(lock_world(first), LockResult::LOCKED);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              line("World data/worlds/test_world cannot be locked with flock (No locks "
                   "available): locked with its lock file data/worlds/test_world/game.lock "
                   "instead"));
    World second = create_world("test_world", TEST_SEED);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(lock_world(second), LockResult::IN_USE);
    char host[257] = {};
    ASSERT_EQ(gethostname(host, 256), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              line("World data/worlds/test_world is in use by another game (pid " +
                   std::to_string(getpid()) + " on host " + host +
                   ", by data/worlds/test_world/game.lock)"));
    EXPECT_FALSE(second.chunks_dir.valid());
    get_chunk(first, {0, 0});
    EXPECT_TRUE(fs::exists("data/worlds/test_world/chunks/0_0.chunk"));
#endif
}

// A tree collected while its chunk's file cannot be written stays collected in memory, and the
// write is made again: with the next change, when the chunk is dropped (which waits for it) and
// at exit, which names each file it still could not write.
TEST_F(OpenedWorld, AFailedTreeWriteIsRetriedOnTheNextChangeOnDropAndAtExit) {
    const std::string first = chunk_file_path(world_, {0, 0});
    const std::string second = chunk_file_path(world_, {1, 0});
    get_chunk(world_, {0, 0});
    get_chunk(world_, {1, 0});
    const std::string full =
        line("Could not save chunk file " + first + " (write): No space left on device");
    const auto collect = [&](Vec2i grid, bool disk_full) {
        testing::RecordingFileSystem layer;
        if (disk_full) {
            layer.faults.push_back({"write", testing::path_contains(".chunk.tmp-"), ENOSPC});
        }
        const FileSystemOverride active(layer);
        set_tile(world_, nothing_tile, grid);
    };
    const auto stored_tile = [](const std::string& path, Vec2i local) {
        return decode_chunk(read_bytes(path))
            ->tiles[static_cast<size_t>(local.x)][static_cast<size_t>(local.y)];
    };

    ::testing::internal::CaptureStderr();
    collect({3, 4}, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), full);
    EXPECT_NE(stored_tile(first, {3, 4}), nothing_tile);
    {
        // Dropping it while the disk is still full keeps it in memory.
        testing::RecordingFileSystem layer;
        layer.faults.push_back({"write", testing::path_contains(".chunk.tmp-"), ENOSPC});
        const FileSystemOverride active(layer);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(save_and_drop_chunk(world_, {0, 0}));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), full);
        EXPECT_NE(find_chunk(world_, {0, 0}), nullptr);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(save_unsaved_chunks(world_), std::vector<std::string>{first});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), full);
    }

    // The disk is back: the next change, in another chunk, writes the earlier one too.
    ::testing::internal::CaptureStderr();
    collect({32 + 5, 6}, false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(stored_tile(first, {3, 4}), nothing_tile);
    EXPECT_EQ(stored_tile(second, {5, 6}), nothing_tile);
    EXPECT_TRUE(world_.unsaved.empty());

    // Failed, then the disk is back by the exit.
    ::testing::internal::CaptureStderr();
    collect({7, 8}, true);
    static_cast<void>(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(save_unsaved_chunks(world_), std::vector<std::string>{});
    EXPECT_EQ(stored_tile(first, {7, 8}), nothing_tile);

    // Failed, then dropped once the disk is back.
    ::testing::internal::CaptureStderr();
    collect({9, 9}, true);
    static_cast<void>(::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(save_and_drop_chunk(world_, {0, 0}));
    EXPECT_EQ(find_chunk(world_, {0, 0}), nullptr);
    EXPECT_EQ(stored_tile(first, {9, 9}), nothing_tile);
}

#ifdef _WIN32
// A pid that no process has: one Windows does not give out (an ended process's pid may be given
// again at once).
pid_t dead_pid() {
    return 2147483644;
}
#else
// Waits for a child to end; its status.
int wait_for(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The pid of a process that has ended and been reaped.
pid_t dead_pid() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    wait_for(child);
    return child;
}
#endif

TEST_F(ChunkFiles, StaleTemporaryFilesAreNeverReadAndAreRemovedAtStart) {
    const Chunk stored = random_chunk({0, 0}, 10);
    write_bytes(file_of({0, 0}), encode_chunk(stored));
    const std::string base = file_of({0, 0}).string();
    const std::string stale = base + ".tmp-" + std::to_string(dead_pid()) + "-0";
#ifdef _WIN32
    const testing::LiveProcess writer;
    const std::string live = base + ".tmp-" + std::to_string(writer.pid()) + "-0";
#else
    const std::string live = base + ".tmp-" + std::to_string(getppid()) + "-0";
#endif
    const std::string other = (chunks_dir() / "notes.tmp-x").string();
    // A name of the same shape that is not a chunk's: not ours to remove, whatever its pid says.
    const std::string foreign =
        (chunks_dir() / ("notes.tmp-" + std::to_string(dead_pid()) + "-0")).string();
    for (const std::string& path : {stale, live, other, foreign}) {
        write_bytes(path, encode_chunk(random_chunk({0, 0}, 11)));
    }

    EXPECT_EQ(load_chunk({0, 0}, world_), stored);

    testing::ScopedCwd cwd(temp_.path());
    ::testing::internal::CaptureStderr();
    World opened = create_world("test_world", TEST_SEED);
    // Not before the lock: a second game that will lose it must not remove the winner's file.
    EXPECT_TRUE(fs::exists(stale));
    EXPECT_EQ(lock_world(opened), LockResult::LOCKED);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(foreign));
}

#ifdef _WIN32
TEST_F(ChunkFiles, KillAtRandomMomentsLeavesOnlyWholeFiles) {
    GTEST_SKIP() << "killing a writer at random moments needs fork and SIGKILL; on Windows the "
                    "game killed while saving is tried end to end under wine";
}
#else
// A chunk whose every field carries the stamp, so that a file mixing two writes shows.
Chunk stamped_chunk(Vec2i position, int64_t stamp) {
    Tile tile = grass_tile;
    tile.atlas_pos = {stamp, -stamp};
    // A biome the game knows, so that the file is played as it stands.
    return filled_chunk(position, tile,
                        biome_list[static_cast<size_t>(stamp) % biome_list.size()].id);
}

bool is_whole_stamped_chunk(const Chunk& chunk) {
    const int64_t stamp = chunk.tiles[0][0].atlas_pos.x;
    return chunk == stamped_chunk(chunk.position, stamp);
}

// Saves stamped chunks in a loop until killed; every fourth write goes through set_tile's
// synced path. Writes a byte to `ready` after the first save.
[[noreturn]] void save_until_killed(World& world, const std::vector<Vec2i>& positions,
                                    int64_t first_stamp, int ready) {
    for (int64_t n = 0;; ++n) {
        const Vec2i position = positions[static_cast<size_t>(n) % positions.size()];
        const int64_t stamp = first_stamp + n;
        if (n % 4 == 3) {
            // In memory beforehand, so that set_tile writes a stamped chunk and nothing else.
            const Chunk chunk = stamped_chunk(position, stamp);
            world.chunks.insert_or_assign(position, chunk);
            set_tile(world, chunk.tiles[0][0], {position.x * 32, position.y * 32});
        } else {
            save_chunk(stamped_chunk(position, stamp), world);
        }
        if (n == 0) {
            const char byte = 1;
            if (write(ready, &byte, 1) != 1) {
                _exit(2);
            }
        }
    }
}

TEST_F(ChunkFiles, KillAtRandomMomentsLeavesOnlyWholeFiles) {
    const std::vector<Vec2i> positions = {{0, 0}, {1, 0}, {-1, -1}, {2, -3}};
    std::mt19937 rng(424242);
    std::uniform_int_distribution<long> delay_ns(0, 3'000'000);
    constexpr int KILLS = 120;
    int whole_checks = 0;
    for (int round = 0; round < KILLS; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            save_until_killed(world_, positions, int64_t{round} * 1'000'000 + 1, ready[1]);
        }
        close(ready[1]);
        char byte = 0;
        const ssize_t got = read(ready[0], &byte, 1);
        close(ready[0]);
        const timespec delay{0, delay_ns(rng)};
        nanosleep(&delay, nullptr);
        kill(child, SIGKILL);
        const int status = wait_for(child);
        ASSERT_EQ(got, 1) << "the saving child did not start";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        for (const std::string& name : file_names(chunks_dir())) {
            if (!name.ends_with(".chunk")) {
                continue;
            }
            const std::vector<uint8_t> bytes = read_bytes(chunks_dir() / name);
            ASSERT_EQ(bytes.size(), CHUNK_FILE_SIZE) << name << " after round " << round;
            const std::optional<Chunk> chunk = decode_chunk(bytes);
            ASSERT_TRUE(chunk && is_whole_stamped_chunk(*chunk)) << name;
            ASSERT_EQ(chunk_file_path(world_, chunk->position), (chunks_dir() / name).string());
            ++whole_checks;
        }
    }
    EXPECT_GE(whole_checks, KILLS);

    // Anything else left is a temporary file of a killed writer, which is never read ...
    ::testing::internal::CaptureStderr();
    for (const Vec2i position : positions) {
        const fs::path path = file_of(position);
        if (fs::exists(path)) {
            EXPECT_EQ(load_chunk(position, world_), decode_chunk(read_bytes(path)));
        }
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // ... and removed when the world is next opened.
    testing::ScopedCwd cwd(temp_.path());
    World opened = create_world("test_world", TEST_SEED);
    ASSERT_EQ(lock_world(opened), LockResult::LOCKED);
    for (const std::string& name : file_names(chunks_dir())) {
        EXPECT_TRUE(name.ends_with(".chunk")) << name;
    }
}
#endif

TEST_F(ChunkFiles, FileThatExistsAndCannotBeReadIsKeptAsideAndChunkRegenerated) {
    const Vec2i position{-3, 1};
    const std::string path = file_of(position).string();
    const Chunk generated = generate_chunk(position, TEST_SEED);
    const ChunkBytes stored = encode_chunk(random_chunk(position, 6));
    const std::vector<uint8_t> stored_bytes(stored.begin(), stored.end());
    // Faults on the chunk file itself; the file holds a whole chunk, which must survive.
    const struct {
        const char* name;
        const char* call;
        int error;
        const char* reason;
    } faults[] = {
        {"permission", "openat", EACCES, "Permission denied"},
        {"I/O error at open", "openat", EIO, "Input/output error"},
        {"I/O error at read", "read", EIO, "Input/output error"},
        {"overflow at fstat", "fstat", EOVERFLOW, "Value too large for defined data type"},
    };
    // Tried again, the file opened anew each time, before it is kept aside.
    const std::string every_try = ", on each of 4 reads: it may be a passing fault";
    size_t n = 0;
    auto expect_kept_aside = [&](const std::string& reason) -> std::string {
        std::string aside = path + ".unreadable";
        if (n > 0) {
            aside += '.';
            aside += std::to_string(n);
        }
        ++n;
        EXPECT_EQ(
            ::testing::internal::GetCapturedStderr(),
            line("Chunk file " + path + " cannot be read (" + reason + "), kept as " + aside));
        EXPECT_EQ(decode_chunk(read_bytes(path)), generated);
        return aside;
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        write_bytes(path, stored);
        testing::RecordingFileSystem failing;
        failing.faults.push_back({fault.call, testing::path_is(path), fault.error});
        const FileSystemOverride layer(failing);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_chunk(position, world_), generated);
        const std::string aside =
            expect_kept_aside(reason_of(fault.error, fault.reason) + every_try);
        EXPECT_EQ(read_bytes(aside), stored_bytes);
        EXPECT_EQ(std::count_if(failing.calls.begin(), failing.calls.end(),
                                [&](const testing::FileCall& call) {
                                    return call.call == "openat" && call.path == path;
                                }),
                  READ_ATTEMPTS);
    }
    {
        SCOPED_TRACE("directory");
        fs::remove(path);
        fs::create_directories(fs::path(path) / "inside");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_chunk(position, world_), generated);
        EXPECT_TRUE(fs::is_directory(fs::path(expect_kept_aside("Is a directory")) / "inside"));
    }
#ifndef _WIN32  // Windows has no FIFO in its file system
    {
        SCOPED_TRACE("FIFO");
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_chunk(position, world_), generated);
        EXPECT_TRUE(fs::is_fifo(expect_kept_aside("not a regular file")));
    }
#endif
    // The chunk file and one kept file per case: nothing was replaced, nothing else was left.
    EXPECT_EQ(file_names(chunks_dir()).size(), n + 1);
}

TEST_F(ChunkFiles, PassingReadFailureLeavesTheFileAsItIsAndNeverWritesOverIt) {
    const Vec2i position{-3, 1};
    const std::string path = file_of(position).string();
    const Chunk generated = generate_chunk(position, TEST_SEED);
    const Chunk stored = random_chunk(position, 6);  // the player's tiles, every one
    const ChunkBytes stored_bytes = encode_chunk(stored);
    const std::vector<uint8_t> whole(stored_bytes.begin(), stored_bytes.end());
    // Limits of the process or the system, and interruptions: nothing about the file itself.
    const struct {
        const char* call;
        int error;
        const char* reason;
    } faults[] = {
        {"openat", EMFILE, "Too many open files"},
        {"openat", ENFILE, "Too many open files in system"},
        {"openat", ENOMEM, "Cannot allocate memory"},
        {"openat", EINTR, "Interrupted system call"},
        {"read", EAGAIN, "Resource temporarily unavailable"},
        {"read", ENOBUFS, "No buffer space available"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.reason);
        write_bytes(path, whole);
        testing::RecordingFileSystem failing;
        failing.faults.push_back({fault.call, testing::path_is(path), fault.error});
        {
            const FileSystemOverride layer(failing);
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(get_chunk(world_, position), generated);  // played for now
            EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                      line("Chunk file " + path + " could not be read for now (" +
                           reason_of(fault.error, fault.reason) +
                           "): its chunk is generated and not saved, the file is left as it is"));
            // Tried again before giving up.
            EXPECT_EQ(std::count_if(failing.calls.begin(), failing.calls.end(),
                                    [&](const testing::FileCall& call) {
                                        return call.call == "openat" && call.path == path;
                                    }),
                      READ_ATTEMPTS);
            // Neither a save on drop nor at exit writes the stand-in over the file.
            ::testing::internal::CaptureStderr();
            ASSERT_TRUE(save_world(world_));
            EXPECT_TRUE(save_and_drop_chunk(world_, position));
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        }
        EXPECT_EQ(read_bytes(path), whole);
        EXPECT_EQ(file_names(chunks_dir()), std::vector<std::string>{chunk_file_name(position)});
        // Once the read succeeds, the file's own chunk is played.
        EXPECT_EQ(get_chunk(world_, position), stored);
        drop_chunk(world_, position);
    }
}

// The same end to end: a process out of descriptors (as under prlimit --nofile) plays the chunk
// from generation and leaves the file alone; the next run plays the file.
TEST_F(ChunkFiles, OutOfDescriptorsLeavesEveryFileAsItIs) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and a descriptor limit (setrlimit); Windows has neither";
#else
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (a pipe for each check "
                    "of memory), so a process without any cannot run under it";
#endif
    const Vec2i position{5, -2};
    const std::string path = file_of(position).string();
    const ChunkBytes stored = encode_chunk(random_chunk(position, 8));
    write_bytes(path, stored);
    const std::string log = (temp_.path() / "stderr.log").string();
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) {
            _exit(101);
        }
        close(fd);
        // A small limit, and every descriptor under it taken: no file can be opened.
        const rlimit limit{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            _exit(102);
        }
        while (dup(2) >= 0) {
        }
        const bool generated = get_chunk(world_, position) == generate_chunk(position, TEST_SEED);
        ASSERT_TRUE(save_world(world_));
        save_and_drop_chunk(world_, position);
        _exit(generated ? 0 : 103);
    }
    const int status = wait_for(child);
    const std::vector<uint8_t> message = read_bytes(log);
    ASSERT_TRUE(WIFEXITED(status)) << std::string(message.begin(), message.end());
    ASSERT_EQ(WEXITSTATUS(status), 0) << std::string(message.begin(), message.end());
    EXPECT_EQ(std::string(message.begin(), message.end()),
              line("Chunk file " + path +
                   " could not be read for now (Too many open files): its chunk is generated and "
                   "not saved, the file is left as it is"));
    EXPECT_EQ(read_bytes(path), std::vector<uint8_t>(stored.begin(), stored.end()));
    EXPECT_EQ(file_names(chunks_dir()), std::vector<std::string>{chunk_file_name(position)});
    EXPECT_EQ(encode_chunk(get_chunk(world_, position)), stored);
#endif
}

#ifdef _WIN32
TEST_F(ChunkFiles, FileTheUserMayNotReadIsKeptAsideForReal) {
    GTEST_SKIP() << "needs fork, another user and permission bits";
}
#else
// An unprivileged user to test permissions with: "nobody" when this process is root, else this
// process's own user; nothing when root has no such user.
std::optional<std::pair<uid_t, gid_t> > unprivileged_user() {
    if (geteuid() != 0) {
        return std::pair{geteuid(), getegid()};
    }
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) {
        return std::nullopt;
    }
    return std::pair{nobody->pw_uid, nobody->pw_gid};
}

// Runs `action` in a child process as that user; its exit status.
int run_as(std::pair<uid_t, gid_t> user, const std::function<int()>& action) {
    const pid_t child = fork();
    if (child == 0) {
        const auto [uid, gid] = user;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                               setresuid(uid, uid, uid) != 0)) {
            _exit(100);
        }
        _exit(action());
    }
    const int status = wait_for(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

TEST_F(ChunkFiles, FileTheUserMayNotReadIsKeptAsideForReal) {
    const std::optional<std::pair<uid_t, gid_t> > user = unprivileged_user();
    if (!user) {
        GTEST_SKIP() << "running as root and there is no unprivileged user \"nobody\" to drop to";
    }
    const Vec2i position{2, -2};
    const std::string path = file_of(position).string();
    const ChunkBytes stored = encode_chunk(random_chunk(position, 13));
    write_bytes(path, stored);
    // The world belongs to the user, as a world that the user's game made does.
    for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
        ASSERT_EQ(lchown(entry.path().c_str(), user->first, user->second), 0) << entry.path();
    }
    ASSERT_EQ(chown(temp_.path().c_str(), user->first, user->second), 0);
    const std::string log = (temp_.path() / "stderr.log").string();

    const int status = run_as(*user, [&] {
        // The user's own file without any permission bits: opening it fails with EACCES.
        if (chmod(path.c_str(), 0) != 0) {
            return 101;
        }
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) {
            return 102;
        }
        return load_chunk(position, world_) == generate_chunk(position, TEST_SEED) ? 0 : 103;
    });

    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> message = read_bytes(log);
    EXPECT_EQ(std::string(message.begin(), message.end()),
              line("Chunk file " + path +
                   " cannot be read (Permission denied, on each of 4 reads: it may be a passing "
                   "fault), kept as " +
                   path + ".unreadable"));
    // Readable again for a test run by that user itself, not by root.
    fs::permissions(path + ".unreadable", fs::perms::owner_read);
    EXPECT_EQ(read_bytes(path + ".unreadable"), std::vector<uint8_t>(stored.begin(), stored.end()));
    EXPECT_EQ(decode_chunk(read_bytes(path)), generate_chunk(position, TEST_SEED));
}
#endif

TEST_F(ChunkFiles, FileThatCannotBeKeptAsideIsLeftAsItIsAndItsChunkIsNeverSaved) {
    const Vec2i position{1, 0};
    const std::string path = file_of(position).string();
    const Chunk generated = generate_chunk(position, TEST_SEED);
    const std::string not_saving = line("Not saving chunk file " + path +
                                        ": it could not be kept aside and is left as it was");
    const std::string left = ": it is left as it is and its chunk will not be saved";
    const ChunkBytes full = encode_chunk(random_chunk(position, 14));
    const std::vector<uint8_t> short_file(full.begin(), full.begin() + 5);
    const std::vector<uint8_t> whole_file(full.begin(), full.end());

    const struct {
        const char* name;
        std::vector<uint8_t> content;
        std::vector<testing::FileFault> faults;
        std::string message;
    } cases[] = {
        {"damaged, every name taken",
         short_file,
         {},
         line("Chunk file " + path +
              " is damaged (5 of 23572 bytes) and could not be kept aside (every name up to " +
              path + ".damaged.999 is taken)" + left)},
        {"unreadable, no rename allowed",
         whole_file,
         {{"openat", testing::path_is(path), EIO}, {"linkat", testing::path_is(path), EACCES}},
         line("Chunk file " + path +
              " cannot be read (Input/output error, on each of 4 reads: it may be a passing "
              "fault) and could not be kept aside (cannot rename it to " +
              path + ".unreadable: Permission denied)" + left)},
    };
    // Every name a damaged file could be kept as is taken.
    write_bytes(path + ".damaged", std::vector<uint8_t>{9});
    for (int n = 1; n < 1000; ++n) {
        std::string taken = path + ".damaged.";
        taken += std::to_string(n);
        write_bytes(taken, std::vector<uint8_t>{9});
    }
    const size_t files_before = file_names(chunks_dir()).size() + 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.content);
        testing::RecordingFileSystem failing;
        failing.faults = c.faults;
        const FileSystemOverride layer(failing);

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(get_chunk(world_, position), generated);  // played in memory
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);

        // Every later save of the chunk, whatever makes it, is skipped with a line.
        ::testing::internal::CaptureStderr();
        set_tile(world_, marker_tile, {32 + 3, 4});
        EXPECT_EQ(get_world_tile(world_, {32 + 3, 4}), marker_tile);
        ASSERT_TRUE(save_world(world_));
        save_chunk(world_.chunks.at(position), world_);
        drop_chunk(world_, position);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), not_saving + not_saving + not_saving);
        EXPECT_EQ(find_chunk(world_, position), nullptr);

        EXPECT_EQ(read_bytes(path), c.content);
        EXPECT_EQ(file_names(chunks_dir()).size(), files_before);
    }

    // Once a name is free again, the next request keeps the file aside and saves as usual.
    fs::remove(path + ".damaged.500");
    write_bytes(path, short_file);
    ::testing::internal::CaptureStderr();
    set_tile(world_, marker_tile, {32 + 3, 4});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              line("Chunk file " + path + " is damaged (5 of 23572 bytes), kept as " + path +
                   ".damaged.500"));
    EXPECT_EQ(read_bytes(path + ".damaged.500"), short_file);
    EXPECT_EQ(decode_chunk(read_bytes(path))->tiles[3][4], marker_tile);
}

// Every write of the store, in order: the data is synced before a rename that replaces the
// chunk's file, and set_tile also syncs the directory; a save of an unchanged chunk writes
// nothing.
TEST_F(ChunkFiles, EveryReplacingSaveSyncsItsDataFirstAndSetTileTheDirectoryAfterIt) {
    testing::RecordingFileSystem recorder;
    const FileSystemOverride layer(recorder);
    get_chunk(world_, {0, 0});                          // generated and written
    set_tile(world_, marker_tile, {1, 1});              // a change the player made
    save_chunk(world_.chunks.at(Vec2i{0, 0}), world_);  // unchanged
    set_chunk_tile(world_.chunks.at(Vec2i{0, 0}), marker_tile, {2, 2});
    save_chunk(world_.chunks.at(Vec2i{0, 0}), world_);  // changed in memory only

    const std::string file = file_of({0, 0}).string();
    std::vector<std::string> temps;
    std::vector<std::string> sequence;
    for (const testing::FileCall& c : recorder.only({"write", "fdatasync", "fsync", "renameat"})) {
        std::string what = c.call;
        if (c.path == file) {
            what += " file";
#ifdef _WIN32
            // The store joins the directory's name on with '/'; the world's path has backslashes.
        } else if (fs::path(c.path) == chunks_dir()) {
#else
        } else if (c.path == chunks_dir().string()) {
#endif
            what += " dir";
        } else if (is_temp_file_name(fs::path(c.path).filename().string())) {
            if (std::find(temps.begin(), temps.end(), c.path) == temps.end()) {
                temps.push_back(c.path);
            }
            what += " temp" + std::to_string(temps.size());
        }
        if (!c.to.empty()) {
            what += c.to == file ? " -> file" : " -> ?";
        }
        sequence.push_back(what);
    }
    EXPECT_EQ(sequence, (std::vector<std::string>{
                            "write temp1",  // generated: no file to replace
                            "renameat temp1 -> file",
                            "write temp2",
                            "fdatasync temp2",
                            "renameat temp2 -> file",
                            "fsync dir",
                            "write temp3",
                            "fdatasync temp3",
                            "renameat temp3 -> file",
                        }));
    EXPECT_EQ(decode_chunk(read_bytes(file)), world_.chunks.at(Vec2i{0, 0}));
}

// A full disk, for real: a small tmpfs, mounted for the test (which needs root).
TEST_F(ChunkFiles, FullDiskFailsWritesAndLeavesEveryFileWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "the full disk is a small tmpfs mounted for the test, which Windows has not";
#else
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const fs::path mount_point = temp_.path() / "small";
    fs::create_directory(mount_point);
    // Room for two chunk files and a little more, never for a third.
    if (mount("larch-test", mount_point.c_str(), "tmpfs", 0, "size=56k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount_point};
    World small{.name = "world", .data_path = (mount_point / "world").string(), .seed = TEST_SEED};
    fs::create_directories(mount_point / "world" / "chunks");

    ::testing::internal::CaptureStderr();
    get_chunk(small, {0, 0});
    get_chunk(small, {1, 0});
    const std::string fitting = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fitting, "");
    const std::vector<uint8_t> first = read_bytes(chunk_file_path(small, {0, 0}));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(get_chunk(small, {2, 0}), generate_chunk({2, 0}, TEST_SEED));
    set_tile(small, marker_tile, {5, 5});
    const std::string full = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(full, line("Could not save chunk file " + chunk_file_path(small, {2, 0}) +
                         " (write): No space left on device") +
                        line("Could not save chunk file " + chunk_file_path(small, {0, 0}) +
                             " (write): No space left on device"));
    EXPECT_EQ(get_world_tile(small, {5, 5}), marker_tile);  // the game goes on in memory
    EXPECT_EQ(read_bytes(chunk_file_path(small, {0, 0})), first);
    EXPECT_EQ(file_names(mount_point / "world" / "chunks"),
              (std::vector<std::string>{"0_0.chunk", "1_0.chunk"}));
#endif
}

}  // namespace
}  // namespace larch
