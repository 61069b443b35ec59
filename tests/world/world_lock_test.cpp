#include "world/world_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/recording_file_system.hpp"
#include "support/temp_dir.hpp"
#include "support/world_files.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;

std::string this_host() {
    char name[257] = {};
    EXPECT_EQ(gethostname(name, 256), 0);
    return name;
}

pid_t dead_pid() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child;
}

std::string text_of(const fs::path& path) {
    const std::vector<uint8_t> bytes = testing::read_bytes(path);
    return {bytes.begin(), bytes.end()};
}

void write_text(const fs::path& path, const std::string& text) {
    testing::write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A file system without flock, as some network file systems are: the lock file stands in.
class NoFlock : public ::testing::Test {
protected:
    NoFlock() {
        layer_.faults.push_back({"flock", [](const std::string&) { return true; }, ENOLCK});
    }

    testing::TempDir dir_;
    const std::string path_ = dir_.path().string();
    const fs::path lock_file_ = dir_.path() / LOCK_FILE_NAME;
    testing::RecordingFileSystem layer_;
    const FileSystemOverride active_{layer_};
};

TEST_F(NoFlock, TheLockFileNamesItsOwnerKeepsASecondLockOutAndGoesWithTheLock) {
    WorldLock lock;
    std::string error;
    ASSERT_EQ(lock_directory(path_, lock, error), LockResult::LOCKED);
    EXPECT_EQ(lock.kind(), LockKind::LOCK_FILE);
    EXPECT_EQ(error, "No locks available");
    EXPECT_EQ(text_of(lock_file_), std::to_string(getpid()) + " " + this_host() + "\n");

    WorldLock second;
    EXPECT_EQ(lock_directory(path_, second, error), LockResult::IN_USE);
    EXPECT_EQ(error, "pid " + std::to_string(getpid()) + " on host " + this_host());
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(fs::exists(lock_file_));

    lock = WorldLock{};
    EXPECT_FALSE(fs::exists(lock_file_));
    EXPECT_EQ(lock_directory(path_, second, error), LockResult::LOCKED);
}

// A lock file left behind is taken over only when its owner is known to be gone: a dead pid on
// this host. Any other owner, or a file that names none, keeps the world locked.
TEST_F(NoFlock, ALeftoverLockFileIsTakenOverOnlyWhenItsOwnerIsGoneFromThisHost) {
    const std::string host = this_host();
    const struct {
        const char* name;
        std::string content;
        LockResult result;
        std::string error;
    } cases[] = {
        {"dead pid on this host", std::to_string(dead_pid()) + " " + host + "\n",
         LockResult::LOCKED, "No locks available"},
        {"living pid on this host", std::to_string(getppid()) + " " + host + "\n",
         LockResult::IN_USE, "pid " + std::to_string(getppid()) + " on host " + host},
        {"dead pid on another host", "1234567 other-host\n", LockResult::IN_USE,
         "pid 1234567 on host other-host"},
        {"empty", "", LockResult::IN_USE, "a lock file game.lock that names no owner"},
        {"garbage", "x y\n", LockResult::IN_USE, "a lock file game.lock that names no owner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(lock_file_, c.content);
        WorldLock lock;
        std::string error;
        EXPECT_EQ(lock_directory(path_, lock, error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(lock.held(), c.result == LockResult::LOCKED);
        if (c.result != LockResult::LOCKED) {
            EXPECT_EQ(text_of(lock_file_), c.content);
        }
    }
}

TEST_F(NoFlock, ALockFileThatCannotBeMadeLocksNothing) {
    layer_.faults.push_back({"openat", testing::path_contains("game.lock"), EROFS});
    WorldLock lock;
    std::string error;
    EXPECT_EQ(lock_directory(path_, lock, error), LockResult::NOT_LOCKED);
    EXPECT_EQ(error, "cannot create its lock file game.lock: Read-only file system");
    EXPECT_FALSE(lock.held());
}

TEST(WorldLock, FlockIsUsedWhereItWorksAndLeavesNoFile) {
    const testing::TempDir dir;
    WorldLock lock;
    std::string error;
    ASSERT_EQ(lock_directory(dir.path().string(), lock, error), LockResult::LOCKED);
    EXPECT_EQ(lock.kind(), LockKind::FLOCK);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace larch
