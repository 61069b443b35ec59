// The layer itself: the POSIX calls, descriptors, files named through directories, bounded reads.
#include "fs/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace larch {

namespace {

// Never destroyed: objects with static storage that hold a descriptor close it through the
// layer when the program ends, after the destructors of this file may have run.
FileSystem& posix_file_system() {
    static FileSystem* const layer = new FileSystem();
    return *layer;
}
FileSystem* current_file_system = nullptr;  // an override's layer; the POSIX one when null

}  // namespace

int FileSystem::openat(int dir, const std::string& name, int flags, mode_t mode) {
    return ::openat(dir, name.c_str(), flags, mode);
}
ssize_t FileSystem::read(int fd, void* data, size_t size) {
    return ::read(fd, data, size);
}
ssize_t FileSystem::write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}
int FileSystem::fstat(int fd, struct stat& status) {
    return ::fstat(fd, &status);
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
off_t FileSystem::lseek(int fd, off_t offset, int whence) {
    return ::lseek(fd, offset, whence);
}
int FileSystem::ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}
int FileSystem::renameat(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    return ::renameat(from_dir, from.c_str(), to_dir, to.c_str());
}
int FileSystem::linkat(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    return ::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0);
}
int FileSystem::unlinkat(int dir, const std::string& name, int flags) {
    return ::unlinkat(dir, name.c_str(), flags);
}
int FileSystem::fstatat(int dir, const std::string& name, struct stat& status) {
    return ::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
}
int FileSystem::statat(int dir, const std::string& name, struct stat& status) {
    return ::fstatat(dir, name.c_str(), &status, 0);
}
int FileSystem::mkdirat(int dir, const std::string& name, mode_t mode) {
    return ::mkdirat(dir, name.c_str(), mode);
}
int FileSystem::read_directory(int fd, std::vector<std::string>& names) {
    // A descriptor of its own for the stream, which closedir closes; the caller's stays open.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* const dir = own < 0 ? nullptr : ::fdopendir(own);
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
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0 ? 0 : -1;
}
int FileSystem::flock(int fd, int operation) {
    return ::flock(fd, operation);
}
int FileSystem::kill(pid_t pid, int signal) {
    return ::kill(pid, signal);
}
int FileSystem::gethostname(char* name, size_t size) {
    return ::gethostname(name, size);
}

FileAt::FileAt(std::string whole_path) : name(whole_path), path(std::move(whole_path)) {}

FileAt::FileAt(int directory, const std::string& directory_path, const std::string& file_name)
    : dir(directory), name(file_name), path(directory_path + "/" + file_name) {}

FileAt FileAt::with_suffix(std::string_view suffix) const {
    FileAt other = *this;
    other.name += suffix;
    other.path += suffix;
    return other;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) {
        file_system().close(fd_);  // directories and read-only files: nothing is lost
    }
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            file_system().close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

int Descriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

FileSystem& file_system() {
    return current_file_system != nullptr ? *current_file_system : posix_file_system();
}

FileSystemOverride::FileSystemOverride(FileSystem& layer) : previous_(current_file_system) {
    current_file_system = &layer;
}

FileSystemOverride::~FileSystemOverride() {
    current_file_system = previous_;
}

bool ReadFailure::missing() const {
    return error == ENOENT || error == ENOTDIR;
}

// Reads until `size` bytes or the end of the file; the count, or nothing with errno set.
std::optional<size_t> read_up_to(FileSystem& fs, int fd, uint8_t* data, size_t size) {
    size_t total = 0;
    int interrupted = 0;  // in a row
    while (total < size) {
        const ssize_t got = fs.read(fd, data + total, size - total);
        if (got < 0) {
            if (errno == EINTR && ++interrupted < INTERRUPTED_READ_ATTEMPTS) {
                continue;
            }
            return std::nullopt;
        }
        interrupted = 0;
        if (got == 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    return total;
}

// Opens a file for reading and checks that it is a regular file; the descriptor, or -1
// with the reason in `failure`.
int open_regular_file(FileSystem& fs, const FileAt& file, ReadFailure& failure, struct stat& status,
                      FinalLink links) {
    // O_NONBLOCK keeps a FIFO under a file's name from blocking the caller; it is then rejected
    // as not regular.
    const int fd = fs.openat(
        file.dir, file.name,
        O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == FinalLink::REFUSE ? O_NOFOLLOW : 0), 0);
    if (fd < 0) {
        const int error = errno;
        struct stat link;
        if (error == ELOOP && links == FinalLink::REFUSE &&
            fs.fstatat(file.dir, file.name, link) == 0 && S_ISLNK(link.st_mode)) {
            failure = {ELOOP, "a symbolic link, not a regular file"};
        } else {
            failure = {error, std::strerror(error)};
        }
        errno = error;
        return -1;
    }
    if (fs.fstat(fd, status) != 0) {
        failure = {errno, std::strerror(errno)};
    } else if (S_ISDIR(status.st_mode)) {
        failure = {EISDIR, std::strerror(EISDIR)};
    } else if (!S_ISREG(status.st_mode)) {
        failure = {EINVAL, "not a regular file"};
    } else {
        return fd;
    }
    fs.close(fd);  // read-only: nothing is lost if closing fails
    errno = failure.error;
    return -1;
}

bool is_directory(const FileAt& file) {
    struct stat status;
    return file_system().statat(file.dir, file.name, status) == 0 && S_ISDIR(status.st_mode);
}

Descriptor open_directory(const FileAt& directory) {
    return Descriptor(
        file_system().openat(directory.dir, directory.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
}

std::optional<std::vector<std::string>> list_directory(int directory_fd) {
    std::vector<std::string> names;
    if (file_system().read_directory(directory_fd, names) != 0) {
        return std::nullopt;
    }
    return names;
}

std::optional<size_t> read_file_prefix(const FileAt& file, std::span<uint8_t> bytes,
                                       ReadFailure& failure, FinalLink links) {
    const std::optional<FileRead> read = read_regular_file(file, bytes, failure, links);
    if (!read) {
        return std::nullopt;
    }
    return read->count;
}

}  // namespace larch
