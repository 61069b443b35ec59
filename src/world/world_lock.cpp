#include "world/world_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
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

// A lock file that names no owner may be one that an older game was killed in the middle of
// writing (it created the file, then wrote it): stale once older than any such write can take.
constexpr time_t UNNAMED_LOCK_FILE_STALE_AFTER = 5;  // seconds
constexpr int TAKE_OVER_ATTEMPTS = 3;

struct LockOwner {
    pid_t pid = 0;
    std::string host;
};

// The lock file as it was read: which file it was, and the owner it names, if any.
struct LockFileRead {
    FileStatus status;
    std::optional<LockOwner> owner;
};

std::optional<LockOwner> parse_lock_owner(std::string_view content) {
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

// The lock file now, or nothing with errno when it cannot be opened (ENOENT: gone meanwhile).
std::optional<LockFileRead> read_lock_file(FileSystem& fs, int dir) {
    const int fd =
        fs.openat(dir, std::string(LOCK_FILE_NAME), OPEN_READ | OPEN_NO_FOLLOW | OPEN_NONBLOCK, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    LockFileRead read;
    std::array<char, LOCK_FILE_MAX> text{};
    const bool known = fs.fstat(fd, read.status) == 0;
    const std::optional<size_t> got =
        read_up_to(fs, fd, reinterpret_cast<uint8_t*>(text.data()), text.size());
    const int error = errno;
    fs.close(fd);  // read-only: nothing is lost if closing fails
    if (!known) {
        errno = error;
        return std::nullopt;
    }
    if (got) {
        read.owner = parse_lock_owner(std::string_view(text.data(), *got));
    }
    return read;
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

// Whether the lock file as read is stale: its owner is gone from this host, or it names none
// and is older than a write of one could take. Otherwise `error` names who holds the world.
bool is_stale(FileSystem& fs, const LockFileRead& read, const std::string& host,
              std::string& error) {
    if (!read.owner) {
        error = "a lock file " + std::string(LOCK_FILE_NAME) + " that names no owner";
        return std::time(nullptr) - read.status.modified >= UNNAMED_LOCK_FILE_STALE_AFTER;
    }
    error = "pid " + std::to_string(read.owner->pid) + " on host " + read.owner->host;
    // Only a process of this host can be looked for; this process holds no second lock. A pid
    // that may not be signalled (EPERM) belongs to a living process of another user.
    return read.owner->host == host && read.owner->pid != getpid() &&
           fs.probe_process(read.owner->pid) != 0 && errno == ESRCH;
}

// Takes the stale lock file `read` away from its name, and only that file: it is renamed to a
// name of this process's own and then compared with the one read. Another process may have
// taken the stale file over in between; its lock file is then given its name back. Nothing when
// the name is free of the stale file (also when it went meanwhile); otherwise IN_USE when
// another process holds the lock, NOT_LOCKED when the file cannot be moved, with `error` set.
std::optional<LockResult> take_away_stale(FileSystem& fs, const FileAt& lock_file,
                                          const LockFileRead& read, std::string& error) {
    FileAt aside = lock_file;
    const int placeholder = create_temp_file(lock_file, 0644, aside);
    if (placeholder < 0) {
        error = "cannot move the stale lock file " + lock_file.name + " of " + error + ": " +
                std::strerror(errno);
        return LockResult::NOT_LOCKED;
    }
    fs.close(placeholder);  // empty: the rename below puts the stale file in its place
    if (fs.renameat(lock_file.dir, lock_file.name, aside.dir, aside.name) != 0) {
        const int reason = errno;
        fs.unlinkat(aside.dir, aside.name, 0);
        if (reason == ENOENT) {
            return std::nullopt;
        }
        error = "cannot move the stale lock file " + lock_file.name + " of " + error + ": " +
                std::strerror(reason);
        return LockResult::NOT_LOCKED;
    }
    FileStatus moved;
    if (fs.fstatat(aside.dir, aside.name, moved) == 0 && moved.same_file(read.status)) {
        fs.unlinkat(aside.dir, aside.name, 0);
        return std::nullopt;
    }
    // A newer lock file, made after ours was read: it goes back unless its name was taken again.
    if (!move_without_replacing(aside, lock_file)) {
        fs.unlinkat(aside.dir, aside.name, 0);
    }
    const std::optional<LockFileRead> now = read_lock_file(fs, lock_file.dir);
    error = now && now->owner
                ? "pid " + std::to_string(now->owner->pid) + " on host " + now->owner->host
                : "a lock file " + lock_file.name + " that names no owner";
    return LockResult::IN_USE;
}

// Puts a lock file naming this process in place: written whole and synced under a temporary
// name, then linked to LOCK_FILE_NAME, which never replaces another's. A stale one found there
// is taken away first (take_away_stale). IN_USE, with the owner in `error`, when a living owner
// (or one on another host, or a file that names none and is recent) holds it.
LockResult take_lock_file(FileSystem& fs, int dir, const std::string& path, std::string& error) {
    const FileAt lock_file(dir, path, std::string(LOCK_FILE_NAME));
    const std::string& name = lock_file.name;
    remove_stale_temps_of(lock_file);
    const std::string host = host_name(fs);
    const std::string content = std::to_string(getpid()) + " " + host + "\n";
    FileAt temp = lock_file;
    const int fd = create_temp_file(lock_file, 0644, temp);
    if (fd < 0) {
        error = "cannot create its lock file " + name + ": " + std::strerror(errno);
        return LockResult::NOT_LOCKED;
    }
    bool written = write_whole(fs, fd, content) && fs.fsync(fd) == 0;
    int reason = written ? 0 : errno;
    if (fs.close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    const auto fail = [&](LockResult result) {
        fs.unlinkat(temp.dir, temp.name, 0);
        return result;
    };
    if (!written) {
        error = "cannot write its lock file " + name + ": " + std::strerror(reason);
        return fail(LockResult::NOT_LOCKED);
    }
    for (int attempt = 0; attempt < TAKE_OVER_ATTEMPTS; ++attempt) {
        if (move_without_replacing(temp, lock_file)) {
            return LockResult::LOCKED;
        }
        if (errno != EEXIST) {
            error = "cannot create its lock file " + name + ": " + std::strerror(errno);
            return fail(LockResult::NOT_LOCKED);
        }
        const std::optional<LockFileRead> read = read_lock_file(fs, dir);
        if (!read) {
            if (errno == ENOENT) {
                continue;  // released meanwhile
            }
            error = "a lock file " + name + " that cannot be read: " + std::strerror(errno);
            return fail(LockResult::IN_USE);
        }
        if (!is_stale(fs, *read, host, error)) {
            return fail(LockResult::IN_USE);
        }
        if (const std::optional<LockResult> held = take_away_stale(fs, lock_file, *read, error)) {
            return fail(*held);
        }
    }
    error = "its lock file " + name + " came back after the stale one was removed";
    return fail(LockResult::IN_USE);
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
    file_system().close(fd_);  // read-only: closing releases a flock and loses nothing
    fd_ = -1;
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
    int result = 0;
    while ((result = fs.flock(fd)) != 0 && errno == EINTR) {
    }
    if (result == 0) {
        lock.fd_ = fd;
        lock.kind_ = LockKind::FLOCK;
        return LockResult::LOCKED;
    }
    const int reason = errno;
    if (reason == EWOULDBLOCK) {
        fs.close(fd);
        return LockResult::IN_USE;
    }
    // No flock here (ENOLCK on some network file systems, EOPNOTSUPP, ...): the lock file keeps
    // a second game out all the same.
    const LockResult taken = take_lock_file(fs, fd, path, error);
    if (taken != LockResult::LOCKED) {
        fs.close(fd);
        return taken;
    }
    error = std::strerror(reason);
    lock.fd_ = fd;
    lock.kind_ = LockKind::LOCK_FILE;
    return LockResult::LOCKED;
}

}  // namespace larch
