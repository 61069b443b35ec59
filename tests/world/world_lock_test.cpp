#include "world/world_lock.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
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

// What this process's lock file holds, and what a second program is told of it.
std::string own_line(const std::string& role = "game") {
    return std::to_string(getpid()) + " " + this_host() + " " + role + "\n";
}
std::string game_named(pid_t pid, const std::string& host, const fs::path& dir) {
    return "another game (pid " + std::to_string(pid) + " on host " + host + ", by " +
           (dir / LOCK_FILE_NAME).string() + ")";
}

// The break file of the lock file there now: "game.lock.break-DEV-INO" beside it.
fs::path break_file_of(const fs::path& lock_file) {
    struct stat status {};
    EXPECT_EQ(::lstat(lock_file.c_str(), &status), 0);
    return lock_file.parent_path() /
           (lock_file.filename().string() + ".break-" + std::to_string(status.st_dev) + "-" +
            std::to_string(status.st_ino));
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
    EXPECT_EQ(text_of(lock_file_), own_line());

    WorldLock second;
    EXPECT_EQ(lock_directory(path_, second, error), LockResult::IN_USE);
    EXPECT_EQ(error, game_named(getpid(), this_host(), dir_.path()));
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(fs::exists(lock_file_));

    lock = WorldLock{};
    EXPECT_FALSE(fs::exists(lock_file_));
    EXPECT_EQ(lock_directory(path_, second, error), LockResult::LOCKED);
}

// A lock file left behind is taken over only when its owner is known to be gone: a dead pid on
// this host, whatever it says it was (an older game's "PID HOST" too). Any other owner keeps the
// world locked, named as its file says.
TEST_F(NoFlock, ALeftoverLockFileIsTakenOverOnlyWhenItsOwnerIsGoneFromThisHost) {
    const std::string host = this_host();
    const std::string dead = std::to_string(dead_pid());
    const std::string living = std::to_string(getppid());
    const std::string where = (dir_.path() / LOCK_FILE_NAME).string();
    const struct {
        const char* name;
        std::string content;
        LockResult result;
        std::string error;
    } cases[] = {
        {"dead game on this host", dead + " " + host + " game\n", LockResult::LOCKED,
         "No locks available"},
        {"dead repair on this host", dead + " " + host + " repair\n", LockResult::LOCKED,
         "No locks available"},
        {"dead older game on this host", dead + " " + host + "\n", LockResult::LOCKED,
         "No locks available"},
        {"living game on this host", living + " " + host + " game\n", LockResult::IN_USE,
         game_named(getppid(), host, dir_.path())},
        {"living older game on this host", living + " " + host + "\n", LockResult::IN_USE,
         game_named(getppid(), host, dir_.path())},
        {"living repair on this host", living + " " + host + " repair\n", LockResult::IN_USE,
         "a repair (larch-check --repair, pid " + living + " on host " + host + ", by " + where +
             ")"},
        {"dead pid on another host", "1234567 other-host game\n", LockResult::IN_USE,
         "another game (pid 1234567 on host other-host, by " + where + ")"},
        {"empty, new", "", LockResult::IN_USE,
         "another game or a repair writing its lock file " + where},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(lock_file_, c.content);
        WorldLock lock;
        std::string error;
        EXPECT_EQ(lock_directory(path_, lock, error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(lock.held(), c.result == LockResult::LOCKED);
        EXPECT_EQ(text_of(lock_file_), c.result == LockResult::LOCKED ? own_line() : c.content);
        lock = WorldLock{};
        EXPECT_EQ(testing::file_names(dir_.path()), c.result == LockResult::LOCKED
                                                        ? std::vector<std::string>{}
                                                        : std::vector<std::string>{"game.lock"});
    }
}

// Whatever is under the lock file's name and is no lock is refused with what it is, and left
// exactly as it is: a link (dangling, or to a stale lock that would otherwise be taken over), a
// directory, a FIFO, text that no game writes.
TEST_F(NoFlock, ALockFileThatIsNoLockIsRefusedWithWhatItIs) {
    const std::string stale = std::to_string(dead_pid()) + " " + this_host() + " game\n";
    write_text(dir_.path() / "stale", stale);
    const std::string where = (dir_.path() / LOCK_FILE_NAME).string();
    const std::string remove = ", not a lock; remove it when no game or repair is running";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string error;
    } cases[] = {
        {"dangling link", [&] { fs::create_symlink("nowhere", lock_file_); },
         "its lock file " + where + " is a symbolic link" + remove},
        {"link to a stale lock", [&] { fs::create_symlink("stale", lock_file_); },
         "its lock file " + where + " is a symbolic link" + remove},
        {"directory", [&] { fs::create_directory(lock_file_); },
         "its lock file " + where + " is a directory" + remove},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(lock_file_.c_str(), 0644), 0); },
         "its lock file " + where + " is not a regular file" + remove},
        {"other text", [&] { write_text(lock_file_, "x y\n"); },
         "its lock file " + where + " holds no lock's owner" + remove},
        {"a role no game writes", [&] { write_text(lock_file_, "12 host player\n"); },
         "its lock file " + where + " holds no lock's owner" + remove},
        {"two lines", [&] { write_text(lock_file_, "12 host game\n12 host game\n"); },
         "its lock file " + where + " holds no lock's owner" + remove},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const fs::file_type before = fs::symlink_status(lock_file_).type();
        WorldLock lock;
        std::string error;
        EXPECT_EQ(lock_directory(path_, lock, error), LockResult::NOT_LOCKED);
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(fs::symlink_status(lock_file_).type(), before);
        EXPECT_EQ(text_of(dir_.path() / "stale"), stale);
        EXPECT_EQ(testing::file_names(dir_.path()),
                  (std::vector<std::string>{"game.lock", "stale"}));
        fs::remove(lock_file_);
    }
}

// A release removes this lock's own file and no other: one put under the name by someone else
// (here by hand) stays.
TEST_F(NoFlock, AReleaseRemovesOnlyItsOwnLockFile) {
    WorldLock lock;
    std::string error;
    ASSERT_EQ(lock_directory(path_, lock, error), LockResult::LOCKED);
    const std::string others = "4000001 " + this_host() + " game\n";
    write_text(dir_.path() / "other", others);
    fs::rename(dir_.path() / "other", lock_file_);
    lock = WorldLock{};
    EXPECT_EQ(text_of(lock_file_), others);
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
        const std::string content = std::to_string(c.pid) + " " + host + " game\n";
        write_text(lock_file_, content);
        WorldLock lock;
        std::string error;
        EXPECT_EQ(lock_directory(path_, lock, error), c.result);
        EXPECT_EQ(text_of(lock_file_), c.result == LockResult::LOCKED ? own_line() : content);
        lock = WorldLock{};
    }
}

// A lock file holding only the start of an owner's line may be one being written by an older
// game; once older than such a write takes, it is stale. Its age is set, not waited for.
TEST_F(NoFlock, AnUnfinishedLockFileIsStaleOnceOld) {
    const struct {
        const char* name;
        std::string content;
        std::chrono::seconds age;
        LockResult result;
    } cases[] = {
        {"empty, new", "", std::chrono::seconds(0), LockResult::IN_USE},
        {"empty, 4 s", "", std::chrono::seconds(4), LockResult::IN_USE},
        {"empty, 6 s", "", std::chrono::seconds(6), LockResult::LOCKED},
        {"a pid, a day", "12", std::chrono::hours(24), LockResult::LOCKED},
        {"no newline yet, 4 s", "12 host ga", std::chrono::seconds(4), LockResult::IN_USE},
        {"no newline yet, 6 s", "12 host ga", std::chrono::seconds(6), LockResult::LOCKED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(lock_file_, c.content);
        fs::last_write_time(lock_file_, fs::file_time_type::clock::now() - c.age);
        WorldLock lock;
        std::string error;
        EXPECT_EQ(lock_directory(path_, lock, error), c.result);
        if (c.result == LockResult::IN_USE) {
            EXPECT_EQ(error,
                      "another game or a repair writing its lock file " + lock_file_.string());
            EXPECT_EQ(text_of(lock_file_), c.content);
        } else {
            EXPECT_EQ(text_of(lock_file_), own_line());
        }
        lock = WorldLock{};
        // Nothing of this game's is left: no temporary file, no lock file of its own.
        EXPECT_EQ(testing::file_names(dir_.path()), c.result == LockResult::IN_USE
                                                        ? std::vector<std::string>{"game.lock"}
                                                        : std::vector<std::string>{});
    }
}

// The break file of a stale lock: one whose holder is alive keeps this game out (it is taking
// the world over), one left by a holder that was killed is removed like the stale lock.
TEST_F(NoFlock, AStaleLocksBreakFileKeepsOthersOutWhileItsHolderLives) {
    const std::string host = this_host();
    const struct {
        const char* name;
        pid_t holder;
        LockResult result;
    } cases[] = {
        {"living holder", getppid(), LockResult::IN_USE},
        {"holder killed", dead_pid(), LockResult::LOCKED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(lock_file_, std::to_string(dead_pid()) + " " + host + " game\n");
        const fs::path break_file = break_file_of(lock_file_);
        write_text(break_file, std::to_string(c.holder) + " " + host + " repair\n");
        WorldLock lock;
        std::string error;
        EXPECT_EQ(lock_directory(path_, lock, error), c.result);
        if (c.result == LockResult::IN_USE) {
            EXPECT_EQ(error, "a repair (larch-check --repair, pid " + std::to_string(c.holder) +
                                 " on host " + host + ", by " + break_file.string() +
                                 "), taking over a stale lock");
            EXPECT_TRUE(fs::exists(break_file));
        } else {
            EXPECT_EQ(text_of(lock_file_), own_line());
            EXPECT_EQ(testing::file_names(dir_.path()), std::vector<std::string>{"game.lock"});
        }
        lock = WorldLock{};
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            fs::remove(entry.path());
        }
    }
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
    const std::vector<std::string> expected{"openat",  "write", "fsync",
                                            "fstat",   "close", "linkat to " + lock_file_.string(),
                                            "unlinkat"};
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
