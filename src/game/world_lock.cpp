/*
 * Takes an exclusive, non-blocking flock on a directory's own descriptor and gives that descriptor
 * to a WorldLock, so the lock lasts as long as the object. Moves leave -1 behind, so that one
 * object alone closes a descriptor.
 */
#include "game/world_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace larch {

WorldLock::~WorldLock() {
    if (fd_ >= 0) {
        close(fd_);  // read-only: closing releases the lock and loses nothing
    }
}

WorldLock::WorldLock(WorldLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

WorldLock& WorldLock::operator=(WorldLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

LockResult lock_directory(const std::string& path, WorldLock& lock, std::string& error) {
    // Released first because flock treats each open separately: reopening a directory this object
    // still held would give IN_USE.
    lock = WorldLock{};
    error.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            error = std::strerror(errno);
        }
        return LockResult::NOT_LOCKED;
    }
    int result = 0;
    while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        // Kept before close, which may overwrite errno.
        const int reason = errno;
        close(fd);
        if (reason == EWOULDBLOCK) {
            return LockResult::IN_USE;
        }
        error = std::strerror(reason);
        return LockResult::NOT_LOCKED;
    }
    lock.fd_ = fd;
    return LockResult::LOCKED;
}

}  // namespace larch
