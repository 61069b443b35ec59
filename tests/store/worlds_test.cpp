/*
 * Exercises opening, listing, renaming and deleting worlds against a real directory tree, checking
 * exact messages, statuses and bytes on disk. The fixture gives a test its own temporary working
 * directory, so the relative path "worlds" names a tree nothing else uses. Tests build worlds with
 * the game's functions or by writing files by hand, and compare snapshots taken before and after a
 * refused call to show that it changed nothing. Faults and races come from a FileSystem subclass
 * installed with FileSystemOverride for one scope. An opened world_ holds its directory's lock, so
 * it must be reset before another opening or lock of that directory.
 */
#include "store/worlds.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fs/recording_file_system.hpp"
#include "support/made_files.hpp"
#include "support/temp_dir.hpp"
#include "support/world_files.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::snapshot;
using testing::write_bytes;

// The constructor body runs once every member is built, so "worlds" is created after the working
// directory has moved into the temporary one.
class WorldsTest : public ::testing::Test {
protected:
    WorldsTest() { fs::create_directories("worlds"); }

    // Opens the world as start-up does; the failure, if any. Standard output is kept in out_.
    std::optional<StartUpFailure> open(const std::string& name, std::optional<int64_t> seed) {
        // Dropping the previous World releases its lock. Tests that open one world several times
        // rely on this, or they could meet the lock they hold themselves.
        world_ = World{};
        ::testing::internal::CaptureStdout();
        // On success world_ holds the opened world and its lock; a test that goes on to use
        // get_chunk() needs this call to have returned no failure.
        std::optional<StartUpFailure> failure = open_world("worlds", name, seed, world_);
        out_ = ::testing::internal::GetCapturedStdout();
        return failure;
    }

    // The length comes from the string, not from a terminator, so an empty text makes an empty
    // file and no zero byte is added.
    void write_text(const fs::path& path, const std::string& text) {
        write_bytes(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

    std::string text_of(const fs::path& path) {
        const std::vector<uint8_t> bytes = read_bytes(path);
        return {bytes.begin(), bytes.end()};
    }

    // Order matters: the directory must exist before cwd_ enters it. Destruction runs backwards,
    // so world_ lets its lock go first, then cwd_ is undone, and the temporary directory is
    // removed last.
    testing::TempDir dir_;
    testing::ScopedCwd cwd_{dir_.path()};
    World world_;
    std::string out_;
};

TEST_F(WorldsTest, NewWorldKeepsItsSeedAndItsChunksAreThatSeedsChunks) {
    ASSERT_EQ(open("seed 42", 42), std::nullopt);
    // The notice appears only when the directory is missing at opening; the reopenings below
    // expect no output.
    EXPECT_EQ(out_, "Data dir: worlds/seed 42 does not exist\n");
    EXPECT_EQ(world_.name, "seed 42");
    EXPECT_EQ(world_.data_path, "worlds/seed 42");
    EXPECT_EQ(world_.seed, 42);
    EXPECT_TRUE(world_.lock.held());
    // Compares the whole text, so indentation, key order and the closing newline are all part of
    // what is checked.
    EXPECT_EQ(text_of("worlds/seed 42/world.json"),
              "{\n  \"format\": 1,\n  \"name\": \"seed 42\",\n  \"seed\": 42\n}\n");

    const std::vector<Vec2i> positions{{0, 0}, {-1, 2}, {5, -3}};
    // Asking for a chunk that is not on disk generates it and saves it, which is what puts the
    // files read by the next loop in place. Negative coordinates are included because they end up
    // in the file names too.
    for (const Vec2i position : positions) {
        get_chunk(world_, position);
    }
    for (const Vec2i position : positions) {
        // The expected bytes are computed from the literal 42 rather than from world_.seed, so a
        // world that used a wrong seed consistently would still fail.
        const ChunkBytes expected = encode_chunk(generate_chunk(position, 42));
        EXPECT_EQ(read_bytes(chunk_file_path(world_, position)),
                  std::vector<uint8_t>(expected.begin(), expected.end()));
    }
    // 42 was not the game's seed, so these are not the chunks the game's seed would give.
    EXPECT_NE(generate_chunk({0, 0}, 42), generate_chunk({0, 0}, GAME_SEED));

    // Reopened without a seed, or with its own, it keeps 42 and writes nothing.
    const std::vector<std::string> before = snapshot("worlds");
    // Both passes must give 42: an absent seed takes the one in world.json, and an equal seed is
    // accepted as no conflict.
    for (const std::optional<int64_t> asked :
         {std::optional<int64_t>{}, std::optional<int64_t>{42}}) {
        ASSERT_EQ(open("seed 42", asked), std::nullopt);
        EXPECT_EQ(world_.seed, 42);
        EXPECT_EQ(out_, "");
        EXPECT_EQ(snapshot("worlds"), before);
    }
}

TEST_F(WorldsTest, AnotherSeedForAnExistingWorldIsRefusedBeforeAnythingIsWritten) {
    // A negative seed also checks that the sign survives being stored in world.json and printed in
    // the message.
    ASSERT_EQ(open("w", -7), std::nullopt);
    get_chunk(world_, {0, 0});
    // A world made by an older game: chunks, no world.json; its seed is the game's.
    fs::create_directories("worlds/old/chunks");
    const ChunkBytes old_chunk = encode_chunk(generate_chunk({0, 0}, GAME_SEED));
    write_bytes("worlds/old/chunks/0_0.chunk", old_chunk);
    const std::vector<std::string> before = snapshot("worlds");

    // The second case asks for the game's own seed explicitly. It must be refused like any other
    // mismatch, not taken as "no seed given". The third has no world.json to compare with, so the
    // conflict is found from the seed that such a world is taken to have.
    const std::vector<std::tuple<std::string, int64_t, std::string>> cases{
        {"w", 42, "World w was made with seed -7, not 42"},
        {"w", GAME_SEED, "World w was made with seed -7, not 10172020"},
        {"old", 42, "World old was made with seed 10172020, not 42"},
    };
    for (const auto& [name, seed, message] : cases) {
        SCOPED_TRACE(message);
        const std::optional<StartUpFailure> failure = open(name, seed);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, message);
        // Status 2 marks a seed that conflicts with the world; the other refused openings in these
        // tests give 1.
        EXPECT_EQ(failure->status, 2);
        EXPECT_EQ(snapshot("worlds"), before);
    }
}

TEST_F(WorldsTest, WorldOfAnOlderGameOpensWithEveryFileUnchangedAndGainsItsWorldFile) {
    // As today's game leaves a world: chunk files, one kept aside, one of another seed's bytes.
    fs::create_directories("worlds/test_world/chunks");
    // The second and third entries hold chunks that the game's seed would not generate, so a file
    // that was regenerated instead of kept would show in its bytes.
    const std::vector<std::pair<std::string, ChunkBytes>> files{
        {"0_0.chunk", encode_chunk(generate_chunk({0, 0}, GAME_SEED))},
        {"-1_0.chunk", encode_chunk(testing::random_chunk({-1, 0}, 3))},
        {"2_2.chunk.damaged", encode_chunk(testing::random_chunk({2, 2}, 4))},
    };
    for (const auto& [name, bytes] : files) {
        write_bytes(fs::path("worlds/test_world/chunks") / name, bytes);
    }
    // Only the chunks directory is compared, because the first opening is expected to add
    // world.json beside it.
    std::vector<std::string> before = snapshot("worlds/test_world/chunks");

    // The first pass finds no world.json and creates it; the second finds the one just written and
    // must agree with it.
    for (const std::optional<int64_t> asked :
         {std::optional<int64_t>{}, std::optional<int64_t>{GAME_SEED}}) {
        ASSERT_EQ(open("test_world", asked), std::nullopt);
        EXPECT_EQ(out_, "");
        EXPECT_EQ(world_.seed, GAME_SEED);
        EXPECT_EQ(snapshot("worlds/test_world/chunks"), before);
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(read_bytes(fs::path("worlds/test_world/chunks") / name),
                      std::vector<uint8_t>(bytes.begin(), bytes.end()))
                << name;
        }
        const WorldInfoRead read = read_world_info("worlds/test_world");
        ASSERT_EQ(read.status, WorldInfoRead::OK);
        EXPECT_EQ(read.info.name, "test_world");
        EXPECT_EQ(read.info.seed, GAME_SEED);
    }
    // Loading reads the file as it stands.
    EXPECT_EQ(get_chunk(world_, {-1, 0}), testing::random_chunk({-1, 0}, 3));
}

TEST_F(WorldsTest, DamagedWorldFileStopsTheGameWithNothingWritten) {
    const std::string whole = R"({"format": 1, "name": "w", "seed": 42})";
    // The 20-character cut leaves {"format": 1, "name" and so ends in the middle of the object.
    // The last seed is 2^64 - 1: valid JSON that fits an unsigned 64-bit number but not int64_t,
    // and a silent conversion would turn it into -1. The message must quote the number as written.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "is damaged: the file is empty"},
        {whole.substr(0, 20), "is damaged: not valid JSON"},
        {"not json", "is damaged: not valid JSON"},
        {R"({"format": 1, "name": "w", "seed": 18446744073709551615})",
         "is damaged: \"seed\" is 18446744073709551615, not a whole number from "
         "-9223372036854775808 to 9223372036854775807"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        // Starts each case from an empty directory, so nothing left by the case before can affect
        // the result.
        fs::remove_all("worlds/w");
        // No chunks directory: a world that would be made usable is not to be touched either.
        fs::create_directories("worlds/w");
        write_text("worlds/w/world.json", text);
        const std::vector<std::string> before = snapshot("worlds");
        // Giving 42, the very seed the undamaged text holds, must not make the game replace the
        // damaged file.
        for (const std::optional<int64_t> asked :
             {std::optional<int64_t>{}, std::optional<int64_t>{42}}) {
            const std::optional<StartUpFailure> failure = open("w", asked);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message,
                      "World file worlds/w/world.json " + reason + "; the world was not opened");
            EXPECT_EQ(failure->status, 1);
            EXPECT_EQ(snapshot("worlds"), before);
            EXPECT_EQ(out_, "");
        }
    }
    fs::remove_all("worlds/w");
    // A directory in the file's place fails when it is read, not when it is parsed, so the message
    // begins "Cannot read" and carries the system's reason instead of "is damaged".
    fs::create_directories("worlds/w/world.json");
    const std::optional<StartUpFailure> failure = open("w", std::nullopt);
    ASSERT_TRUE(failure);
    EXPECT_EQ(
        failure->message,
        "Cannot read world file worlds/w/world.json: Is a directory; the world was not opened");
    EXPECT_EQ(failure->status, 1);
}

TEST_F(WorldsTest, WorldInUseIsRefusedBeforeItsFileIsRead) {
    fs::create_directories("worlds/w");
    // The file is made unreadable as JSON on purpose: had it been read before the lock was tried,
    // the failure would speak of damage instead of a world in use.
    write_text("worlds/w/world.json", "damaged");
    // A second WorldLock in the same process conflicts with the first, so it can stand in for
    // another running game.
    WorldLock other;
    std::string error;
    ASSERT_EQ(lock_directory("worlds/w", other, error), LockResult::LOCKED);
    const std::optional<StartUpFailure> failure = open("w", std::nullopt);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "World worlds/w is in use by another game");
    EXPECT_EQ(failure->status, 1);
    EXPECT_FALSE(world_.lock.held());
}

TEST_F(WorldsTest, ListShowsEveryWorldWithItsSeedFilesSizeAndLastChange) {
    ASSERT_EQ(open("b new", 42), std::nullopt);
    get_chunk(world_, {0, 0});
    get_chunk(world_, {1, 0});
    // Gives up only the lock; the two chunks and world.json stay on disk to be listed.
    world_.lock = WorldLock{};
    fs::create_directories("worlds/a_old/chunks");
    write_bytes("worlds/a_old/chunks/0_0.chunk", encode_chunk(generate_chunk({0, 0}, GAME_SEED)));
    fs::create_directories("worlds/c-bad");
    write_text("worlds/c-bad/world.json", "{");
    fs::create_directories("worlds/.hidden/chunks");  // no name a world may have
    // Neither this plain file nor the hidden directory may produce a line; the match on the whole
    // output below checks that.
    write_text("worlds/a_file", "not a world");

    // Every entry changed at one known moment, shown in UTC.
    const std::chrono::sys_seconds moment{std::chrono::seconds{1700000000}};  // 2023-11-14 22:13:20
    // This must come after the last write, since a later one would move a modification time away
    // from the moment the expected text names.
    for (const auto& entry : fs::recursive_directory_iterator("worlds")) {
        testing::set_modified(entry.path(), moment);
    }
    const char* old_tz = std::getenv("TZ");
    // A copy is needed because setting TZ may invalidate the pointer getenv() returned. After
    // that, old_tz is used only to tell whether the variable was set at all.
    const std::string saved_tz = old_tz ? old_tz : "";
    // A null value removes the variable. On Windows _putenv_s does so when given an empty string.
    // The tzset call makes the C library take up the change.
    const auto set_tz = [](const char* value) {
#ifdef _WIN32
        _putenv_s("TZ", value == nullptr ? "" : value);
        _tzset();
#else
        value != nullptr ? setenv("TZ", value, 1) : unsetenv("TZ");
        tzset();
#endif
    };
    set_tz("UTC");
    std::ostringstream out;
    list_worlds("worlds", out);
    // Puts the zone back as it was, unset if it was unset, because the environment is shared with
    // every later test in the process.
    set_tz(old_tz != nullptr ? saved_tz.c_str() : nullptr);

    // Lines are in name order although "b new" was made first, and one file is a "chunk file"
    // while none or two are "chunk files". Sizes are left open because space on disk depends on
    // the file system.
    const std::regex expected(
        "a_old: seed 10172020 \\(no world.json yet\\), 1 chunk file, [0-9.]+ (B|KiB|MiB) on disk, "
        "last changed 2023-11-14 22:13:20\n"
        "b new: seed 42, 2 chunk files, [0-9.]+ (KiB|MiB) on disk, last changed 2023-11-14 "
        "22:13:20\n"
        "c-bad: seed unknown \\(world.json is damaged: not valid JSON\\), 0 chunk files, [0-9.]+ "
        "(B|KiB) on disk, last changed 2023-11-14 22:13:20\n");
    // regex_match needs the entire output to fit, so an extra line for any other entry fails the
    // test.
    EXPECT_TRUE(std::regex_match(out.str(), expected)) << out.str();

    std::ostringstream none;
    // A missing directory is listed as no worlds, without any text.
    list_worlds("no_such_dir", none);
    EXPECT_EQ(none.str(), "");
}

// The listing reads through the file-system layer: each call it makes can be seen and failed.
TEST_F(WorldsTest, ListReadsEveryEntryThroughTheLayer) {
    fs::create_directories("worlds/w/chunks");
    write_bytes("worlds/w/chunks/0_0.chunk", encode_chunk(generate_chunk({0, 0}, GAME_SEED)));
    testing::RecordingFileSystem layer;
    // Stays in force until the test ends, so both listings below go through the layer.
    const FileSystemOverride active(layer);
    std::ostringstream listed;
    list_worlds("worlds", listed);
    EXPECT_NE(listed.str().find("w: seed 10172020"), std::string::npos) << listed.str();
    // Taken before the second listing, so it holds the status calls of the fault-free one only.
    const std::vector<testing::FileCall> sizes = layer.only({"statat", "fstatat"});
    const auto sized = [&](const std::string& path) {
        return std::any_of(sizes.begin(), sizes.end(),
                           [&](const testing::FileCall& c) { return c.path == path; });
    };
    EXPECT_TRUE(sized("worlds/w"));
    EXPECT_TRUE(sized("worlds/w/chunks/0_0.chunk"));

    // A chunk file whose status cannot be read counts for nothing on disk; a chunks directory
    // that cannot be listed holds no chunk file the listing can count.
    layer.faults = {{"fstatat", testing::path_contains("0_0.chunk"), EIO},
                    {"read_directory", testing::path_is("worlds/w/chunks"), EIO}};
    std::ostringstream failed;
    list_worlds("worlds", failed);
    EXPECT_NE(failed.str().find(", 0 chunk files, "), std::string::npos) << failed.str();
    // Cuts out the text between the last ", " before " on disk" and that phrase: from "1 chunk
    // file, 8.0 KiB on disk" it returns "8.0 KiB".
    const auto size_of = [](const std::string& line) {
        const size_t end = line.find(" on disk");
        return line.substr(line.rfind(", ", end) + 2, end - line.rfind(", ", end) - 2);
    };
    // With the chunk no longer counted the size has to differ from the first listing's, which
    // shows that the chunk was part of it there.
    EXPECT_NE(size_of(failed.str()), size_of(listed.str())) << failed.str() << listed.str();
}

TEST_F(WorldsTest, ListSizesALinkedWorldThroughItsLinkAndCallsAnEmptyWorldNew) {
    if (!testing::symbolic_links_work()) {
        GTEST_SKIP() << "this system makes no symbolic links for the test (wine, or Windows "
                        "without the privilege)";
    }
    fs::create_directories("elsewhere/linked/chunks");
    write_bytes("elsewhere/linked/chunks/0_0.chunk",
                encode_chunk(generate_chunk({0, 0}, GAME_SEED)));
    ASSERT_EQ(write_world_info("elsewhere/linked", {"linked", 5}), "");
    // The target is absolute because a relative one would be resolved from the link's own
    // directory, "worlds", not from the working directory.
    fs::create_directory_symlink(fs::absolute("elsewhere/linked"), "worlds/linked");
    fs::create_directories("worlds/empty/chunks");
    std::ostringstream out;
    list_worlds("worlds", out);
    // The linked world must show KiB, never plain bytes: the link by itself is far too small for
    // that, so the size has to come from the chunk behind it. The empty world has a chunks
    // directory but no chunk file and no world.json, which makes it new rather than one of an
    // older game.
    const std::regex expected(
        "empty: new, no seed yet, 0 chunk files, [0-9.]+ (B|KiB) on disk, last changed [-0-9: ]+\n"
        "linked: seed 5, 1 chunk file, [0-9.]+ KiB on disk, last changed [-0-9: ]+\n");
    EXPECT_TRUE(std::regex_match(out.str(), expected)) << out.str();
}

TEST_F(WorldsTest, AWorldPathThatIsNotADirectoryIsSaidMissingThenRefusedWithTheTrueReason) {
    if (!testing::symbolic_links_work()) {
        GTEST_SKIP() << "this system makes no symbolic links for the test (wine, or Windows "
                        "without the privilege)";
    }
    // What stands in the world's place, and the reason the refusal gives.
    write_text("worlds/plain", "a file in the world's place");
    // The target is relative to "worlds", so this link points at itself and following it never
    // ends.
    fs::create_symlink("loop", "worlds/loop");
    // Resolves to worlds/plain, the file written above, so the path exists but leads to no
    // directory.
    fs::create_symlink("plain", "worlds/to a file");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"plain", "Not a directory"},
        {"loop", "Too many levels of symbolic links"},
        {"to a file", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = snapshot(dir_.path());
        const std::optional<StartUpFailure> failure = open(c.name, std::nullopt);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->status, 1);
        EXPECT_EQ(failure->message,
                  std::string("World has invalid data_path: worlds/") + c.name + ": " + c.reason);
        // The notice comes out even though something stands at that path; the failure that follows
        // then gives the actual reason.
        EXPECT_EQ(out_, std::string("Data dir: worlds/") + c.name + " does not exist\n");
        EXPECT_EQ(snapshot(dir_.path()), before);
    }
}

TEST_F(WorldsTest, AWorldWhoseChunksIsALinkIsRefusedAndNothingIsWrittenThroughIt) {
    if (!testing::symbolic_links_work()) {
        GTEST_SKIP() << "this system makes no symbolic links for the test (wine, or Windows "
                        "without the privilege)";
    }
    // X/chunks -> Y/chunks: a game on X would write Y's files outside the lock it holds.
    ASSERT_EQ(open("Y", std::nullopt), std::nullopt);
    get_chunk(world_, {0, 0});
    // Releases Y, so that X's refusal can only come from the link and not from Y being in use.
    world_ = World{};
    fs::create_directories("worlds/X");
    fs::create_directory_symlink(fs::absolute("worlds/Y/chunks"), "worlds/X/chunks");
    // Covers the whole temporary directory, so a write that went through the link into Y would be
    // seen as well.
    const auto before = snapshot(dir_.path());
    const std::optional<StartUpFailure> failure = open("X", std::nullopt);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 1);
    EXPECT_EQ(failure->message,
              "World worlds/X is refused: its chunks directory is a symbolic link, and every file "
              "of a world stays inside the world");
    EXPECT_EQ(snapshot(dir_.path()), before);
}

// A world with chunk files, a nested directory, and links inside it that point out of it.
void make_world_with_links(const std::string& name) {
    fs::create_directories("worlds/" + name + "/chunks/deeper/still");
    write_bytes("worlds/" + name + "/chunks/0_0.chunk",
                encode_chunk(generate_chunk({0, 0}, GAME_SEED)));
    // An ASSERT inside a helper leaves only the helper: the failure is recorded, but the calling
    // test runs on.
    ASSERT_EQ(write_world_info("worlds/" + name, {name, 7}), "");
    write_bytes("worlds/" + name + "/chunks/deeper/still/note", {});
    // "outside" is shared by every world made here. A second call finds the directory in place and
    // writes the same empty file again, so one test can make several worlds.
    fs::create_directories("outside/keep");
    write_bytes("outside/keep/precious", {});
    if (!testing::symbolic_links_work()) {
        return;  // the world without its links: what is done to it is still checked
    }
    fs::create_directory_symlink(fs::absolute("outside/keep"),
                                 "worlds/" + name + "/chunks/deeper/dir-link");
    fs::create_symlink(fs::absolute("outside/keep/precious"), "worlds/" + name + "/file-link");
}

TEST_F(WorldsTest, DeleteRemovesOnlyTheWorldsOwnFilesNeverWhatALinkInsidePointsAt) {
    make_world_with_links("doomed");
    // The neighbour's links point at the same outside/keep, and its own files show that deletion
    // stays within the named world.
    make_world_with_links("neighbour");
    ASSERT_EQ(delete_world("worlds", "doomed"), std::nullopt);
    // symlink_status() does not follow links, so a leftover link with no target would still count
    // as existing, where a plain exists() would miss it.
    EXPECT_FALSE(fs::exists(fs::symlink_status("worlds/doomed")));
    EXPECT_TRUE(fs::is_regular_file("outside/keep/precious")) << "a link's target is not touched";
    EXPECT_TRUE(fs::is_regular_file("worlds/neighbour/chunks/0_0.chunk"));
    EXPECT_TRUE(fs::is_regular_file("worlds/neighbour/world.json"));

    // A second deletion finds nothing and is a FAILED, not a REFUSED: no rule forbids it, the
    // system reports the path missing.
    const std::optional<WorldChangeFailure> gone = delete_world("worlds", "doomed");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->kind, WorldChangeFailure::FAILED);
    EXPECT_EQ(gone->message, "Cannot find world worlds/doomed: No such file or directory");
}

TEST_F(WorldsTest, DeleteWorksThroughTheWorldsDescriptorsAndALockFileWhereFlockIsMissing) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no flock to be missing: a world is always locked by LockFileEx "
                    "on its lock file, so there is no fallback to take";
#endif
    make_world_with_links("doomed");
    testing::RecordingFileSystem layer;
    // Every flock() fails with ENOLCK whatever the path, which forces locking onto the game.lock
    // file.
    layer.faults.push_back({"flock", [](const std::string&) { return true; }, ENOLCK});
    {
        const FileSystemOverride use(layer);
        ::testing::internal::CaptureStderr();
        // Standard error is captured around the call and dropped, so anything said about the
        // missing flock() does not clutter the test output.
        ASSERT_EQ(delete_world("worlds", "doomed"), std::nullopt);
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status("worlds/doomed")));
    EXPECT_TRUE(fs::is_regular_file("outside/keep/precious"));
    bool took_lock_file = false;
    // Looks at each recorded call, not just at the end result: a path outside "worlds", or one
    // naming "outside", would show that deletion had followed a link.
    for (const testing::FileCall& call : layer.calls) {
        EXPECT_TRUE(call.path.starts_with("worlds")) << call.call << " " << call.path;
        EXPECT_EQ(call.path.find("outside"), std::string::npos) << call.call << " " << call.path;
        // The lock file gets its name by a hard link, so a linkat() ending in /game.lock is the
        // sign that the fallback was used. The |= keeps the result once one call has matched.
        took_lock_file |= call.call == "linkat" && call.to.ends_with("/game.lock");
    }
    EXPECT_TRUE(took_lock_file) << "held by its lock file throughout";
}

TEST_F(WorldsTest, DeleteAndRenameRefuseAWorldInUseAndChangeNothing) {
    make_world_with_links("held");
    WorldLock other;
    std::string error;
    ASSERT_EQ(lock_directory("worlds/held", other, error), LockResult::LOCKED);
    const auto before = snapshot(dir_.path());
    // Both calls run, deletion first, while the list is being built, before the loop body starts.
    // Had the deletion gone through, the rename could not report the world as in use.
    for (const std::optional<WorldChangeFailure>& failure :
         {delete_world("worlds", "held"), rename_world("worlds", "held", "other")}) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, WorldChangeFailure::IN_USE);
        EXPECT_EQ(failure->message, "World worlds/held is in use by another game");
    }
    EXPECT_EQ(snapshot(dir_.path()), before);
}

TEST_F(WorldsTest, AWorldThatIsALinkIsRenamedAsALinkButNotDeleted) {
    if (!testing::symbolic_links_work()) {
        GTEST_SKIP() << "this system makes no symbolic links for the test (wine, or Windows "
                        "without the privilege)";
    }
    make_world_with_links("target");
    // Moves the real directory out of "worlds" and leaves only a link there, so the link and what
    // it points at can be checked apart.
    fs::rename("worlds/target", "outside/target");
    fs::create_directory_symlink(fs::absolute("outside/target"), "worlds/linked");
    const std::optional<WorldChangeFailure> refused = delete_world("worlds", "linked");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, WorldChangeFailure::REFUSED);
    EXPECT_TRUE(refused->message.starts_with("World worlds/linked is a symbolic link"))
        << refused->message;
    EXPECT_TRUE(fs::is_regular_file("outside/target/chunks/0_0.chunk"));

    ASSERT_EQ(rename_world("worlds", "linked", "moved"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink("worlds/moved"));
    EXPECT_FALSE(fs::exists(fs::symlink_status("worlds/linked")));
    // The link moves and keeps its target, while the name inside the target's world.json changes
    // to match the link's new name.
    EXPECT_EQ(read_world_info("outside/target").info.name, "moved");
}

TEST_F(WorldsTest, RenameMovesTheWorldAndItsNameInWorldJsonAndTheLastPlayedRecord) {
    make_world_with_links("old");
    ASSERT_EQ(record_last_played("worlds", "old"), "");
    // The new name has a capital and a space, so the directory, world.json and the record must all
    // carry it exactly; the seed must stay 7.
    ASSERT_EQ(rename_world("worlds", "old", "New name"), std::nullopt);
    EXPECT_FALSE(fs::exists(fs::symlink_status("worlds/old")));
    EXPECT_TRUE(fs::is_regular_file("worlds/New name/chunks/0_0.chunk"));
    const WorldInfoRead read = read_world_info("worlds/New name");
    ASSERT_EQ(read.status, WorldInfoRead::OK);
    EXPECT_EQ(read.info.name, "New name");
    EXPECT_EQ(read.info.seed, 7);
    EXPECT_EQ(last_played_world("worlds"), "New name");

    // A world.json that cannot be read is left as it is.
    fs::create_directories("worlds/broken");
    write_text("worlds/broken/world.json", "{ not json");
    // Damage to world.json does not block the rename: the directory moves and the text goes along
    // byte for byte.
    ASSERT_EQ(rename_world("worlds", "broken", "mended"), std::nullopt);
    EXPECT_EQ(text_of("worlds/mended/world.json"), "{ not json");
    EXPECT_EQ(last_played_world("worlds"), "New name") << "another world's record stays";
}

TEST_F(WorldsTest, RenameRefusesANameTheRulesRefuseOrOneTakenAndChangesNothing) {
    make_world_with_links("a");
    fs::create_directories("worlds/b");
    write_text("worlds/file", "not a world, but its name is taken");
    const auto before = snapshot(dir_.path());
    struct Case {
        std::string new_name;
        std::string message;
    };
    // The first two names are well formed but taken, one by a directory and one by a plain file.
    // The other three break the naming rules. For "../a" the reason is asked of
    // world_name_error(), so only the text around it is fixed here.
    for (const Case& c : std::vector<Case>{
             {"b", "Cannot rename world worlds/a to b: worlds/b exists already"},
             {"file", "Cannot rename world worlds/a to file: worlds/file exists already"},
             {"../a", "'../a': " + world_name_error("../a")},
             {"", "'': the world name is empty"},
             {".hidden", "'.hidden': a world name may not start with '.'"},
         }) {
        const std::optional<WorldChangeFailure> failure = rename_world("worlds", "a", c.new_name);
        ASSERT_TRUE(failure) << c.new_name;
        EXPECT_EQ(failure->kind, WorldChangeFailure::REFUSED) << c.new_name;
        EXPECT_EQ(failure->message, c.message);
    }
    EXPECT_EQ(snapshot(dir_.path()), before);
}

TEST_F(WorldsTest, TheLastWorldPlayedIsRecordedBesideTheWorldsAndNotListedAsOne) {
    EXPECT_EQ(last_played_world("worlds"), "") << "none yet";
    fs::create_directories("worlds/Cave 7");
    ASSERT_EQ(record_last_played("worlds", "Cave 7"), "");
    // The record's name starts with '.', which no world name may do, so it can neither clash with
    // a world nor be listed as one.
    EXPECT_EQ(text_of("worlds/.last-played"), "Cave 7\n");
    EXPECT_EQ(last_played_world("worlds"), "Cave 7");
    std::ostringstream out;
    list_worlds("worlds", out);
    EXPECT_TRUE(out.str().starts_with("Cave 7: ")) << out.str();
    EXPECT_EQ(out.str().find(".last-played"), std::string::npos) << out.str();

    // Each text must read as no record. "Cave 7" without its newline counts as incomplete although
    // that world exists, so the closing newline is part of a valid record.
    for (const std::string& text :
         std::vector<std::string>{"", "Cave 7", "../x\n", std::string(200, 'a') + "\n"}) {
        write_text("worlds/.last-played", text);
        EXPECT_EQ(last_played_world("worlds"), "") << text;
    }
}

TEST_F(WorldsTest, ADamagedWorldsSeedIsUnknownAndAnEmptyOrOlderOnesIsKnown) {
    fs::create_directories("worlds/fresh");
    make_world_with_links("whole");
    fs::create_directories("worlds/old/chunks");
    write_bytes("worlds/old/chunks/0_0.chunk", encode_chunk(generate_chunk({0, 0}, GAME_SEED)));
    fs::create_directories("worlds/damaged");
    write_text("worlds/damaged/world.json", "{ not json");
    // "fresh" has neither world.json nor chunks and still counts as known; "old" has chunks only
    // and is taken to have the game's seed. Only a world.json that is there but cannot be parsed
    // leaves the seed unknown.
    EXPECT_TRUE(world_seed_known("worlds", "fresh"));
    EXPECT_TRUE(world_seed_known("worlds", "whole"));
    EXPECT_TRUE(world_seed_known("worlds", "old"));
    EXPECT_FALSE(world_seed_known("worlds", "damaged"));
}

// Runs an action the moment the world's lock is taken, as another program could between the
// lock and what the game does next.
class AfterTheLock : public FileSystem {
public:
    explicit AfterTheLock(std::function<void()> action) : action_(std::move(action)) {}
    // Takes the real lock first and acts only if that succeeded, so the action runs while the lock
    // is already held.
    int flock(int fd) override {
        const int result = FileSystem::flock(fd);
        if (result == 0 && action_) {
            // Empties action_ before running it, so it happens once, even if the action itself, or
            // a later step, takes another lock through this layer.
            std::exchange(action_, nullptr)();
        }
        return result;
    }

private:
    std::function<void()> action_;
};

// Runs an action just before the world's directory is moved, as another program could: on
// Windows rename_world lets its lock go for the move alone.
class BeforeTheMove : public FileSystem {
public:
    BeforeTheMove(std::string name, std::function<void()> action)
        : name_(std::move(name)), action_(std::move(action)) {}
    // Compares the source exactly as passed, so it fires for the world's own entry name and not
    // for a longer path. The real move follows the action and meets whatever state that left.
    int renameat(int from_dir, const std::string& from, int to_dir,
                 const std::string& to) override {
        if (from == name_ && action_) {
            std::exchange(action_, nullptr)();
        }
        return FileSystem::renameat(from_dir, from, to_dir, to);
    }
    // Watched like renameat() and sharing the same action_, so whichever call names the world
    // first triggers it and the other then passes straight through.
    int linkat(int from_dir, const std::string& from, int to_dir, const std::string& to) override {
        if (from == name_ && action_) {
            std::exchange(action_, nullptr)();
        }
        return FileSystem::linkat(from_dir, from, to_dir, to);
    }

private:
    std::string name_;
    std::function<void()> action_;
};

// A game that starts on the world at the moment of its move gets the world or the rename goes
// through, never both; once renamed, the world is free to play under its new name only.
TEST_F(WorldsTest, RenameAndAGameStartingAtTheMoveNeverBothHaveTheWorld) {
    fs::create_directories("worlds/a/chunks");
    write_text("worlds/a/world.json", world_info_text({"a", 3}));
    WorldLock game;
    // If the hook never ran this would stay NOT_LOCKED, and the check for IN_USE below would fail,
    // so the test cannot pass without the race having taken place.
    LockResult started = LockResult::NOT_LOCKED;
    std::optional<WorldChangeFailure> failure;
    {
        // game is declared outside this scope, so a lock won during the move is still held when
        // the results are checked.
        BeforeTheMove race("a", [&] {
            std::string error;
            started = lock_directory("worlds/a", game, error);
        });
        const FileSystemOverride layer(race);
        failure = rename_world("worlds", "a", "b");
    }
    // Either outcome is allowed, but each must be complete: if the game got the lock, the world
    // keeps its place and its name; if not, the rename has finished.
    if (started == LockResult::LOCKED) {
        ASSERT_TRUE(failure) << "renamed under a running game";
        EXPECT_TRUE(fs::is_regular_file("worlds/a/world.json"));
        EXPECT_FALSE(fs::exists(fs::symlink_status("worlds/b")));
        EXPECT_EQ(read_world_info("worlds/a").info.name, "a");
    } else {
        EXPECT_EQ(started, LockResult::IN_USE);
        ASSERT_EQ(failure, std::nullopt) << failure->message;
        EXPECT_FALSE(fs::exists(fs::symlink_status("worlds/a")));
        EXPECT_EQ(read_world_info("worlds/b").info.name, "b");
        // Shows that the rename left no lock behind on the world under its new name.
        WorldLock again;
        std::string error;
        EXPECT_EQ(lock_directory("worlds/b", again, error), LockResult::LOCKED) << error;
    }
}

// What the game's opening reads and writes after the lock goes through the locked directory:
// a chunks directory swapped for a link meanwhile is refused, and a world renamed meanwhile is
// opened under its new name with its own world.json, never the file of the world that took
// its old name, which is left alone. On Windows nobody can rename the directory the game holds,
// so the world keeps its name and its own files throughout.
TEST_F(WorldsTest, TheOpeningWorksOnTheDirectoryItLocked) {
    ASSERT_EQ(open("Y", std::nullopt), std::nullopt);
    world_ = World{};
    ASSERT_EQ(open("X", int64_t{5}), std::nullopt);
    world_ = World{};

    // Filled inside the hooks, after they have changed the tree, so the later comparison covers
    // only what the opening itself did.
    std::vector<std::string> before;
    if (testing::symbolic_links_work()) {  // else a link cannot be swapped in: that part is left
        {
            AfterTheLock swap([&] {
                fs::rename("worlds/X/chunks", "worlds/X/chunks.real");
                fs::create_directory_symlink(fs::absolute("worlds/Y/chunks"), "worlds/X/chunks");
                before = snapshot(dir_.path());
            });
            // The hook fires at the first lock taken, which is that of the opening of X just
            // below.
            const FileSystemOverride layer(swap);
            const std::optional<StartUpFailure> failure = open("X", std::nullopt);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message, chunks_link_message("worlds/X"));
            EXPECT_EQ(snapshot(dir_.path()), before);
        }
        // Removes the link and not Y's chunks behind it; the real directory then goes back so that
        // the next part starts with X whole.
        fs::remove("worlds/X/chunks");
        fs::rename("worlds/X/chunks.real", "worlds/X/chunks");
    }

#ifdef _WIN32
    std::error_code refused;
    // The overload with an error code is used because the rename is expected to fail, and an
    // exception would otherwise pass through the game's opening.
    AfterTheLock rename([&] { fs::rename("worlds/X", "worlds/X.old", refused); });
    const FileSystemOverride layer(rename);
    ASSERT_EQ(open("X", std::nullopt), std::nullopt);
    EXPECT_TRUE(refused) << "the world was renamed while its game held it";
    EXPECT_FALSE(fs::exists(fs::symlink_status("worlds/X.old")));
    EXPECT_EQ(world_.seed, 5);
    get_chunk(world_, {0, 0});
    EXPECT_EQ(decode_chunk(read_bytes("worlds/X/chunks/0_0.chunk")),
              std::optional(generate_chunk({0, 0}, 5)));
#else
    // Renames the locked directory and puts a different world, seed 7, in its old place. An
    // opening that went by path from here on would read 7 and write into the wrong world.
    AfterTheLock rename([&] {
        fs::rename("worlds/X", "worlds/X.old");
        fs::create_directories("worlds/X/chunks");
        write_text("worlds/X/world.json", world_info_text({"X", 7}));
        before = snapshot(dir_.path() / "worlds" / "X");
    });
    const FileSystemOverride layer(rename);
    ASSERT_EQ(open("X", std::nullopt), std::nullopt);
    // 5 is the seed of the directory that was locked, now called X.old; the chunk asked for next
    // must land there too.
    EXPECT_EQ(world_.seed, 5);
    get_chunk(world_, {0, 0});
    EXPECT_EQ(decode_chunk(read_bytes("worlds/X.old/chunks/0_0.chunk")),
              std::optional(generate_chunk({0, 0}, 5)));
    // The world that took the name must be exactly as the hook left it, with no chunk and no other
    // file added.
    EXPECT_EQ(snapshot(dir_.path() / "worlds" / "X"), before);
#endif
}

// A world.json that is a link, dangling (its disk not mounted) or to another world's, stops the
// game: never replaced by a new file, never that other world's seed.
TEST_F(WorldsTest, AWorldFileThatIsALinkStopsTheGameAndIsKept) {
    if (!testing::symbolic_links_work()) {
        GTEST_SKIP() << "this system makes no symbolic links for the test (wine, or Windows "
                        "without the privilege)";
    }
    ASSERT_EQ(open("other", int64_t{263}), std::nullopt);
    world_ = World{};
    ASSERT_EQ(open("X", std::nullopt), std::nullopt);
    // With a chunk saved and world.json removed, X would look like a world of an older game.
    // Treating the link as a missing file would therefore open X with the game's seed instead of
    // stopping.
    get_chunk(world_, {0, 0});
    world_ = World{};
    fs::remove("worlds/X/world.json");
    // The first target does not exist. The second is resolved from worlds/X and reaches the world
    // made with seed 263, so following it would succeed and give the wrong seed.
    for (const char* target : {"/nowhere/world.json", "../other/world.json"}) {
        SCOPED_TRACE(target);
        fs::create_symlink(target, "worlds/X/world.json");
        const auto before = snapshot(dir_.path());
        // GAME_SEED is the seed X would be taken to have without a world.json, so it causes no
        // conflict that could hide a link being ignored.
        for (const std::optional<int64_t> seed :
             {std::optional<int64_t>{}, std::optional(GAME_SEED)}) {
            const std::optional<StartUpFailure> failure = open("X", seed);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->status, 1);
            EXPECT_EQ(failure->message,
                      "Cannot read world file worlds/X/world.json: it is a symbolic link, and "
                      "every file of a world stays inside the world; the world was not opened");
            EXPECT_EQ(snapshot(dir_.path()), before);
        }
        // Clears the name for the next target, since create_symlink() fails when the path already
        // exists.
        fs::remove("worlds/X/world.json");
    }
}

}  // namespace
}  // namespace larch
