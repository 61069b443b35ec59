// Every writer of the game leaves only a temporary file when it is killed in the middle of a
// write, and the next run's clean-up removes it: chunk files, world.json, the lock file and
// screenshots. (The map's output: tests/map/output_file_test.cpp.)
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "fs/recording_file_system.hpp"
#include "game/screenshot.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"
#include "store/worlds.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_file.hpp"
#include "world/world_info.hpp"
#include "world/world_lock.hpp"

#ifdef _WIN32
// Checks that a writer killed in the middle of a write leaves exactly one temporary file, and that
// the next ordinary use of the same directory removes it. A table pairs each write with its
// directory, the run that should clean up after it and the file-system faults to inject. One loop
// takes every row through the same steps: fresh directories, a killed write, a count by the dead
// writer's pid, the next run, a second count. On Windows a single skipped test stands in for all
// this.
TEST(WritersKilled, NeedsAPosixSystem) {
    GTEST_SKIP() << "these cases fork writers and SIGKILL them; on Windows the file-system cases "
                    "end one with TerminateProcess";
}
#else
namespace larch {
namespace {

namespace fs = std::filesystem;

// The names in `dir` of temporary files that the process `pid` wrote.
std::vector<std::string> temps_of(const fs::path& dir, pid_t pid) {
    // The closing dash keeps one pid from matching a longer one: ".tmp-12-" is not found in a name
    // holding ".tmp-123-".
    const std::string marker = ".tmp-" + std::to_string(pid) + "-";
    std::vector<std::string> found;
    // Looks at direct entries only, and throws if the directory does not exist.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(marker) != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

// Matches any path, so every flock fails with ENOLCK and locking has to fall back to the lock
// file.
const testing::FileFault no_flock{"flock", [](const std::string&) { return true; }, ENOLCK};

TEST(WritersKilled, LeaveOnlyATemporaryFileThatTheNextRunRemoves) {
    const testing::TempDir root;
    const fs::path worlds = root.path() / "worlds";
    const fs::path world = worlds / "w";
    const fs::path shots = root.path() / "screenshots";
    std::vector<Color> pixels(4, Color{1, 2, 3, 255});
    // The image borrows the vector's memory: 2 x 2 pixels need its 4 elements, and the vector must
    // outlive every save.
    const Image image{pixels.data(), 2, 2, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    const auto open_again = [&] {
        World opened;
        const std::optional<StartUpFailure> failure =
            open_world(worlds.string(), "w", std::nullopt, opened);
        // The message is evaluated only when the expectation fails, so the empty optional is never
        // dereferenced.
        EXPECT_FALSE(failure) << failure->message;
    };

    const struct {
        const char* name;
        fs::path directory;  // where the temporary file is
        std::function<void()> write;
        std::function<void()> next_run;
        std::vector<testing::FileFault> faults;
    } writers[] = {
        {"chunk file",
         world / "chunks",
         [&] {
             write_chunk_file((world / "chunks" / "0_0.chunk").string(),
                              *decode_chunk(ChunkBytes{}), Durability::BUFFERED);
         },
         open_again,
         {}},
        {"world.json",
         world,
         [&] {
             write_world_info(world.string(), {"w", 42});
         },
         open_again,
         {}},
        {"lock file",
         world,
         [&] {
             WorldLock lock;
             std::string error;
             lock_directory(world.string(), lock, error);
         },
         [&] {
             // The fault is needed here too, or this run could lock with flock and never take the
             // lock-file path. The lock is declared after the override, so it is released while
             // the faulty layer is still active.
             testing::RecordingFileSystem layer;
             layer.faults = {no_flock};
             const FileSystemOverride active(layer);
             WorldLock lock;
             std::string error;
             EXPECT_EQ(lock_directory(world.string(), lock, error), LockResult::LOCKED) << error;
             EXPECT_EQ(lock.kind(), LockKind::LOCK_FILE);
         },
         {no_flock}},
        {"screenshot",
         shots,
         [&] { save_screenshot(shots.string(), image, 0); },
         [&] { EXPECT_EQ(save_screenshot(shots.string(), image, 0).error, ""); },
         {}},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        // Starting afresh ensures that the count of one below cannot include an earlier row's
        // leftovers. The screenshots directory is not recreated, so the writer itself has to make
        // it.
        fs::remove_all(worlds);
        fs::remove_all(shots);
        fs::create_directories(world / "chunks");
        const std::optional<pid_t> killed =
            testing::kill_in_temp_write(writer.write, writer.faults);
        // Stops the whole test, not just this row, because the pid is dereferenced below.
        ASSERT_TRUE(killed);
        EXPECT_EQ(temps_of(writer.directory, *killed).size(), 1u);
        // Nothing but the temporary file: a lock file never appears empty.
        EXPECT_FALSE(fs::exists(world / LOCK_FILE_NAME));
        writer.next_run();
        // Searches for the dead writer's pid again, so temporary files named for another process
        // would not count.
        EXPECT_EQ(temps_of(writer.directory, *killed), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace larch
#endif  // _WIN32
