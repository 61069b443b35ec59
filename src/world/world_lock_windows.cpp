// The world lock on Windows: LockFileEx on the world's lock file, opened through the world
// directory's handle and held until the lock is released or the process ends, killed or not.
// Windows cannot lock a directory, and its locks are the system's own, so there is no stale
// lock to take over; the lock file stays when the lock is released, since removing it would let
// a second game lock a file that no longer has the name while a third locks a new one.
#include <cerrno>
#include <cstring>

#include "fs/file_system.hpp"
#include "world/world_lock.hpp"

namespace larch {

WorldLock::~WorldLock() {
    release();
}

WorldLock::WorldLock(WorldLock&& other) noexcept
    : fd_(other.fd_), kind_(other.kind_), lock_file_fd_(other.lock_file_fd_) {
    other.fd_ = -1;
    other.kind_ = LockKind::NONE;
    other.lock_file_fd_ = -1;
}

WorldLock& WorldLock::operator=(WorldLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        kind_ = other.kind_;
        lock_file_fd_ = other.lock_file_fd_;
        other.fd_ = -1;
        other.kind_ = LockKind::NONE;
        other.lock_file_fd_ = -1;
    }
    return *this;
}

void WorldLock::release() {
    if (lock_file_fd_ >= 0) {
        file_system().close(lock_file_fd_);  // releases the lock; nothing was written
        lock_file_fd_ = -1;
    }
    if (fd_ >= 0) {
        file_system().close(fd_);
        fd_ = -1;
    }
    kind_ = LockKind::NONE;
}

LockResult lock_directory(const std::string& path, WorldLock& lock, std::string& error) {
    FileSystem& fs = file_system();
    lock = WorldLock{};
    error.clear();
    const int fd = fs.openat(CURRENT_DIRECTORY, path, OPEN_READ | OPEN_DIRECTORY, 0);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            error = std::strerror(errno);
        }
        return LockResult::NOT_LOCKED;
    }
    const int lock_fd =
        fs.openat(fd, std::string(LOCK_FILE_NAME), OPEN_WRITE | OPEN_CREATE | OPEN_NO_FOLLOW, 0644);
    if (lock_fd < 0) {
        error = "cannot create its lock file " + std::string(LOCK_FILE_NAME) + ": " +
                std::strerror(errno);
        fs.close(fd);
        return LockResult::NOT_LOCKED;
    }
    if (fs.flock(lock_fd) != 0) {
        const int reason = errno;
        fs.close(lock_fd);
        fs.close(fd);
        if (reason == EWOULDBLOCK) {
            return LockResult::IN_USE;
        }
        error = std::strerror(reason);
        return LockResult::NOT_LOCKED;
    }
    lock.fd_ = fd;
    lock.lock_file_fd_ = lock_fd;
    lock.kind_ = LockKind::FLOCK;
    return LockResult::LOCKED;
}

}  // namespace larch
