// The exclusive advisory lock on a world directory, so that two programs never write one world:
// the game holds it while it runs, and larch-check takes it before it repairs.
#pragma once

#include <string>

namespace larch {

enum class LockResult {
    LOCKED,
    IN_USE,      // another process holds the lock
    NOT_LOCKED,  // the directory is missing, or could not be locked (the reason in `error`)
};

// Goes with its descriptor: released when destroyed or when the process ends, killed or not.
class WorldLock {
public:
    WorldLock() = default;
    ~WorldLock();
    WorldLock(WorldLock&& other) noexcept;
    WorldLock& operator=(WorldLock&& other) noexcept;
    WorldLock(const WorldLock&) = delete;
    WorldLock& operator=(const WorldLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    friend LockResult lock_directory(const std::string& path, WorldLock& lock, std::string& error);
    int fd_ = -1;  // the world directory, opened read-only
};

// Locks the directory itself (flock), so no file appears in it, without waiting. Any lock `lock`
// held before is released first. `error` is empty for a missing directory.
LockResult lock_directory(const std::string& path, WorldLock& lock, std::string& error);

}  // namespace larch
