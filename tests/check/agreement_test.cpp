// The game, larch-map and larch-check read a world through one classifier and one seed rule:
// for every kind of chunk file they agree on what is played, and --repair leaves the game
// playing exactly that.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "check/check.hpp"
#include "map/map.hpp"
#include "store/world.hpp"
#include "store/worlds.hpp"
#include "support/temp_dir.hpp"
#include "support/world_files.hpp"
#include "world/chunk_classifier.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

constexpr int64_t SEED = GAME_SEED;

std::vector<uint8_t> bytes_of(const Chunk& chunk) {
    const ChunkBytes bytes = encode_chunk(chunk);
    return {bytes.begin(), bytes.end()};
}

int run_check(std::vector<std::string> args, std::string* out = nullptr) {
    std::vector<const char*> argv{"larch-check"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out_text;
    std::ostringstream err;
    const int status = check::run_check(static_cast<int>(argv.size()), argv.data(), out_text, err);
    if (out != nullptr) {
        *out = out_text.str() + err.str();
    }
    return status;
}

// What the game plays at a position of a world laid out in `worlds`/w.
Chunk game_plays(const fs::path& worlds, Vec2i position) {
    World world;
    EXPECT_EQ(open_world(worlds.string(), "w", std::nullopt, world), std::nullopt);
    ::testing::internal::CaptureStderr();
    Chunk chunk = get_chunk(world, position);
    ::testing::internal::GetCapturedStderr();
    return chunk;
}

// A world whose chunk file at (2, -1) holds the given bytes; the chunk generated there has a
// tree the player collected.
struct FileCase {
    const char* name;
    std::vector<uint8_t> bytes;  // empty: a directory in the file's place
    check::Verdict verdict;
    bool played;     // the game plays the file's tiles (the collected tree stays collected)
    bool rewritten;  // --repair rewrites it (the original kept aside)
};

TEST(OneReading, GameMapAndCheckAgreeOnEveryKindOfFileAndRepairKeepsWhatIsPlayed) {
    const Vec2i position{2, -1};
    const Chunk generated = generate_chunk(position, SEED);
    // A tree the player collected, at the first tree of the chunk.
    Chunk collected = generated;
    bool found_tree = false;
    for (auto& column : collected.tiles) {
        for (Tile& tile : column) {
            if (!found_tree && tile.interaction == TREE) {
                tile = nothing_tile;
                found_tree = true;
            }
        }
    }
    ASSERT_TRUE(found_tree);
    const std::vector<uint8_t> whole = bytes_of(collected);
    std::vector<uint8_t> longer = whole;
    longer.insert(longer.end(), 8, 0x77);  // eight trailing bytes
    std::vector<uint8_t> bad = whole;
    bad[tile_record_offset(31, 31) + TILE_TYPE_OFFSET] = 200;  // one bad tile
    std::vector<uint8_t> shorter(whole.begin(), whole.begin() + 100);
    Chunk elsewhere = collected;
    elsewhere.position = {9, 9};

    const std::vector<FileCase> cases{
        {"whole", whole, check::Verdict::OK, true, false},
        {"long", longer, check::Verdict::LONG, true, true},
        {"bad field", bad, check::Verdict::BAD_FIELD, true, true},
        {"short", shorter, check::Verdict::SHORT, false, false},
        {"misplaced", bytes_of(elsewhere), check::Verdict::MISPLACED, false, false},
        {"unreadable", {}, check::Verdict::UNREADABLE, false, false},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        const fs::path world = temp.path() / "w";
        const fs::path chunks = world / "chunks";
        const fs::path file = chunks / chunk_file_name(position);
        fs::create_directories(chunks);
        ASSERT_EQ(write_world_info(world.string(), {"w", SEED}), "");
        if (c.bytes.empty()) {
            fs::create_directory(file);
        } else {
            write_bytes(file, c.bytes);
        }
        // What is played there: the file's tiles (the bad one as generated) or generation's.
        Chunk expected = c.played ? collected : generated;
        if (c.verdict == check::Verdict::BAD_FIELD) {
            expected.tiles[31][31] = generated.tiles[31][31];
        }

        // larch-map draws what the game plays.
        const map::ChunkSource source{SEED, chunks.string()};
        EXPECT_EQ(source.chunk_at(position), expected);
        // larch-check's verdict, and the changed tiles of what is played: the collected tree.
        const check::FileReport report = check::check_chunk_file(file.string(), position, SEED);
        EXPECT_EQ(report.verdict, c.verdict);
        if (c.played) {
            EXPECT_EQ(report.changed_tiles, std::optional<uint64_t>(1));
        }

        // --repair, then the game: what was played still is, and the original is kept.
        std::string said;
        EXPECT_EQ(run_check({"--repair", world.string()}, &said), 0) << said;
        if (c.rewritten) {
            EXPECT_EQ(read_bytes(file), bytes_of(expected));
            EXPECT_EQ(read_bytes(file.string() + ".damaged"), c.bytes);
        } else if (!c.played) {
            EXPECT_FALSE(fs::exists(file));  // moved aside, for generation anew
        } else {
            EXPECT_EQ(read_bytes(file), c.bytes);
        }
        EXPECT_EQ(game_plays(temp.path(), position), expected);
        // And the game, on the files as it left them, agrees with the map again.
        EXPECT_EQ(source.chunk_at(position), expected);
        EXPECT_EQ(run_check({world.string()}), 0);
    }
}

// The game plays a long or bad-field file as the map draws it, before any repair too.
TEST(OneReading, TheGameUnrepairedPlaysWhatTheMapDraws) {
    const Vec2i position{0, 0};
    Chunk collected = generate_chunk(position, SEED);
    collected.tiles[4][4] = nothing_tile;
    const std::vector<uint8_t> whole = bytes_of(collected);
    std::vector<uint8_t> longer = whole;
    longer.insert(longer.end(), 8, 1);
    std::vector<uint8_t> bad = whole;
    bad[23568] = 77;  // no biome's id
    for (const std::vector<uint8_t>& bytes : {longer, bad}) {
        testing::TempDir temp;
        const fs::path chunks = temp.path() / "w" / "chunks";
        fs::create_directories(chunks);
        write_bytes(chunks / "0_0.chunk", bytes);
        const Chunk drawn = map::ChunkSource{SEED, chunks.string()}.chunk_at(position);
        EXPECT_EQ(drawn.tiles[4][4], nothing_tile);
        EXPECT_EQ(drawn, collected);
        EXPECT_EQ(game_plays(temp.path(), position), drawn);
    }
}

// The seed rule, for the game, larch-map and larch-check alike: a world of an older game
// (chunk files, no world.json) is of the game's seed, and another --seed is refused by all
// three with status 2 and nothing written.
TEST(OneSeedRule, AnOlderWorldRefusesAnotherSeedInEveryProgram) {
    testing::TempDir temp;
    const fs::path world = temp.path() / "w";
    fs::create_directories(world / "chunks");
    write_bytes(world / "chunks" / "0_0.chunk", bytes_of(generate_chunk({0, 0}, SEED)));
    const auto snapshot = [&] {
        std::map<std::string, std::vector<uint8_t>> entries;
        for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
#ifdef _WIN32
            // A world's lock file stays once its lock is let go (LockFileEx locks a file, and
            // removing it would let a second game lock a new one): no change to the world.
            if (entry.path().filename() == "game.lock") {
                continue;
            }
#endif
            entries[entry.path().string()] =
                entry.is_regular_file() ? read_bytes(entry.path()) : std::vector<uint8_t>{};
        }
        return entries;
    };
    const auto before = snapshot();
    const std::string message = "World w was made with seed 10172020, not 42";

    World opened;
    const std::optional<StartUpFailure> game =
        open_world(temp.path().string(), "w", int64_t{42}, opened);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->status, 2);
    EXPECT_EQ(game->message, message);
    EXPECT_EQ(snapshot(), before);

    std::ostringstream err;
    map::MapOptions options;
    options.output = (temp.path() / "m.png").string();
    options.world = world.string();
    options.seed = 42;
    options.seed_given = true;
    EXPECT_EQ(map::run_map(options, err, false), 2);
    EXPECT_EQ(err.str(), "larch-map: " + message + "\n");
    EXPECT_EQ(snapshot(), before);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--seed", "42", world.string()},
          std::vector<std::string>{"--repair", "--seed", "42", world.string()}}) {
        std::string said;
        EXPECT_EQ(run_check(args, &said), 2);
        EXPECT_EQ(said, "larch-check: " + message + "\n");
        EXPECT_EQ(snapshot(), before);
    }
}

}  // namespace
}  // namespace larch
