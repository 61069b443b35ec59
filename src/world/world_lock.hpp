// The exclusive lock on a world directory, so that two programs never write one world: the game
// holds it while it runs, and larch-check takes it before it repairs. The lock holds the
// directory open, and the game's file work goes through that descriptor.
#pragma once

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

// Used where flock is not available (ENOLCK, EOPNOTSUPP, ...), holding "PID HOST\n" of its
// owner: written and synced under a temporary name, then linked to this name, so that it never
// appears empty or half-written. Stale when that pid is gone on this host, or when it names no
// owner and is older than a few seconds (left by an older game killed while writing it).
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
    friend LockResult lock_directory(const std::string& path, WorldLock& lock, std::string& error);
    void release();

    int fd_ = -1;
    LockKind kind_ = LockKind::NONE;
#ifdef _WIN32
    int lock_file_fd_ = -1;  // the lock file that LockFileEx holds
#endif
};

// Locks the directory without waiting: flock on it, or the lock file where flock is not
// available. Any lock `lock` held before is released first. `error` is empty for a missing
// directory; for IN_USE through a lock file it names the owner ("pid N on host H"); for LOCKED
// through a lock file the reason flock could not be used.
LockResult lock_directory(const std::string& path, WorldLock& lock, std::string& error);

}  // namespace larch
