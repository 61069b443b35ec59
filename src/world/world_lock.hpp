// The exclusive lock on a world directory, so that two programs never write one world: the game
// holds it while it runs, and larch-check takes it before it repairs. The lock holds the
// directory open, and the game's file work goes through that descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace larch {

enum class LockResult {
    LOCKED,
    IN_USE,      // another process holds the lock
    NOT_LOCKED,  // the directory is missing, or could not be locked (the reason in `error`)
};

enum class LockKind {
    NONE,
    FLOCK,      // flock on the directory itself; on Windows LockFileEx on LOCK_FILE_NAME
    LOCK_FILE,  // the file LOCK_FILE_NAME in it, where flock is not available
};

// Who takes a lock, as its lock file says to a program that finds the world in use.
enum class LockHolder {
    GAME,
    REPAIR,  // larch-check --repair
};

// Used where flock is not available (ENOLCK, EOPNOTSUPP, ...), holding "PID HOST game\n" (or
// "repair") of its owner (older games wrote "PID HOST\n": a game): written and synced under a
// temporary name, then linked to this name, so that it never appears empty or half-written.
// Stale when that pid is gone on this host, or when it holds only the start of such a line and
// is older than a few seconds (left by an older game killed while writing it). A stale one is
// removed only by the one program that holds its break file, "game.lock.break-DEV-INO" after
// the stale file's device and inode (a break file left by a program killed holding it is
// removed the same way, through "game.lock.break-DEV-INO.break-DEV-INO"), and only while that very
// file (same inode and content) is still under the name. Anything else under the name (a link, a
// directory, other text) is no lock: the world is refused with that reason until someone removes
// it.
inline constexpr std::string_view LOCK_FILE_NAME = "game.lock";

// Released when destroyed (a lock file is removed) or, for flock, when the process ends, killed
// or not. A lock file that a killed process left behind is taken over as stale.
class WorldLock {
public:
    WorldLock() = default;
    ~WorldLock();
    WorldLock(WorldLock&& other) noexcept;
    WorldLock& operator=(WorldLock&& other) noexcept;
    WorldLock(const WorldLock&) = delete;
    WorldLock& operator=(const WorldLock&) = delete;

    bool held() const { return fd_ >= 0; }
    LockKind kind() const { return kind_; }
    // The locked directory, opened read-only; -1 when nothing is held.
    int directory() const { return fd_; }

private:
    friend LockResult lock_directory(const std::string& path, WorldLock& lock, std::string& error,
                                     LockHolder holder);
    void release();

    int fd_ = -1;
    LockKind kind_ = LockKind::NONE;
    // The lock file put in place, so that a release removes it and no other file of that name.
    uint64_t lock_file_device_ = 0;
    uint64_t lock_file_inode_ = 0;
#ifdef _WIN32
    int lock_file_fd_ = -1;  // the lock file that LockFileEx holds
#endif
};

// Whether a locked directory can be renamed while its lock is held. Not on Windows, which
// renames no directory while a handle to it or to a file in it is open, the lock's own included.
#ifdef _WIN32
inline constexpr bool LOCKED_DIRECTORY_RENAMES = false;
#else
inline constexpr bool LOCKED_DIRECTORY_RENAMES = true;
#endif

// Locks the directory without waiting: flock on it, or the lock file where flock is not
// available. Any lock `lock` held before is released first. `error` is empty for a missing
// directory; for IN_USE through a lock file it names the holder as its file says, e.g.
// "another game (pid N on host H, by PATH/game.lock)" or "a repair (larch-check --repair, pid
// N on host H, by PATH/game.lock)", and is empty through flock; for NOT_LOCKED the reason,
// which for a game.lock that is no lock says what it is; for LOCKED through a lock file the
// reason flock could not be used.
LockResult lock_directory(const std::string& path, WorldLock& lock, std::string& error,
                          LockHolder holder = LockHolder::GAME);

}  // namespace larch
