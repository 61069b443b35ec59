#include "check/check.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/live_process.hpp"
#include "support/temp_dir.hpp"
#include "support/world_files.hpp"
#include "world/chunk.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/world_lock.hpp"

namespace larch::check {
namespace {

namespace fs = std::filesystem;
// Must equal the seed the command falls back on when a world has no world.json and no --seed is
// given: the tests that name no seed count changed tiles against chunks generated with this value.
constexpr int64_t SEED = 10172020;
// No process has this pid: it is beyond any pid_max.
const std::string DEAD_PID = "999999999";
// Valid in every field, and made by no generation.
constexpr Tile MARKER_TILE{{7, -7}, {1, 2, 3, 4}, WATER, true, TREE};

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. ASSERT_TRUE needs a function that returns void, so the fixture
// constructors, which cannot assert directly, write through this helper. A failed assertion
// returns from here alone; the caller runs on with the failure recorded.
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out) << path;
}

// Copies the encoding into a vector so that callers can cut, lengthen or patch it before writing.
std::vector<uint8_t> chunk_bytes(const Chunk& chunk) {
    const ChunkBytes bytes = encode_chunk(chunk);
    return {bytes.begin(), bytes.end()};
}

// Every entry of a directory with its bytes (empty for directories).
std::map<std::string, std::vector<uint8_t>> snapshot(const fs::path& dir) {
    std::map<std::string, std::vector<uint8_t>> entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
#ifdef _WIN32
        // A world's lock file stays once its lock is let go (LockFileEx locks a file, and
        // removing it would let a second game lock a new one): no change to the world.
        if (entry.path().filename() == "game.lock") {
            continue;
        }
#endif
        entries[entry.path().filename().string()] =
            entry.is_regular_file() ? read_bytes(entry.path()) : std::vector<uint8_t>{};
    }
    return entries;
}

// In these tests status 0 means that no problem was found or none remains after a repair, 1 that
// problems remain or the world could not be read, locked or repaired, and 2 that the command line
// was rejected, including a --seed that contradicts world.json.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// The argument pointers refer into args, which must stay unchanged until run_check returns. The
// program name fills argv[0], so callers pass just the real arguments.
Result run(std::vector<std::string> args) {
    std::vector<const char*> argv{"larch-check"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_check(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

// A world with one file of each verdict, a changed tile, temporary files and other entries.
class CheckWorldTest : public ::testing::Test {
protected:
    CheckWorldTest() : world_((temp_.path() / "world").string()), chunks_(world_ + "/chunks") {
        fs::create_directories(chunks_);
        Chunk collected = generate_chunk({0, 0}, SEED);
        collected.tiles[0][10] = nothing_tile;  // a tree the player collected
        write_bytes(file("0_0.chunk"), chunk_bytes(collected));
        write_bytes(file("1_0.chunk"), chunk_bytes(generate_chunk({1, 0}, SEED)));
        std::vector<uint8_t> shorter = chunk_bytes(generate_chunk({2, 0}, SEED));
        shorter.resize(1000);
        write_bytes(file("2_0.chunk"), shorter);
        write_bytes(file("2_0.chunk.damaged"), {1, 2, 3});  // kept aside by the game before
        std::vector<uint8_t> longer = chunk_bytes(generate_chunk({3, 0}, SEED));
        longer.resize(CHUNK_FILE_SIZE + 10, 0xAB);
        write_bytes(file("3_0.chunk"), longer);
        fs::create_directory(file("4_0.chunk"));
        Chunk elsewhere = generate_chunk({9, -9}, SEED);
        elsewhere.tiles[5][5] = MARKER_TILE;
        elsewhere.tiles[6][5] = MARKER_TILE;
        write_bytes(file("5_0.chunk"), chunk_bytes(elsewhere));
        std::vector<uint8_t> bad = chunk_bytes(generate_chunk({6, 0}, SEED));
        bad[tile_record_offset(3, 4) + TILE_INTERACTABLE_OFFSET] = 2;
        bad[tile_record_offset(7, 1) + TILE_TYPE_OFFSET] = 9;  // later in the file
        write_bytes(file("6_0.chunk"), bad);
        write_bytes(file("0_0.chunk.tmp-" + DEAD_PID + "-0"), {0});
        write_bytes(file(live_temp_), {0});  // a write in progress
        write_bytes(file("notes.txt"), {'h', 'i'});
    }

    std::string file(const std::string& name) const { return chunks_ + "/" + name; }

    testing::TempDir temp_;
    std::string world_;
    std::string chunks_;
    testing::LiveProcess writer_;
    // The temporary file of a writer that is alive.
    std::string live_temp_ = "1_0.chunk.tmp-" + std::to_string(writer_.pid()) + "-0";
};

// The totals follow from the fixture: 7 chunk files are 2 ok and 5 problems; 3 changed tiles are 1
// in 0_0 and 2 in 5_0; the 4 other entries are two temporary files, the kept-aside file and
// notes.txt. One temporary file is stale, since pid 1 is alive. Files that are ok get no line of
// their own.
TEST_F(CheckWorldTest, PlainReportListsEachProblemAndTheCounts) {
    const auto before = snapshot(chunks_);
    const Result r = run({world_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::string c = chunks_ + "/";
    EXPECT_EQ(r.out,
              c + "2_0.chunk: short: 1000 of 23572 bytes\n" +  //
                  c + "3_0.chunk: long: 23582 bytes, 10 more than 23572\n" + c +
                  "4_0.chunk: unreadable: a directory, not a regular file\n" + c +
                  "5_0.chunk: misplaced: stores position (9, -9)\n" + c +
                  "6_0.chunk: bad-field: tile (3, 4): interactable byte 2 is neither 0 nor 1\n" +
                  world_ +
                  ": 7 chunk files: 2 ok, 1 short, 1 long, 1 unreadable, 1 misplaced, 1 "
                  "bad-field; 3 changed tiles; 4 other entries (1 stale temporary files)\n");
    EXPECT_EQ(snapshot(chunks_), before);  // nothing written without --repair
}

TEST_F(CheckWorldTest, JsonReportHoldsEveryFileAndOtherEntry) {
    const auto before = snapshot(chunks_);
    const Result r = run({"--json", world_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["world"], world_);
    EXPECT_EQ(doc["seed"], SEED);
    EXPECT_EQ(doc["problems"], 5);
    const std::string c = chunks_ + "/";
    const nlohmann::json null;
    const auto entry = [&](const std::string& name, const std::string& verdict,
                           const std::string& detail, const nlohmann::json& changed) {
        return nlohmann::json{{"path", c + name},
                              {"verdict", verdict},
                              {"detail", detail},
                              {"changed_tiles", changed}};
    };
    EXPECT_EQ(doc["files"],
              nlohmann::json::array(
                  {entry("0_0.chunk", "ok", "", 1), entry("1_0.chunk", "ok", "", 0),
                   entry("2_0.chunk", "short", "1000 of 23572 bytes", null),
                   entry("3_0.chunk", "long", "23582 bytes, 10 more than 23572", 0),
                   entry("4_0.chunk", "unreadable", "a directory, not a regular file", null),
                   entry("5_0.chunk", "misplaced", "stores position (9, -9)", 2),
                   entry("6_0.chunk", "bad-field",
                         "tile (3, 4): interactable byte 2 is neither 0 nor 1", 0)}));
    const auto other = [&](const std::string& name, const std::string& kind,
                           const std::string& detail) {
        return nlohmann::json{{"path", c + name}, {"kind", kind}, {"detail", detail}};
    };
    EXPECT_EQ(doc["other_entries"],
              nlohmann::json::array(
                  {other("0_0.chunk.tmp-" + DEAD_PID + "-0", "temporary",
                         "temporary file left by a writer that is gone"),
                   other(live_temp_, "temporary", "temporary file of a write in progress"),
                   other("2_0.chunk.damaged", "kept-aside", "kept aside from 2_0.chunk"),
                   other("notes.txt", "other", "not a chunk file name")}))
        << doc["other_entries"].dump(1);
    // On the calling thread alone, the files are checked one after another: the same report.
    EXPECT_EQ(run({"--json", "--threads", "1", world_}).out, r.out);
    EXPECT_EQ(snapshot(chunks_), before);
}

TEST_F(CheckWorldTest, RepairDoesWhatTheGameDoesAndLeavesWholeFilesAlone) {
    const auto before = snapshot(chunks_);
    const Result r = run({"--repair", world_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string c = chunks_ + "/";
    EXPECT_NE(r.out.find(c + "2_0.chunk: moved aside as " + c + "2_0.chunk.damaged.1\n"),
              std::string::npos)
        << r.out;
    // Kept under the name the game keeps an unreadable file as.
    EXPECT_NE(r.out.find(c + "4_0.chunk: moved aside as " + c + "4_0.chunk.unreadable\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(c + "0_0.chunk.tmp-" + DEAD_PID +
                         "-0: removed (temporary file of a dead writer)\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(c +
                         "3_0.chunk: rewritten to the chunk the game plays, the original "
                         "kept as " +
                         c + "3_0.chunk.damaged\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\n0 problems remain\n"), std::string::npos);

    const auto after = snapshot(chunks_);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : after) {
        names.push_back(name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"0_0.chunk", "1_0.chunk", live_temp_, "2_0.chunk.damaged",
                                        "2_0.chunk.damaged.1", "3_0.chunk", "3_0.chunk.damaged",
                                        "4_0.chunk.unreadable", "5_0.chunk.misplaced", "6_0.chunk",
                                        "6_0.chunk.damaged", "notes.txt"}));
    // Whole files, kept-aside files and foreign entries are byte for byte as they were; the moved
    // files kept their bytes.
    for (const std::string& name : std::vector<std::string>{"0_0.chunk", "1_0.chunk", live_temp_,
                                                            "2_0.chunk.damaged", "notes.txt"}) {
        EXPECT_EQ(after.at(name), before.at(name)) << name;
    }
    EXPECT_EQ(after.at("2_0.chunk.damaged.1"), before.at("2_0.chunk"));
    EXPECT_EQ(after.at("3_0.chunk.damaged"), before.at("3_0.chunk"));
    EXPECT_EQ(after.at("6_0.chunk.damaged"), before.at("6_0.chunk"));
    EXPECT_TRUE(fs::is_directory(file("4_0.chunk.unreadable")));
    // The long file cut to its chunk; the bad tiles of the other generated, the rest kept.
    EXPECT_EQ(after.at("3_0.chunk"), chunk_bytes(generate_chunk({3, 0}, SEED)));
    EXPECT_EQ(after.at("6_0.chunk"), chunk_bytes(generate_chunk({6, 0}, SEED)));

    const Result again = run({world_});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.out, world_ +
                             ": 4 chunk files: 4 ok, 0 short, 0 long, 0 unreadable, 0 misplaced, 0 "
                             "bad-field; 1 changed tiles; 8 other entries (0 stale temporary "
                             "files)\n");
}

// Refuses every link and rename, so no file can be moved aside.
class NoMovesFileSystem : public FileSystem {
public:
    int linkat(int, const std::string&, int, const std::string&) override { return fail(); }
    int renameat(int, const std::string&, int, const std::string&) override { return fail(); }

private:
    static int fail() {
        // Follows the POSIX convention of returning -1 with errno set. The test looks for this
        // error's text, "Input/output error", in the message.
        errno = EIO;
        return -1;
    }
};

// Removing the stale temporary file needs neither a link nor a rename, so it still succeeds while
// all five moves fail. A failed move must leave the file under its own name.
TEST_F(CheckWorldTest, ProblemsThatCannotBeMovedAsideRemainWithTheReason) {
    const auto before = snapshot(chunks_);
    // Declared before the override that is given it, so it is destroyed after the override.
    NoMovesFileSystem no_moves;
    const FileSystemOverride layer(no_moves);
    const Result r = run({"--repair", world_});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("larch-check: cannot move " + file("2_0.chunk") + " aside: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(file("2_0.chunk") + ": not repaired: could not be moved aside: "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n5 problems remain\n"), std::string::npos) << r.out;
    // Only the dead writer's temporary file went; every chunk file is as it was.
    auto after = snapshot(chunks_);
    // erase returns the number of entries removed, so 0 means that the repair had already deleted
    // this file.
    EXPECT_EQ(after.erase("0_0.chunk.tmp-" + DEAD_PID + "-0"), 0u);
    auto expected = before;
    expected.erase("0_0.chunk.tmp-" + DEAD_PID + "-0");
    EXPECT_EQ(after, expected);
}

// An flock lock belongs to an open file description, not to a process, so a lock held by this test
// shuts out the run even though both are in one process.
TEST_F(CheckWorldTest, RepairRefusesAWorldAGameHasOpen) {
    const auto before = snapshot(chunks_);
    WorldLock game;  // what a running game holds
    std::string error;
    // Fatal on failure: without the lock the repair below would go ahead and change the world.
    ASSERT_EQ(lock_directory(world_, game, error), LockResult::LOCKED) << error;
    const Result r = run({"--repair", world_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "larch-check: " + world_ + " is in use by a game; quit the game before --repair\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(chunks_), before);
    // A check without repairs only reads, so it needs no lock.
    EXPECT_EQ(run({world_}).status, 1);
}

// A file system without flock: the game's lock file stands in.
class NoFlockFileSystem : public FileSystem {
public:
    int flock(int) override {
        errno = ENOLCK;
        return -1;
    }
};

// The holder is named as its lock file says: a game, or another repair.
TEST_F(CheckWorldTest, WithoutFlockRepairTakesTheGamesLockFileAndSaysSo) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no lock-file fallback: LockFileEx on game.lock is the lock, and "
                    "it names no holder";
#else
    NoFlockFileSystem no_flock;
    const FileSystemOverride layer(no_flock);
    const auto before = snapshot(chunks_);
    char host[257] = {};
    ASSERT_EQ(gethostname(host, 256), 0);
    const std::string owner =
        "pid " + std::to_string(getpid()) + " on host " + host + ", by " + world_ + "/game.lock";
    const struct {
        LockHolder holder;
        std::string named;
    } holders[] = {
        {LockHolder::GAME, "another game (" + owner + ")"},
        {LockHolder::REPAIR, "a repair (larch-check --repair, " + owner + ")"},
    };
    for (const auto& h : holders) {
        SCOPED_TRACE(h.named);
        WorldLock held;  // what a running game or repair holds there
        std::string error;
        ASSERT_EQ(lock_directory(world_, held, error, h.holder), LockResult::LOCKED) << error;
        ASSERT_EQ(held.kind(), LockKind::LOCK_FILE);
        const Result r = run({"--repair", world_});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "larch-check: " + world_ + " is in use by " + h.named +
                             "; let it end before --repair\n");
        EXPECT_EQ(snapshot(chunks_), before);
    }
    const Result r = run({"--repair", world_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "larch-check: " + world_ +
                         " cannot be locked with flock (No locks available): locked with its lock "
                         "file " +
                         world_ + "/game.lock instead\n");
    EXPECT_FALSE(fs::exists(world_ + "/game.lock"));
#endif
}

// Renames the world once it is locked and puts another world, with a short chunk file of its
// own, under its name; on a system that refuses to rename a directory held open, only tries.
class RenamedAfterTheLock : public FileSystem {
public:
    RenamedAfterTheLock(std::string world, std::string renamed)
        : world_(std::move(world)), renamed_(std::move(renamed)) {}

    int flock(int fd) override {
        const int result = FileSystem::flock(fd);
        if (result == 0) {
            moved = renameat(CURRENT_DIRECTORY, world_, CURRENT_DIRECTORY, renamed_) == 0;
            if (moved) {
                fs::create_directories(world_ + "/chunks");
                write_bytes(world_ + "/chunks/2_0.chunk", {1, 2, 3});
            }
        }
        return result;
    }

    bool moved = false;  // whether the rename was let through

private:
    std::string world_;
    std::string renamed_;
};

TEST_F(CheckWorldTest, RepairWorksOnTheWorldItLockedEvenWhenThatIsRenamed) {
    const std::string renamed = world_ + ".old";
    RenamedAfterTheLock layer_that_renames(world_, renamed);
    const FileSystemOverride layer(layer_that_renames);
    const Result r = run({"--repair", world_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
#ifdef _WIN32
    // The locked world's handle lets nobody rename it while the repair holds it, so the name
    // keeps naming the world that was locked.
    ASSERT_FALSE(layer_that_renames.moved);
    const std::string locked = world_;
#else
    ASSERT_TRUE(layer_that_renames.moved);
    const std::string locked = renamed;
    // The world now under the old name was not touched.
    EXPECT_EQ(snapshot(chunks_),
              (std::map<std::string, std::vector<uint8_t>>{{"2_0.chunk", {1, 2, 3}}}));
#endif
    // The locked world was checked and repaired, under its new name if it has one.
    EXPECT_TRUE(fs::exists(locked + "/chunks/2_0.chunk.damaged.1"));
    EXPECT_TRUE(fs::exists(locked + "/chunks/5_0.chunk.misplaced"));
    EXPECT_TRUE(fs::exists(locked + "/chunks/0_0.chunk"));
#ifdef _WIN32
    // Once the repair has let go of it, it can be renamed: the refusal was the hold's.
    EXPECT_EQ(layer_that_renames.renameat(CURRENT_DIRECTORY, world_, CURRENT_DIRECTORY, renamed), 0)
        << std::strerror(errno);
#endif
}

// problems is the number found before the repair and problems_remaining the number after it. The 6
// actions are the five files moved aside, starting with 2_0, followed by the removal of the stale
// temporary file.
TEST_F(CheckWorldTest, JsonRepairListsTheActions) {
    const Result r = run({"--json", "--repair", world_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["problems"], 5);
    EXPECT_EQ(doc["problems_remaining"], 0);
    ASSERT_EQ(doc["actions"].size(), 6u);
    EXPECT_EQ(doc["actions"][0], nlohmann::json({{"path", file("2_0.chunk")},
                                                 {"action", "moved-aside"},
                                                 {"to", file("2_0.chunk.damaged.1")}}));
    EXPECT_EQ(doc["actions"][5], nlohmann::json({{"path", file("0_0.chunk.tmp-" + DEAD_PID + "-0")},
                                                 {"action", "removed"}}));
}

TEST(CheckChunkFile, NamesTheFirstBadFieldInFileOrder) {
    testing::TempDir temp;
    const std::string path = (temp.path() / "0_0.chunk").string();
    const Chunk chunk = generate_chunk({0, 0}, SEED);
    struct Case {
        std::vector<std::pair<size_t, uint8_t>> bytes;  // offset, value
        std::string detail;
    };
    const auto field = [](size_t x, size_t y, size_t at) { return tile_record_offset(x, y) + at; };
    const std::vector<Case> cases{
        {{{field(0, 0, 20), 4}}, "tile (0, 0): type 4 is not a tile type (0 to 3)"},
        {{{field(31, 31, 20), 255}}, "tile (31, 31): type 255 is not a tile type (0 to 3)"},
        {{{field(1, 2, 21), 7}}, "tile (1, 2): interactable byte 7 is neither 0 nor 1"},
        {{{field(2, 1, 22), 2}}, "tile (2, 1): interaction 2 is not an interaction (0 or 1)"},
        // Column 0 comes before column 1 whatever the row.
        {{{field(1, 0, 20), 9}, {field(0, 31, 22), 3}},
         "tile (0, 31): interaction 3 is not an interaction (0 or 1)"},
        {{{23568, 4}}, "biome_id 4 is no biome's id"},
        {{{23568, 0xFF}, {23569, 0xFF}, {23570, 0xFF}, {23571, 0xFF}},
         "biome_id -1 is no biome's id"},
        // Values that are fine: a tile from another catalogue entry, a known biome.
        {{{field(0, 0, 20), 3}, {field(0, 0, 21), 1}, {field(0, 0, 22), 1}, {23568, 3}}, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = chunk_bytes(chunk);
        for (const auto& [offset, value] : c.bytes) {
            bytes[offset] = value;
        }
        write_bytes(path, bytes);
        const FileReport report = check_chunk_file(path, {0, 0}, SEED);
        EXPECT_EQ(report.detail, c.detail);
        EXPECT_EQ(report.verdict, c.detail.empty() ? Verdict::OK : Verdict::BAD_FIELD);
        // Counted for what the game plays: bad tiles are generation's, so they never count; the
        // valid case changed tile (0, 0).
        EXPECT_EQ(report.changed_tiles, std::optional<uint64_t>(c.detail.empty() ? 1 : 0));
    }
}

// Tries both sides of the limit: 23571 bytes are short, 23572 ok and 23573 long, and an empty file
// is short as well, not unreadable. The name also covers a negative coordinate.
TEST(CheckChunkFile, SizesAroundTheChunkFileSize) {
    testing::TempDir temp;
    const std::string path = (temp.path() / "-1_2.chunk").string();
    const std::vector<uint8_t> whole = chunk_bytes(generate_chunk({-1, 2}, SEED));
    for (const size_t size :
         {size_t{0}, size_t{1}, CHUNK_FILE_SIZE - 1, CHUNK_FILE_SIZE, CHUNK_FILE_SIZE + 1}) {
        std::vector<uint8_t> bytes = whole;
        // Cuts the chunk or pads it with zero bytes, depending on the size.
        bytes.resize(size, 0);
        write_bytes(path, bytes);
        const FileReport report = check_chunk_file(path, {-1, 2}, SEED);
        const Verdict want = size < CHUNK_FILE_SIZE   ? Verdict::SHORT
                             : size > CHUNK_FILE_SIZE ? Verdict::LONG
                                                      : Verdict::OK;
        EXPECT_EQ(report.verdict, want) << size;
    }
    // A file that does not exist yields a report with the system's error text as its detail,
    // rather than an exception.
    EXPECT_EQ(check_chunk_file((temp.path() / "3_3.chunk").string(), {3, 3}, SEED).detail,
              "No such file or directory");
}

TEST(CheckChunkFile, ChangedTilesCountAgainstTheSeed) {
    testing::TempDir temp;
    const std::string path = (temp.path() / "0_0.chunk").string();
    write_bytes(path, chunk_bytes(generate_chunk({0, 0}, SEED)));
    EXPECT_EQ(check_chunk_file(path, {0, 0}, SEED).changed_tiles, 0u);
    // Under another seed the same file is mostly the player's changes.
    const std::optional<uint64_t> other = check_chunk_file(path, {0, 0}, 1).changed_tiles;
    // Stops the test here if there is no count, since the next line dereferences it.
    ASSERT_TRUE(other);
    EXPECT_GT(*other, 100u);
}

TEST(CheckCommand, BadCommandLinesAndMissingWorlds) {
    testing::TempDir temp;
    fs::create_directories(temp.path() / "empty");
    const std::string dir = temp.path().string();
    const std::string range =
        "is not a whole number from -9223372036854775808 to 9223372036854775807";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_first_line;
    };
    const std::vector<Case> cases{
        {{}, 2, "larch-check: WORLD is required"},
        {{"a", "b"}, 2, "larch-check: The following argument was not expected: b"},
        {{"--seed", "x", dir}, 2, "larch-check: --seed: 'x' " + range},
        {{"--seed", "-9223372036854775809", dir},
         2,
         "larch-check: --seed: '-9223372036854775809' " + range},
        {{"--seed"}, 2, "larch-check: --seed: 1 required N missing"},
        {{"--threads", "0", dir},
         2,
         "larch-check: --threads: '0' is not a whole number from 1 to 4096"},
        {{"--threads", "4097", dir},
         2,
         "larch-check: --threads: '4097' is not a whole number from 1 to 4096"},
        {{"--fix", dir}, 2, "larch-check: The following argument was not expected: --fix"},
        {{""}, 2, "larch-check: WORLD: the world's name is empty"},
        {{dir + "/nowhere"},
         1,
         "larch-check: cannot read world directory " + dir + "/nowhere: No such file or directory"},
        {{dir + "/empty"},
         1,
         "larch-check: " + dir + "/empty is not a world directory: cannot read " + dir +
             "/empty/chunks: No such file or directory"},
        {{"--repair", dir + "/nowhere"},
         1,
         "larch-check: cannot read world directory " + dir + "/nowhere: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err_first_line);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err_first_line);
        if (c.status == 2) {
            EXPECT_NE(
                r.err.find(
                    "\nUsage: larch-check [--seed N] [--json] [--repair] [--threads N] [--data-dir "
                    "DIR] WORLD\n"),
                std::string::npos)
                << r.err;
        } else {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
        }
    }
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--repair"), std::string::npos);
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("larch-check ", 0), 0u);
}

TEST(CheckCommand, SeedChangesTheCountOfChangedTiles) {
    testing::TempDir temp;
    fs::create_directories(temp.path() / "chunks");
    write_bytes(temp.path() / "chunks" / "0_0.chunk", chunk_bytes(generate_chunk({0, 0}, 42)));
    ASSERT_EQ(write_world_info(temp.path().string(), {"w", 42}), "");
    const Result own = run({"--json", "--seed", "42", temp.path().string()});
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(nlohmann::json::parse(own.out)["files"][0]["changed_tiles"], 0);
    // On one thread, the same report.
    EXPECT_EQ(run({"--json", "--threads", "1", "--seed", "42", temp.path().string()}).out, own.out);
    // Without world.json the world is the game's older one, of seed 10172020.
    fs::remove(temp.path() / "world.json");
    const Result game = run({"--json", temp.path().string()});
    EXPECT_EQ(game.status, 0);  // changed tiles are not problems
    EXPECT_GT(nlohmann::json::parse(game.out)["files"][0]["changed_tiles"], 0);
}

TEST(CheckCommand, NamesWithControlBytesCannotGarbleTheReports) {
    struct Case {
        std::string name;   // of the world, which holds a short file
        std::string shown;  // how the plain report shows it
    };
    // Windows refuses bytes below 0x20 in a name, and its names are UTF-16, which always
    // convert to UTF-8: DEL is the one control byte a name there can hold.
    const std::vector<Case> cases{
#ifndef _WIN32
        // A terminal escape and a byte that is not UTF-8.
        {"w\x1b]0;x\x07\xff", "w\\x1b]0;x\\x07"},
#endif
        {"w\x7f[2J\x7f", "w\\x7f[2J\\x7f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        testing::TempDir temp;
        const fs::path world = temp.path() / c.name;
        fs::create_directories(world / "chunks");
        write_bytes(world / "chunks" / "0_0.chunk", {0});
        const Result json = run({"--json", world.string()});
        EXPECT_EQ(json.status, 1);
        const nlohmann::json doc = nlohmann::json::parse(json.out);  // valid despite the bytes
        EXPECT_EQ(doc["files"][0]["verdict"], "short");
        const Result plain = run({"--repair", world.string()});
        EXPECT_EQ(plain.status, 0);
        for (const char control : {'\x1b', '\x07', '\x7f'}) {
            EXPECT_EQ(plain.out.find(control), std::string::npos) << plain.out;
        }
        EXPECT_NE(plain.out.find(c.shown), std::string::npos) << plain.out;
        EXPECT_NE(plain.out.find("/chunks/0_0.chunk: short"), std::string::npos) << plain.out;
    }
}

// A world of seed 42 that the game made: world.json and two whole chunk files of that seed.
class CheckWorldFileTest : public ::testing::Test {
protected:
    // Writes just the chunk files, so that each test can choose whether world.json is present,
    // damaged or missing. The directory's name matters: the repair test expects "w42" as the name
    // it writes into world.json.
    CheckWorldFileTest() : world_((temp_.path() / "w42").string()) {
        fs::create_directories(world_ + "/chunks");
        for (const Vec2i position : {Vec2i{0, 0}, Vec2i{-1, 3}}) {
            write_bytes(fs::path(world_) / "chunks" / chunk_file_name(position),
                        chunk_bytes(generate_chunk(position, 42)));
        }
    }

    // Stores the text as it is, which lets a test write contents that are not valid JSON.
    void write_world_file(const std::string& text) {
        write_bytes(fs::path(world_) / "world.json",
                    std::vector<uint8_t>(text.begin(), text.end()));
    }

    testing::TempDir temp_;
    std::string world_;
};

// The seed in world.json decides. A matching --seed changes nothing; a different one ends the run
// with status 2 before any check or repair, because counts against the wrong seed would mean
// nothing.
TEST_F(CheckWorldFileTest, TakesTheSeedFromWorldJsonAndCrossChecksSeed) {
    ASSERT_EQ(write_world_info(world_, {"w42", 42}), "");
    const std::string summary = world_ +
                                ": 2 chunk files: 2 ok, 0 short, 0 long, 0 unreadable, 0 "
                                "misplaced, 0 bad-field; 0 changed tiles; 0 other entries (0 stale "
                                "temporary files)\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{world_}, std::vector<std::string>{"--seed", "42", world_}}) {
        const Result result = run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, summary);
    }
    const Result json = run({"--json", world_});
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["seed"], 42);
    EXPECT_EQ(document["world_file"]["verdict"], "ok");
    EXPECT_EQ(document["problems"], 0);

    const auto before = snapshot(world_);
    const Result other = run({"--seed", "10172020", "--repair", world_});
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(other.err, "larch-check: World w42 was made with seed 42, not 10172020\n");
    EXPECT_EQ(snapshot(world_), before);
}

TEST_F(CheckWorldFileTest, DamagedWorldJsonIsAProblemThatRepairLeavesAlone) {
    // Cut off in the middle of the seed. The 4 that is left must not be taken for the seed, so the
    // whole file counts as damaged.
    write_world_file("{\"format\": 1, \"name\": \"w42\", \"seed\": 4");
    const auto before = snapshot(world_);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{world_}, std::vector<std::string>{"--repair", world_}}) {
        const Result result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.out.find(world_ + "/world.json: damaged: not valid JSON\n"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(snapshot(world_), before);
    }
    // Without a seed no tile can be called changed; with one they are counted against it.
    nlohmann::json document = nlohmann::json::parse(run({"--json", world_}).out);
    EXPECT_TRUE(document["seed"].is_null());
    EXPECT_TRUE(document["files"][0]["changed_tiles"].is_null());
    // The one problem is world.json itself; both chunk files are ok.
    EXPECT_EQ(document["problems"], 1);
    document = nlohmann::json::parse(run({"--json", "--seed", "42", world_}).out);
    EXPECT_EQ(document["files"][0]["changed_tiles"], 0);
    // A damaged world.json has no seed to contradict, so any --seed is accepted, even one the
    // chunks were not made with.
    document = nlohmann::json::parse(run({"--json", "--seed", "7", world_}).out);
    EXPECT_GT(document["files"][0]["changed_tiles"].get<int>(), 0);
}

TEST_F(CheckWorldFileTest, RepairWritesAMissingWorldJsonOnlyWithAGivenSeed) {
    const auto before = snapshot(world_);
    Result result = run({"--repair", world_});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(snapshot(world_), before);  // never a seed of its own making
    // Counted against the game's seed, the seed-42 chunks look changed.
    EXPECT_EQ(result.out.find("; 0 changed tiles;"), std::string::npos) << result.out;

    // A world with chunk files and no world.json is the game's older world, of the game's
    // seed: the seed that fits it is that one, and any other is refused.
    result = run({"--repair", "--seed", "42", world_});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "larch-check: World w42 was made with seed 10172020, not 42\n");
    EXPECT_EQ(snapshot(world_), before);

    result = run({"--repair", "--seed", "10172020", world_ + "/"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(world_ + "//world.json: written with seed 10172020\n"),
              std::string::npos)
        << result.out;
    const WorldInfoRead read = read_world_info(world_);
    ASSERT_EQ(read.status, WorldInfoRead::OK);
    EXPECT_EQ(read.info.name, "w42");
    EXPECT_EQ(read.info.seed, 10172020);
    EXPECT_EQ(run({"--seed", "43", world_}).status, 2);

    // Only a new, empty world takes the seed given.
    fs::remove(world_ + "/world.json");
    for (const auto& entry : fs::directory_iterator(world_ + "/chunks")) {
        fs::remove(entry.path());
    }
    result = run({"--repair", "--seed", "42", world_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_world_info(world_).info.seed, 42);
}

TEST_F(CheckWorldFileTest, UnreadableWorldJsonIsAProblem) {
    fs::create_directory(fs::path(world_) / "world.json");  // a directory in its place
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", world_},
          std::vector<std::string>{"--json", "--repair", world_}}) {
        const Result result = run(args);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        const nlohmann::json document = nlohmann::json::parse(result.out);
        EXPECT_EQ(document["world_file"]["verdict"], "unreadable");
        EXPECT_EQ(document["world_file"]["detail"], "Is a directory");
        EXPECT_EQ(document["problems"], 1);
    }
    const Result plain = run({world_});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.out.find(world_ + "/world.json: unreadable: Is a directory\n"),
              std::string::npos)
        << plain.out;
}

TEST_F(CheckWorldFileTest, RepairRefusesAWorldWhoseChunksIsALink) {
    if (!testing::symbolic_links_work()) {
        GTEST_SKIP() << "this system makes no symbolic links for the test (wine, or Windows "
                        "without the privilege)";
    }
    // X/chunks -> this world's chunks: a repair of X would write outside the world it locked.
    const std::string other = (temp_.path() / "X").string();
    fs::create_directories(other);
    fs::create_directory_symlink(world_ + "/chunks", other + "/chunks");
    write_bytes(fs::path(world_) / "chunks" / "7_7.chunk", {1, 2, 3});  // a short file
    const auto before = snapshot(world_ + "/chunks");
    const Result result = run({"--repair", other});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "larch-check: World " + other +
                              " is refused: its chunks directory is a symbolic link, and every "
                              "file of a world stays inside the world\n");
    EXPECT_EQ(snapshot(world_ + "/chunks"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
}

// Refuses to create any file but the world's lock file (which a Windows lock creates), so
// world.json cannot be written.
class NoNewFilesFileSystem : public FileSystem {
public:
    int openat(int dir, const std::string& name, int flags, unsigned mode) override {
        if ((flags & OPEN_CREATE) != 0 && name != LOCK_FILE_NAME) {
            errno = ENOSPC;
            return -1;
        }
        return FileSystem::openat(dir, name, flags, mode);
    }
};

TEST_F(CheckWorldFileTest, RepairThatCannotWriteWorldJsonFails) {
    NoNewFilesFileSystem no_new_files;
    const FileSystemOverride layer(no_new_files);
    const Result result = run({"--repair", "--seed", "10172020", world_});
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_EQ(result.err, "larch-check: cannot write " + world_ +
                              "/world.json: creating temporary file: No space left on device\n");
    EXPECT_NE(result.out.find(world_ + "/world.json: not repaired: "), std::string::npos)
        << result.out;
    EXPECT_EQ(read_world_info(world_).status, WorldInfoRead::MISSING);
}

}  // namespace
}  // namespace larch::check
