#include "world/world_lock.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "fs/file_system.hpp"

namespace larch {

namespace {

constexpr size_t HOST_NAME_SIZE = 256;
constexpr size_t LOCK_FILE_MAX = 512;  // bytes read of a lock file: a pid, a host name, a role

std::string host_name(FileSystem& fs) {
    std::array<char, HOST_NAME_SIZE + 1> name{};
    if (fs.gethostname(name.data(), HOST_NAME_SIZE) != 0) {
        return {};
    }
    return name.data();
}

// A lock file holding only the start of an owner's line may be one that an older game was
// killed in the middle of writing (it created the file, then wrote it): stale once older than
// any such write can take.
constexpr time_t UNFINISHED_LOCK_FILE_STALE_AFTER = 5;  // seconds
constexpr int TAKE_OVER_ATTEMPTS = 3;
// Break files of break files: each level is one more program killed while it held the level
// below, within a few system calls of each other.
constexpr int MAX_BREAK_DEPTH = 4;
constexpr std::string_view BREAK_MARKER = ".break-";

constexpr std::string_view GAME_ROLE = "game";
constexpr std::string_view REPAIR_ROLE = "repair";

struct LockOwner {
    pid_t pid = 0;
    std::string host;
    LockHolder holder = LockHolder::GAME;
};

// What is under a lock file's name (or a break file's).
enum class LockFileKind {
    OWNED,       // names its owner
    UNFINISHED,  // only the start of an owner's line, or nothing
    GARBAGE,     // any other text
    LINK,
    DIRECTORY,
    OTHER,  // a FIFO, a device, a socket
};

// The file as it was read: which file it was (status and content), and the owner it names.
struct LockFileRead {
    std::string name;  // in the world directory
    FileStatus status;
    std::string content;
    LockFileKind kind = LockFileKind::GARBAGE;
    LockOwner owner;  // when OWNED
};

bool all_digits(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view role_name(LockHolder holder) {
    return holder == LockHolder::REPAIR ? REPAIR_ROLE : GAME_ROLE;
}

// "PID HOST ROLE\n", or "PID HOST\n" of an older game; anything that could still become one
// by being written further is unfinished.
LockFileKind classify_lock_text(std::string_view content, LockOwner& owner) {
    const bool whole = content.ends_with('\n');
    const std::string_view line = whole ? content.substr(0, content.size() - 1) : content;
    if (line.find('\n') != std::string_view::npos) {
        return LockFileKind::GARBAGE;
    }
    std::vector<std::string_view> fields;
    for (size_t from = 0;;) {
        const size_t space = line.find(' ', from);
        fields.push_back(line.substr(from, space == std::string_view::npos ? space : space - from));
        if (space == std::string_view::npos) {
            break;
        }
        from = space + 1;
    }
    if (fields.size() > 3 || !all_digits(fields[0]) ||
        (fields.size() == 3 && !GAME_ROLE.starts_with(fields[2]) &&
         !REPAIR_ROLE.starts_with(fields[2]))) {
        return LockFileKind::GARBAGE;
    }
    if (!whole) {
        return LockFileKind::UNFINISHED;
    }
    const auto [parsed, error] =
        std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), owner.pid);
    if (fields.size() < 2 || fields[0].empty() || error != std::errc{} || owner.pid <= 0 ||
        fields[1].empty() ||
        (fields.size() == 3 && fields[2] != GAME_ROLE && fields[2] != REPAIR_ROLE)) {
        return LockFileKind::GARBAGE;
    }
    owner.host = std::string(fields[1]);
    owner.holder =
        fields.size() == 3 && fields[2] == REPAIR_ROLE ? LockHolder::REPAIR : LockHolder::GAME;
    return LockFileKind::OWNED;
}

// The file NAME now, or nothing with errno when it cannot be looked at (ENOENT: gone meanwhile).
// Never follows a link nor waits on a FIFO.
std::optional<LockFileRead> read_lock_file(FileSystem& fs, int dir, const std::string& name) {
    LockFileRead read;
    read.name = name;
    const int fd = fs.openat(dir, name, OPEN_READ | OPEN_NO_FOLLOW | OPEN_NONBLOCK, 0);
    if (fd < 0) {
        if (errno == ELOOP && fs.fstatat(dir, name, read.status) == 0 &&
            read.status.is_symbolic_link()) {
            read.kind = LockFileKind::LINK;
            return read;
        }
        return std::nullopt;
    }
    std::array<char, LOCK_FILE_MAX> text{};
    std::optional<size_t> got;
    const bool known = fs.fstat(fd, read.status) == 0;
    if (known && read.status.is_regular()) {
        got = read_up_to(fs, fd, reinterpret_cast<uint8_t*>(text.data()), text.size());
    }
    const int error = errno;
    fs.close(fd);  // read-only: nothing is lost if closing fails
    if (!known || (read.status.is_regular() && !got)) {
        errno = error;
        return std::nullopt;
    }
    if (read.status.is_directory()) {
        read.kind = LockFileKind::DIRECTORY;
    } else if (!read.status.is_regular()) {
        read.kind = LockFileKind::OTHER;
    } else {
        read.content.assign(text.data(), *got);
        read.kind = *got == text.size() ? LockFileKind::GARBAGE
                                        : classify_lock_text(read.content, read.owner);
    }
    return read;
}

// The same file: the same inode, written at the same moment with the same bytes. An inode
// number freed and given to a newer lock file is told apart by its time and its owner.
bool same_lock_file(const LockFileRead& a, const LockFileRead& b) {
    return a.status.same_file(b.status) && a.status.size == b.status.size &&
           a.status.modified == b.status.modified &&
           a.status.modified_nanoseconds == b.status.modified_nanoseconds &&
           a.content == b.content && a.kind == b.kind;
}

// What the world is locked with, as the lock file's owner wrote it.
std::string holder_text(const LockFileRead& read, const std::string& path) {
    const std::string where = path + "/" + read.name;
    if (read.kind != LockFileKind::OWNED) {
        return "another game or a repair writing its lock file " + where;
    }
    const std::string who =
        "pid " + std::to_string(read.owner.pid) + " on host " + read.owner.host + ", by " + where;
    return read.owner.holder == LockHolder::REPAIR ? "a repair (larch-check --repair, " + who + ")"
                                                   : "another game (" + who + ")";
}

// Why a file under the name is no lock, or empty when it may be one.
std::string not_a_lock(const LockFileRead& read, const std::string& path) {
    const char* what = nullptr;
    switch (read.kind) {
        case LockFileKind::OWNED:
        case LockFileKind::UNFINISHED:
            return {};
        case LockFileKind::GARBAGE:
            what = "holds no lock's owner";
            break;
        case LockFileKind::LINK:
            what = "is a symbolic link";
            break;
        case LockFileKind::DIRECTORY:
            what = "is a directory";
            break;
        case LockFileKind::OTHER:
            what = "is not a regular file";
            break;
    }
    return "its lock file " + path + "/" + read.name + " " + what +
           ", not a lock; remove it when no game or repair is running";
}

// Whether the file as read is stale: its owner is gone from this host, or it is unfinished and
// older than a write of one could take.
bool is_stale(FileSystem& fs, const LockFileRead& read, const std::string& host) {
    if (read.kind == LockFileKind::UNFINISHED) {
        return std::time(nullptr) - read.status.modified >= UNFINISHED_LOCK_FILE_STALE_AFTER;
    }
    // Only a process of this host can be looked for; this process holds no second lock. A pid
    // that may not be signalled (EPERM) belongs to a living process of another user.
    return read.kind == LockFileKind::OWNED && read.owner.host == host &&
           read.owner.pid != current_process_id() && fs.probe_process(read.owner.pid) != 0 &&
           errno == ESRCH;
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

// What a taking over works with: the world directory and this program's owner line.
struct TakeOver {
    FileSystem& fs;
    int dir;
    const std::string& path;
    std::string host;
    std::string content;  // "PID HOST ROLE\n"
};

// A new file holding this program's owner line, written whole and synced under a temporary name
// of the lock file; its name in `temp` and its status in `status`, or false with `error` set.
bool write_owner_file(TakeOver& take, FileAt& temp, FileStatus& status, std::string& error) {
    const FileAt lock_file(take.dir, take.path, std::string(LOCK_FILE_NAME));
    const int fd = create_temp_file(lock_file, 0644, temp);
    if (fd < 0) {
        error = "cannot create its lock file " + lock_file.name + ": " + std::strerror(errno);
        return false;
    }
    bool written = write_whole(take.fs, fd, take.content) && take.fs.fsync(fd) == 0 &&
                   take.fs.fstat(fd, status) == 0;
    int reason = written ? 0 : errno;
    if (take.fs.close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (!written) {
        take.fs.unlinkat(temp.dir, temp.name, 0);
        error = "cannot write its lock file " + lock_file.name + ": " + std::strerror(reason);
    }
    return written;
}

enum class Removal {
    REMOVED,  // the stale file is gone from its name
    CHANGED,  // another file is under the name now: read it anew
    BUSY,     // another program is taking it over; who, in `error`
    FAILED,   // `error` says why
};

// Removes the file `stale` from its name if it is still that very file. Only the holder of its
// break file calls this, so nothing else can put another file there in between: the name is
// taken, its owner is gone, and any other program that wants it removed waits on the break file.
Removal remove_if_same(TakeOver& take, const LockFileRead& stale, std::string& error) {
    const std::optional<LockFileRead> now = read_lock_file(take.fs, take.dir, stale.name);
    if (!now) {
        if (errno == ENOENT) {
            return Removal::REMOVED;
        }
        error = "its lock file " + take.path + "/" + stale.name +
                " cannot be read: " + std::strerror(errno);
        return Removal::FAILED;
    }
    if (!same_lock_file(*now, stale)) {
        return Removal::CHANGED;
    }
    if (take.fs.unlinkat(take.dir, stale.name, 0) != 0 && errno != ENOENT) {
        error = "cannot remove the stale lock file " + take.path + "/" + stale.name + ": " +
                std::strerror(errno);
        return Removal::FAILED;
    }
    return Removal::REMOVED;
}

// Removes the stale file `stale` (a lock file, or a break file of a program that died holding
// it) through its break file: a new file of this program's linked to "NAME.break-DEV-INO",
// named after the stale file's name and identity, which only one program can hold at a time. A
// break file left by a program that died holding it is stale in turn and removed the same way.
Removal remove_stale(TakeOver& take, const LockFileRead& stale, int depth, std::string& error) {
    // After the name too, so that a break file's own break file is never itself, even where
    // an inode number freed meanwhile has been given to it.
    const std::string break_name = stale.name + std::string(BREAK_MARKER) +
                                   std::to_string(stale.status.device) + "-" +
                                   std::to_string(stale.status.file_id);
    FileAt temp(take.dir, take.path, std::string(LOCK_FILE_NAME));
    FileStatus own;  // unused: a break file is never compared with this program's
    if (!write_owner_file(take, temp, own, error)) {
        return Removal::FAILED;
    }
    const auto done = [&](Removal result) {
        take.fs.unlinkat(temp.dir, temp.name, 0);
        return result;
    };
    for (int attempt = 0; attempt < TAKE_OVER_ATTEMPTS; ++attempt) {
        if (take.fs.linkat(take.dir, temp.name, take.dir, break_name) == 0) {
            take.fs.unlinkat(temp.dir, temp.name, 0);
            const Removal removed = remove_if_same(take, stale, error);
            // Still this program's own: while its holder lives, no other program may take a
            // break file away (only one proven stale is removed).
            take.fs.unlinkat(take.dir, break_name, 0);
            return removed;
        }
        if (errno != EEXIST) {
            error = "cannot create the break file " + take.path + "/" + break_name + ": " +
                    std::strerror(errno);
            return done(Removal::FAILED);
        }
        const std::optional<LockFileRead> holder = read_lock_file(take.fs, take.dir, break_name);
        if (!holder) {
            if (errno == ENOENT) {
                continue;  // done with meanwhile
            }
            error = "the break file " + take.path + "/" + break_name +
                    " cannot be read: " + std::strerror(errno);
            return done(Removal::FAILED);
        }
        if (const std::string no_lock = not_a_lock(*holder, take.path); !no_lock.empty()) {
            error = no_lock;
            return done(Removal::FAILED);
        }
        if (!is_stale(take.fs, *holder, take.host) || depth >= MAX_BREAK_DEPTH) {
            error = holder_text(*holder, take.path) + ", taking over a stale lock";
            return done(Removal::BUSY);
        }
        const Removal below = remove_stale(take, *holder, depth + 1, error);
        if (below == Removal::BUSY || below == Removal::FAILED) {
            return done(below);
        }
    }
    error = "its break file " + take.path + "/" + break_name + " keeps coming back";
    return done(Removal::BUSY);
}

// Puts a lock file naming this program in place: written whole and synced under a temporary
// name, then linked to LOCK_FILE_NAME, which never replaces another's. A stale one found there
// is removed first (remove_stale). IN_USE, with the holder in `error`, when a living owner (or
// one on another host, or one still writing its file) holds it; NOT_LOCKED when the name holds
// something that is no lock, or on a failure.
LockResult take_lock_file(FileSystem& fs, int dir, const std::string& path, LockHolder holder,
                          std::string& error, FileStatus& taken) {
    const FileAt lock_file(dir, path, std::string(LOCK_FILE_NAME));
    const std::string& name = lock_file.name;
    remove_stale_temps_of(lock_file);
    TakeOver take{fs, dir, path, host_name(fs), {}};
    take.content = std::to_string(current_process_id()) + " " + take.host + " " +
                   std::string(role_name(holder)) + "\n";
    FileAt temp(take.dir, take.path, std::string(LOCK_FILE_NAME));
    if (!write_owner_file(take, temp, taken, error)) {
        return LockResult::NOT_LOCKED;
    }
    const auto fail = [&](LockResult result) {
        fs.unlinkat(temp.dir, temp.name, 0);
        return result;
    };
    for (int attempt = 0; attempt < TAKE_OVER_ATTEMPTS; ++attempt) {
        if (move_without_replacing(temp, lock_file)) {
            return LockResult::LOCKED;
        }
        if (errno != EEXIST) {
            error = "cannot create its lock file " + name + ": " + std::strerror(errno);
            return fail(LockResult::NOT_LOCKED);
        }
        const std::optional<LockFileRead> read = read_lock_file(fs, dir, name);
        if (!read) {
            if (errno == ENOENT) {
                continue;  // released meanwhile
            }
            error =
                "its lock file " + path + "/" + name + " cannot be read: " + std::strerror(errno);
            return fail(LockResult::NOT_LOCKED);
        }
        if (std::string no_lock = not_a_lock(*read, path); !no_lock.empty()) {
            error = std::move(no_lock);
            return fail(LockResult::NOT_LOCKED);
        }
        if (!is_stale(fs, *read, take.host)) {
            error = holder_text(*read, path);
            return fail(LockResult::IN_USE);
        }
        switch (remove_stale(take, *read, 0, error)) {
            case Removal::REMOVED:
            case Removal::CHANGED:
                break;
            case Removal::BUSY:
                return fail(LockResult::IN_USE);
            case Removal::FAILED:
                return fail(LockResult::NOT_LOCKED);
        }
    }
    error = "its lock file " + path + "/" + name + " came back after the stale one was removed";
    return fail(LockResult::IN_USE);
}

}  // namespace

WorldLock::~WorldLock() {
    release();
}

WorldLock::WorldLock(WorldLock&& other) noexcept
    : fd_(other.fd_),
      kind_(other.kind_),
      lock_file_device_(other.lock_file_device_),
      lock_file_inode_(other.lock_file_inode_) {
    other.fd_ = -1;
    other.kind_ = LockKind::NONE;
}

WorldLock& WorldLock::operator=(WorldLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        kind_ = other.kind_;
        lock_file_device_ = other.lock_file_device_;
        lock_file_inode_ = other.lock_file_inode_;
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
        // Only this lock's own file, never one put there by another. Not reported: a lock file
        // left behind is taken over as stale by the next game.
        FileStatus now;
        if (file_system().fstatat(fd_, std::string(LOCK_FILE_NAME), now) == 0 &&
            now.device == lock_file_device_ && now.file_id == lock_file_inode_) {
            file_system().unlinkat(fd_, std::string(LOCK_FILE_NAME), 0);
        }
    }
    file_system().close(fd_);  // read-only: closing releases a flock and loses nothing
    fd_ = -1;
    kind_ = LockKind::NONE;
}

LockResult lock_directory(const std::string& path, WorldLock& lock, std::string& error,
                          LockHolder holder) {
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
    FileStatus own;
    const LockResult taken = take_lock_file(fs, fd, path, holder, error, own);
    if (taken != LockResult::LOCKED) {
        fs.close(fd);
        return taken;
    }
    error = std::strerror(reason);
    lock.fd_ = fd;
    lock.kind_ = LockKind::LOCK_FILE;
    lock.lock_file_device_ = own.device;
    lock.lock_file_inode_ = own.file_id;
    return LockResult::LOCKED;
}

}  // namespace larch
