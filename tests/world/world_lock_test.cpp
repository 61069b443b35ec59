#include "world/world_lock.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/recording_file_system.hpp"
#include "support/temp_dir.hpp"
#include "support/world_files.hpp"

#ifdef _WIN32
TEST(WorldLock, NeedsAPosixSystem) {
    GTEST_SKIP() << "these cases check flock and the POSIX lock-file fallback with fork; Windows "
                    "locks with LockFileEx (see the file-system cases)";
}
#else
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

// kill's answer for the owner a lock file names, from the layer's table: only ESRCH means
// gone. EPERM (a living process of another user) never occurs for root, who may signal any pid.
TEST_F(NoFlock, TheOwnersKillResultDecidesWhetherTheLockIsStale) {
    const std::string host = this_host();
    const struct {
        pid_t pid;
        int kill_result;
        LockResult result;
    } cases[] = {
        {4000001, 0, LockResult::IN_USE},
        {4000002, EPERM, LockResult::IN_USE},
        {4000003, ESRCH, LockResult::LOCKED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        layer_.process_results[c.pid] = c.kill_result;
        const std::string content = std::to_string(c.pid) + " " + host + "\n";
        write_text(lock_file_, content);
        WorldLock lock;
        std::string error;
        EXPECT_EQ(lock_directory(path_, lock, error), c.result);
        EXPECT_EQ(text_of(lock_file_), c.result == LockResult::LOCKED
                                           ? std::to_string(getpid()) + " " + host + "\n"
                                           : content);
        lock = WorldLock{};
    }
}

// A lock file that names no owner may be one being written by an older game; once older than
// such a write takes, it is stale. Its age is set, not waited for.
TEST_F(NoFlock, ALockFileThatNamesNoOwnerIsStaleOnceOld) {
    const struct {
        const char* name;
        std::string content;
        std::chrono::seconds age;
        LockResult result;
    } cases[] = {
        {"empty, new", "", std::chrono::seconds(0), LockResult::IN_USE},
        {"empty, 4 s", "", std::chrono::seconds(4), LockResult::IN_USE},
        {"empty, 6 s", "", std::chrono::seconds(6), LockResult::LOCKED},
        {"garbage, a day", "x y\n", std::chrono::hours(24), LockResult::LOCKED},
        {"no newline yet, 6 s", "12", std::chrono::seconds(6), LockResult::LOCKED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(lock_file_, c.content);
        fs::last_write_time(lock_file_, fs::file_time_type::clock::now() - c.age);
        WorldLock lock;
        std::string error;
        EXPECT_EQ(lock_directory(path_, lock, error), c.result);
        if (c.result == LockResult::IN_USE) {
            EXPECT_EQ(error, "a lock file game.lock that names no owner");
            EXPECT_EQ(text_of(lock_file_), c.content);
        } else {
            EXPECT_EQ(text_of(lock_file_), std::to_string(getpid()) + " " + this_host() + "\n");
        }
        lock = WorldLock{};
        // Nothing of this game's is left: no temporary file, no lock file of its own.
        EXPECT_EQ(testing::file_names(dir_.path()), c.result == LockResult::IN_USE
                                                        ? std::vector<std::string>{"game.lock"}
                                                        : std::vector<std::string>{});
    }
}

// Another game takes the same stale lock over while this one is between reading it and moving
// it away (the layer runs the other game's step right then): the other game's new lock file
// is not removed, and this game finds the world in use.
TEST_F(NoFlock, AStaleLockTakenOverMeanwhileByAnotherGameStaysTheOthers) {
    const std::string host = this_host();
    layer_.process_results = {{4000003, ESRCH}, {4000001, 0}};
    write_text(lock_file_, "4000003 " + host + "\n");
    const std::string others = "4000001 " + host + "\n";
    bool done = false;
    layer_.before = [&](const testing::FileCall& call) {
        if (call.call == "renameat" && call.path == lock_file_.string() && !done) {
            done = true;
            write_text(dir_.path() / "other.tmp", others);
            fs::rename(dir_.path() / "other.tmp", lock_file_);
        }
    };
    WorldLock lock;
    std::string error;
    EXPECT_EQ(lock_directory(path_, lock, error), LockResult::IN_USE);
    EXPECT_TRUE(done);
    EXPECT_EQ(error, "pid 4000001 on host " + host);
    EXPECT_EQ(text_of(lock_file_), others);
    EXPECT_EQ(testing::file_names(dir_.path()), std::vector<std::string>{"game.lock"});
}

// The stale lock goes meanwhile (its owner's leftover removed by another game that then quit):
// the name is free, and this game takes it.
TEST_F(NoFlock, AStaleLockRemovedMeanwhileLeavesTheNameFree) {
    const std::string host = this_host();
    layer_.process_results = {{4000003, ESRCH}};
    write_text(lock_file_, "4000003 " + host + "\n");
    layer_.before = [&](const testing::FileCall& call) {
        if (call.call == "renameat" && call.path == lock_file_.string()) {
            fs::remove(lock_file_);
        }
    };
    WorldLock lock;
    std::string error;
    EXPECT_EQ(lock_directory(path_, lock, error), LockResult::LOCKED) << error;
    EXPECT_EQ(text_of(lock_file_), std::to_string(getpid()) + " " + host + "\n");
    EXPECT_EQ(testing::file_names(dir_.path()), std::vector<std::string>{"game.lock"});
}

// The owner is written whole and synced before the file gets the lock's name.
TEST_F(NoFlock, TheLockFileIsWrittenSyncedAndClosedBeforeItIsNamed) {
    WorldLock lock;
    std::string error;
    ASSERT_EQ(lock_directory(path_, lock, error), LockResult::LOCKED);
    std::vector<std::string> steps;
    std::string temp;
    for (const testing::FileCall& call : layer_.calls) {
        if (call.path.find("game.lock.tmp-") != std::string::npos) {
            temp = temp.empty() ? call.path : temp;
            if (call.path == temp) {
                steps.push_back(call.call + (call.to.empty() ? "" : " to " + call.to));
            }
        }
    }
    const std::vector<std::string> expected{
        "openat", "write", "fsync", "close", "linkat to " + lock_file_.string(), "unlinkat"};
    EXPECT_EQ(steps, expected);
}

TEST_F(NoFlock, AFailingSyncOfTheLockFileLocksNothingAndLeavesNoFile) {
    for (const char* step : {"write", "fsync", "close"}) {
        SCOPED_TRACE(step);
        layer_.faults.push_back({step, testing::path_contains("game.lock.tmp-"), EIO});
        WorldLock lock;
        std::string error;
        EXPECT_EQ(lock_directory(path_, lock, error), LockResult::NOT_LOCKED);
        EXPECT_EQ(error, "cannot write its lock file game.lock: Input/output error");
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(testing::file_names(dir_.path()), std::vector<std::string>{});
        layer_.faults.pop_back();
    }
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
#endif  // _WIN32
