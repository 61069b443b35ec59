/*
 * Tests how a world's name and seed are written to world.json, read back and turned into the seed
 * a world is played with. Reading yields a status, with a reason when the file is damaged, and
 * world_info_problem turns a failed read into one message. The seed rule takes such a read result
 * together with whether chunks exist and which seed was asked for. Most file tests work in a
 * temporary directory of their own, while the seed table uses read results built by hand and
 * touches no disk.
 */
#include "world/world_info.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "support/temp_dir.hpp"
#include "support/world_files.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;

// Passes exactly the bytes of the text, without a terminating null, so that sizes and contents in
// the tests are what the string shows.
void write_text(const fs::path& path, const std::string& text) {
    testing::write_bytes(path,
                         std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(WorldInfo, WrittenFileReadsBackWithEverySeed) {
    const TempDir dir;
    // The two extremes show that a seed survives as a full 64-bit integer; passing through a
    // double would round the largest one. Each round writes over the file of the one before, so
    // replacing an existing file is covered too.
    for (const int64_t seed : {int64_t{42}, int64_t{0}, std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max()}) {
        SCOPED_TRACE(seed);
        ASSERT_EQ(write_world_info(dir.path().string(), {"My world", seed}), "");
        const WorldInfoRead read = read_world_info(dir.path().string());
        ASSERT_EQ(read.status, WorldInfoRead::OK) << read.reason;
        EXPECT_EQ(read.info.name, "My world");
        EXPECT_EQ(read.info.seed, seed);
    }
    // Only the file itself: its temporary file was renamed over it.
    EXPECT_EQ(testing::file_names(dir.path()), std::vector<std::string>{"world.json"});
    const std::vector<uint8_t> bytes = read_bytes(dir.path() / "world.json");
    // The seed in this text is the last one of the loop above, the int64_t maximum, so reordering
    // that list changes the expected bytes. The layout, including the final newline, is compared
    // exactly.
    EXPECT_EQ(
        std::string(bytes.begin(), bytes.end()),
        "{\n  \"format\": 1,\n  \"name\": \"My world\",\n  \"seed\": 9223372036854775807\n}\n");
}

// A missing file and a missing world directory give the same status, while something that exists
// but cannot be read as a file gets a different one. That keeps a read failure from passing for a
// world without a world.json.
TEST(WorldInfo, MissingFileIsMissingAndADirectoryInItsPlaceIsUnreadable) {
    const TempDir dir;
    EXPECT_EQ(read_world_info(dir.path().string()).status, WorldInfoRead::MISSING);
    EXPECT_EQ(read_world_info((dir.path() / "no_such_world").string()).status,
              WorldInfoRead::MISSING);
    fs::create_directory(dir.path() / "world.json");
    const WorldInfoRead read = read_world_info(dir.path().string());
    EXPECT_EQ(read.status, WorldInfoRead::UNREADABLE);
    EXPECT_EQ(world_info_problem(read),
              "Cannot read world file " + dir.path().string() + "/world.json" + ": Is a directory");
}

TEST(WorldInfo, DamagedFilesAreNeverGuessedAt) {
    const std::string whole = R"({"format": 1, "name": "w", "seed": 42})";
    // Each pair is a file's text and the exact reason expected. Cutting six characters off the
    // whole text ends it at "seed with its quote still open. The seed one above the maximum is
    // quoted digit for digit, but the one below the minimum fits no 64-bit integer and appears as
    // a floating-point number. Depth counts the outer object: [[[42]]] reaches level 4 and fails
    // only as a seed, while [[[[42]]]] reaches level 5 and is refused for its nesting. Quoted text
    // stops after 32 characters, the opening quote and 31 more.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "the file is empty"},
        {whole.substr(0, whole.size() - 6), "not valid JSON"},  // truncated
        {"seed = 42", "not valid JSON"},
        {"[1, \"w\", 42]", "not a JSON object"},
        {R"({"format": 1, "name": "w"})", "no \"seed\" field"},
        {R"({"name": "w", "seed": 42})", "no \"format\" field"},
        {R"({"format": 2, "name": "w", "seed": 42})", "\"format\" is 2, not 1"},
        {R"({"format": 1, "name": 7, "seed": 42})", "\"name\" is not a string"},
        {R"({"format": 1, "name": "w", "seed": 9223372036854775808})",
         "\"seed\" is 9223372036854775808, not a whole number from -9223372036854775808 to "
         "9223372036854775807"},
        {R"({"format": 1, "name": "w", "seed": -9223372036854775809})",
         "\"seed\" is -9.223372036854776e+18, not a whole number from -9223372036854775808 to "
         "9223372036854775807"},
        {R"({"format": 1, "name": "w", "seed": 4.5})",
         "\"seed\" is 4.5, not a whole number from -9223372036854775808 to 9223372036854775807"},
        {R"({"format": 1, "name": "w", "seed": "42"})",
         "\"seed\" is \"42\", not a whole number from -9223372036854775808 to "
         "9223372036854775807"},
        {std::string(MAX_WORLD_INFO_SIZE + 1, ' '), "larger than 65536 bytes"},
        // Nesting deeper than the format could need, even far under the size limit, and a key
        // given twice (which a reader could take either way) are refused before any field.
        {R"({"format": 1, "name": "w", "seed": [[[[42]]]]})", "nested deeper than 4 levels"},
        {R"({"format": 1, "name": "w", "seed": [[[42]]]})",
         "\"seed\" is [[[42]]], not a whole number from -9223372036854775808 to "
         "9223372036854775807"},
        {"{\"seed\": " + std::string(30000, '[') + std::string(30000, ']') + "}",
         "nested deeper than 4 levels"},
        {R"({"format": 1, "name": "w", "seed": 42, "seed": 7})", "the key \"seed\" is given twice"},
        {R"({"format": 1, "name": "w", "seed": 42, "x": {"a": 1, "a": 2}})",
         "the key \"a\" is given twice"},
        // A message quotes only a short prefix of a stored value or key.
        {R"({"format": 1, "name": "w", "seed": ")" + std::string(1000, 'x') + "\"}",
         "\"seed\" is \"" + std::string(31, 'x') +
             "..., not a whole number from "
             "-9223372036854775808 to 9223372036854775807"},
        {"{\"" + std::string(500, 'k') + "\": 1, \"" + std::string(500, 'k') + "\": 2}",
         "the key \"" + std::string(31, 'k') + "... is given twice"},
    };
    for (const auto& [text, reason] : cases) {
        // Only the start of the text labels a failure, as some cases are tens of thousands of
        // characters long.
        SCOPED_TRACE(text.substr(0, 60));
        // A fresh directory for each case, so no file from an earlier one can affect the result.
        const TempDir dir;
        write_text(dir.path() / "world.json", text);
        const WorldInfoRead read = read_world_info(dir.path().string());
        EXPECT_EQ(read.status, WorldInfoRead::DAMAGED);
        EXPECT_EQ(read.reason, reason);
        EXPECT_EQ(world_info_problem(read),
                  "World file " + dir.path().string() + "/world.json" + " is damaged: " + reason);
    }
}

// The limit is inclusive: this file is accepted, while one byte more is refused in the table
// above.
TEST(WorldInfo, AFileOfExactlyTheSizeLimitIsRead) {
    const TempDir dir;
    std::string text = R"({"format": 1, "name": "w", "seed": 42})";
    // Spaces after the closing brace are valid JSON whitespace, so only the size is put to the
    // test. The text has 38 characters, so with a limit of 65536 it gets 65498 spaces.
    const std::string padded = text + std::string(MAX_WORLD_INFO_SIZE - text.size(), ' ');
    ASSERT_EQ(padded.size(), MAX_WORLD_INFO_SIZE);
    write_text(dir.path() / "world.json", padded);
    const WorldInfoRead read = read_world_info(dir.path().string());
    EXPECT_EQ(read.status, WorldInfoRead::OK) << read.reason;
    EXPECT_EQ(read.info.seed, 42);
}

TEST(WorldInfo, ReadAndWrittenThroughTheWorldDirectorysDescriptor) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows renames no directory that a program holds open";
#endif
    const TempDir dir;
    const fs::path world = dir.path() / "w";
    fs::create_directory(world);
    // Opened before the rename, because the descriptor stays bound to the directory itself and not
    // to its name. The Descriptor object keeps it open for the write and the later read.
    const Descriptor fd(
        file_system().openat(CURRENT_DIRECTORY, world.string(), OPEN_READ | OPEN_DIRECTORY, 0));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(write_world_info(fd.get(), world.string(), {"w", 42}), "");
    // Renamed, and another world put in its place: the descriptor still reads its own.
    fs::rename(world, dir.path() / "w-real");
    // The impostor has a valid world.json with seed 7, so a read that went by path would succeed
    // and show itself by the wrong seed.
    fs::create_directory(world);
    write_text(world / "world.json", R"({"format": 1, "name": "other", "seed": 7})");
    const WorldInfoRead read = read_world_info(fd.get(), world.string());
    ASSERT_EQ(read.status, WorldInfoRead::OK) << read.reason;
    EXPECT_EQ(read.info.seed, 42);
    // The reported path is built from the name passed in, even though that name now leads to the
    // other world; the contents came through the descriptor.
    EXPECT_EQ(read.path, (world / "world.json").string());
}

// The seed rule as one table: what each program plays a world with, or why not.
TEST(SeedRule, AWorldsSeedIsItsWorldJsonsTheGamesForAnOlderWorldAndOnlyANewOneTakesOne) {
    // The three read results are set up by hand with just the fields the rule needs. The damaged
    // one carries a path and a reason because the expected message contains both.
    WorldInfoRead ok;
    ok.status = WorldInfoRead::OK;
    ok.info = {"named", 42};
    WorldInfoRead missing;
    missing.status = WorldInfoRead::MISSING;
    WorldInfoRead damaged;
    damaged.status = WorldInfoRead::DAMAGED;
    damaged.path = "w/world.json";
    damaged.reason = "not valid JSON";
    // An empty optional stands for no seed asked, which differs from asking for seed 0.
    const std::optional<int64_t> none;
    // The read member is a reference, so the results above must outlive the table. On a mismatch
    // the expected seed is the world's own, not the one asked for: a world made with 42 and asked
    // for 7 still yields 42. Without a world.json, existing chunks tie the world to GAME_SEED, and
    // only without chunks does the asked seed count. A damaged file yields UNKNOWN whatever is
    // asked.
    const struct {
        const char* name;
        const WorldInfoRead& read;
        bool has_chunk_files;
        std::optional<int64_t> asked;
        WorldSeed::Status status;
        int64_t seed;
        std::string message;
    } cases[] = {
        {"world.json, no seed asked", ok, true, none, WorldSeed::KNOWN, 42, ""},
        {"world.json, its seed asked", ok, true, 42, WorldSeed::KNOWN, 42, ""},
        {"world.json, no chunks yet, another seed", ok, false, 7, WorldSeed::MISMATCH, 42,
         "World named was made with seed 42, not 7"},
        {"older world, no seed asked", missing, true, none, WorldSeed::KNOWN, GAME_SEED, ""},
        {"older world, the game's seed asked", missing, true, GAME_SEED, WorldSeed::KNOWN,
         GAME_SEED, ""},
        {"older world, another seed", missing, true, 42, WorldSeed::MISMATCH, GAME_SEED,
         "World w was made with seed 10172020, not 42"},
        {"new world, no seed asked", missing, false, none, WorldSeed::NEW, GAME_SEED, ""},
        {"new world, a seed asked", missing, false, 42, WorldSeed::NEW, 42, ""},
        {"damaged world.json", damaged, true, none, WorldSeed::UNKNOWN, GAME_SEED,
         "World file w/world.json is damaged: not valid JSON"},
        {"damaged world.json, a seed asked", damaged, false, 42, WorldSeed::UNKNOWN, GAME_SEED,
         "World file w/world.json is damaged: not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "w" names the world only where no name was read: the messages say "World w" for a
        // missing file but "World named" when world.json supplied one.
        const WorldSeed rule = world_seed(c.read, c.has_chunk_files, "w", c.asked);
        EXPECT_EQ(rule.status, c.status);
        EXPECT_EQ(rule.seed, c.seed);
        EXPECT_EQ(rule.message, c.message);
    }
}

TEST(SeedRule, AChunksDirectoryHoldsEntriesUnlessItIsMissingOrEmpty) {
    const TempDir dir;
    EXPECT_FALSE(chunks_directory_has_entries(CURRENT_DIRECTORY, (dir.path() / "chunks").string()));
    fs::create_directory(dir.path() / "chunks");
    EXPECT_FALSE(chunks_directory_has_entries(CURRENT_DIRECTORY, (dir.path() / "chunks").string()));
    // The entry is deliberately not named like a chunk file; its presence alone makes the
    // directory count as holding entries.
    write_text(dir.path() / "chunks" / "notes", "x");
    EXPECT_TRUE(chunks_directory_has_entries(CURRENT_DIRECTORY, (dir.path() / "chunks").string()));
    // A link is never followed, and never taken for a new world.
    std::error_code no_link;
    // The target "elsewhere" does not exist, so following the link would look like a missing
    // directory and give false. The error_code overload reports a refusal instead of throwing, as
    // Windows may deny links to ordinary users.
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "link", no_link);
    if (no_link) {
        GTEST_SKIP() << "this system makes no symbolic link here: " << no_link.message();
    }
    EXPECT_TRUE(chunks_directory_has_entries(CURRENT_DIRECTORY, (dir.path() / "link").string()));
}

// The world directory does not exist, so the first step, creating the temporary file, already
// fails. The message joins that step with the system's error text, and the empty parent shows that
// the directory was not created on the way.
TEST(WorldInfo, AFailedWriteSaysWhichStepAndLeavesNoFile) {
    const TempDir dir;
    const std::string missing = (dir.path() / "gone").string();
    EXPECT_EQ(write_world_info(missing, {"w", 1}),
              "creating temporary file: No such file or directory");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace larch
