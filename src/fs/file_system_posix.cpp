// The layer on POSIX systems: each call is the system call of the same name.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "fs/file_system.hpp"

namespace larch {

namespace {

#if defined(__linux__) || defined(__EMSCRIPTEN__)
static_assert(CURRENT_DIRECTORY == AT_FDCWD, "the page's storage is told AT_FDCWD's value");
#endif

// Only CURRENT_DIRECTORY is translated, because AT_FDCWD may have another value on systems the
// assertion above does not cover. Any other number goes through as it is, so an invalid descriptor
// fails in the system call itself.
int system_dir(int dir) {
    return dir == CURRENT_DIRECTORY ? AT_FDCWD : dir;
}

// OPEN_READ is 0 and cannot be tested as a bit, so read-only is what remains when OPEN_WRITE is
// absent. For example, OPEN_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE is 7 and becomes O_CLOEXEC |
// O_WRONLY | O_CREAT | O_EXCL. A bit without an entry in the table is silently dropped, so a new
// OPEN_ constant needs one here.
int system_flags(int flags) {
    int result = O_CLOEXEC;
    result |= (flags & OPEN_WRITE) != 0 ? O_WRONLY : O_RDONLY;
    const std::pair<int, int> extra[] = {
        {OPEN_CREATE, O_CREAT},        {OPEN_EXCLUSIVE, O_EXCL},     {OPEN_TRUNCATE, O_TRUNC},
        {OPEN_DIRECTORY, O_DIRECTORY}, {OPEN_NO_FOLLOW, O_NOFOLLOW}, {OPEN_NONBLOCK, O_NONBLOCK},
    };
    for (const auto& [ours, theirs] : extra) {
        if ((flags & ours) != 0) {
            result |= theirs;
        }
    }
    return result;
}

FileType type_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileType::REGULAR;
    }
    if (S_ISDIR(mode)) {
        return FileType::DIRECTORY;
    }
    // Reached only through fstatat: fstat and statat report the file a link leads to.
    if (S_ISLNK(mode)) {
        return FileType::SYMBOLIC_LINK;
    }
    if (S_ISCHR(mode)) {
        return FileType::CHARACTER_DEVICE;
    }
    if (S_ISBLK(mode)) {
        return FileType::BLOCK_DEVICE;
    }
    if (S_ISFIFO(mode)) {
        return FileType::FIFO;
    }
    return S_ISSOCK(mode) ? FileType::SOCKET : FileType::OTHER;
}

void convert(const struct stat& from, FileStatus& to) {
    to.type = type_of(from.st_mode);
    // The system's size is signed; a negative one cast directly would become an enormous unsigned
    // size.
    to.size = from.st_size < 0 ? 0 : static_cast<uint64_t>(from.st_size);
    // st_blocks counts units of 512 bytes whatever the file system's own block size: 8 blocks are
    // 4096 bytes. A sparse file can take less than its size.
    to.allocated = from.st_blocks < 0 ? 0 : static_cast<uint64_t>(from.st_blocks) * 512;
    to.modified = static_cast<int64_t>(from.st_mtim.tv_sec);
    // Judged by the mode bits alone: 0444 has no write bit and gives true, 0644 keeps the owner's
    // and gives false. may_write asks about this process instead.
    to.read_only = (from.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    to.device = static_cast<uint64_t>(from.st_dev);
    to.file_id = static_cast<uint64_t>(from.st_ino);
}

// On failure `status` keeps what it held, and errno is the system call's.
int stat_at(int dir, const std::string& name, FileStatus& status, int flags) {
    struct stat found {};
    if (::fstatat(system_dir(dir), name.c_str(), &found, flags) != 0) {
        return -1;
    }
    convert(found, status);
    return 0;
}

}  // namespace

// Never destroyed: objects with static storage that hold a descriptor close it through the
// layer when the program ends, after the destructors of this file may have run.
FileSystem& system_file_system() {
    static FileSystem* const layer = new FileSystem();
    return *layer;
}

pid_t current_process_id() {
    return ::getpid();
}

int FileSystem::openat(int dir, const std::string& name, int flags, unsigned mode) {
    // The leading :: matters in these methods: without it the name would find the member itself.
    // `mode` counts only when the call creates a file.
    return ::openat(system_dir(dir), name.c_str(), system_flags(flags), static_cast<mode_t>(mode));
}
ssize_t FileSystem::read(int fd, void* data, size_t size) {
    // May return fewer bytes than asked, or fail with EINTR; read_up_to is the loop that handles
    // both.
    return ::read(fd, data, size);
}
ssize_t FileSystem::write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}
int FileSystem::fstat(int fd, FileStatus& status) {
    struct stat found {};
    if (::fstat(fd, &found) != 0) {
        return -1;
    }
    convert(found, status);
    return 0;
}
int FileSystem::fdatasync(int fd) {
    return ::fdatasync(fd);
}
int FileSystem::fsync(int fd) {
    return ::fsync(fd);
}
int FileSystem::close(int fd) {
    return ::close(fd);
}
int FileSystem::renameat(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    return ::renameat(system_dir(from_dir), from.c_str(), system_dir(to_dir), to.c_str());
}
int FileSystem::linkat(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    // With flags 0, a symbolic link given as `from` gets the second name itself, not its target.
    return ::linkat(system_dir(from_dir), from.c_str(), system_dir(to_dir), to.c_str(), 0);
}
int FileSystem::unlinkat(int dir, const std::string& name, int flags) {
    return ::unlinkat(system_dir(dir), name.c_str(), flags);
}
int FileSystem::fstatat(int dir, const std::string& name, FileStatus& status) {
    return stat_at(dir, name, status, AT_SYMLINK_NOFOLLOW);
}
int FileSystem::statat(int dir, const std::string& name, FileStatus& status) {
    return stat_at(dir, name, status, 0);
}
int FileSystem::mkdirat(int dir, const std::string& name, unsigned mode) {
    return ::mkdirat(system_dir(dir), name.c_str(), static_cast<mode_t>(mode));
}
int FileSystem::read_directory(int fd, std::vector<std::string>& names) {
    // A descriptor of its own for the stream, which closedir closes; the caller's stays open.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* const dir = own < 0 ? nullptr : ::fdopendir(own);
    // fdopendir takes over the duplicate only when it succeeds, so after a failure it must be
    // closed here. errno is saved first because close may change it.
    if (dir == nullptr) {
        const int error = errno;
        if (own >= 0) {
            ::close(own);
        }
        errno = error;
        return -1;
    }
    ::rewinddir(dir);  // the duplicate shares the caller's position
    names.clear();
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
        // Cleared again because adding a name may have set errno, which would make a normal end
        // look like a failure.
        errno = 0;
    }
    // Taken before closedir can overwrite it. After a failure `names` may hold part of the
    // listing.
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0 ? 0 : -1;
}
int FileSystem::flock(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB);
}
int FileSystem::probe_process(pid_t pid) {
    return ::kill(pid, 0);
}
int FileSystem::gethostname(char* name, size_t size) {
    return ::gethostname(name, size);
}

std::optional<std::string> canonical_path(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free, even if copying it into the string throws.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real) {
        return std::nullopt;
    }
    return std::string(real.get());
}

bool may_write(const std::string& path) {
    // access checks the real user and group ids, not the effective ones, and the answer can be
    // outdated by the time the file is opened.
    return ::access(path.c_str(), W_OK) == 0;
}

}  // namespace larch
