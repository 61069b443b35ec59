#include "world/world_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "fs/file_system.hpp"

namespace larch {

namespace {

constexpr size_t HOST_NAME_SIZE = 256;
constexpr size_t LOCK_FILE_MAX = 512;  // bytes read of a lock file: a pid, a host name, a newline

std::string host_name(FileSystem& fs) {
    std::array<char, HOST_NAME_SIZE + 1> name{};
    if (fs.gethostname(name.data(), HOST_NAME_SIZE) != 0) {
        return {};
    }
    return name.data();
}

struct LockOwner {
    pid_t pid = 0;
    std::string host;
};

// The owner a lock file names, or nothing when it cannot be read or names none.
std::optional<LockOwner> read_lock_owner(FileSystem& fs, int dir) {
    const int fd = fs.openat(dir, std::string(LOCK_FILE_NAME),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, LOCK_FILE_MAX> text{};
    const ssize_t got = fs.read(fd, text.data(), text.size());
    fs.close(fd);  // read-only: nothing is lost if closing fails
    if (got <= 0) {
        return std::nullopt;
    }
    const std::string_view content(text.data(), static_cast<size_t>(got));
    const size_t space = content.find(' ');
    const size_t end = content.find('\n');
    if (space == std::string_view::npos || end == std::string_view::npos || end < space) {
        return std::nullopt;
    }
    LockOwner owner;
    const auto [parsed, error] = std::from_chars(content.data(), content.data() + space, owner.pid);
    if (error != std::errc{} || parsed != content.data() + space || owner.pid <= 0) {
        return std::nullopt;
    }
    owner.host = std::string(content.substr(space + 1, end - space - 1));
    return owner;
}

bool write_whole(FileSystem& fs, int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = fs.write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// Creates the lock file with O_EXCL, naming this process; takes over one whose owner is gone
// from this host. IN_USE, with the owner in `error`, when a living owner (or one on another
// host, or one the file does not name) holds it.
LockResult take_lock_file(FileSystem& fs, int dir, std::string& error) {
    const std::string name(LOCK_FILE_NAME);
    const std::string host = host_name(fs);
    const std::string content = std::to_string(getpid()) + " " + host + "\n";
    // Twice at most: once more after a stale file was removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = fs.openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            bool written = write_whole(fs, fd, content) && fs.fsync(fd) == 0;
            int reason = written ? 0 : errno;
            if (fs.close(fd) != 0 && written) {
                written = false;
                reason = errno;
            }
            if (written) {
                return LockResult::LOCKED;
            }
            fs.unlinkat(dir, name, 0);
            error = "cannot write its lock file " + name + ": " + std::strerror(reason);
            return LockResult::NOT_LOCKED;
        }
        if (errno != EEXIST) {
            error = "cannot create its lock file " + name + ": " + std::strerror(errno);
            return LockResult::NOT_LOCKED;
        }
        const std::optional<LockOwner> owner = read_lock_owner(fs, dir);
        if (!owner) {
            error = "a lock file " + name + " that names no owner";
            return LockResult::IN_USE;
        }
        // Only a process of this host can be looked for; this process holds no second lock.
        const bool gone = owner->host == host && owner->pid != getpid() &&
                          fs.kill(owner->pid, 0) != 0 && errno == ESRCH;
        error = "pid " + std::to_string(owner->pid) + " on host " + owner->host;
        if (!gone) {
            return LockResult::IN_USE;
        }
        if (fs.unlinkat(dir, name, 0) != 0 && errno != ENOENT) {
            error = "cannot remove the stale lock file " + name + " of " + error + ": " +
                    std::strerror(errno);
            return LockResult::NOT_LOCKED;
        }
    }
    error = "its lock file " + name + " came back after the stale one was removed";
    return LockResult::IN_USE;
}

}  // namespace

WorldLock::~WorldLock() {
    release();
}

WorldLock::WorldLock(WorldLock&& other) noexcept : fd_(other.fd_), kind_(other.kind_) {
    other.fd_ = -1;
    other.kind_ = LockKind::NONE;
}

WorldLock& WorldLock::operator=(WorldLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        kind_ = other.kind_;
        other.fd_ = -1;
        other.kind_ = LockKind::NONE;
    }
    return *this;
}

void WorldLock::release() {
    if (fd_ < 0) {
        return;
    }
    if (kind_ == LockKind::LOCK_FILE) {
        // Not reported: a lock file left behind is taken over as stale by the next game.
        file_system().unlinkat(fd_, std::string(LOCK_FILE_NAME), 0);
    }
    close(fd_);  // read-only: closing releases a flock and loses nothing
    fd_ = -1;
    kind_ = LockKind::NONE;
}

LockResult lock_directory(const std::string& path, WorldLock& lock, std::string& error) {
    FileSystem& fs = file_system();
    lock = WorldLock{};
    error.clear();
    const int fd = fs.openat(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            error = std::strerror(errno);
        }
        return LockResult::NOT_LOCKED;
    }
    int result = 0;
    while ((result = fs.flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) {
        lock.fd_ = fd;
        lock.kind_ = LockKind::FLOCK;
        return LockResult::LOCKED;
    }
    const int reason = errno;
    if (reason == EWOULDBLOCK) {
        close(fd);
        return LockResult::IN_USE;
    }
    // No flock here (ENOLCK on some network file systems, EOPNOTSUPP, ...): the lock file keeps
    // a second game out all the same.
    const LockResult taken = take_lock_file(fs, fd, error);
    if (taken != LockResult::LOCKED) {
        close(fd);
        return taken;
    }
    error = std::strerror(reason);
    lock.fd_ = fd;
    lock.kind_ = LockKind::LOCK_FILE;
    return LockResult::LOCKED;
}

}  // namespace larch
