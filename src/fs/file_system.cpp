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

// Attempts at a fresh temporary name when one is taken (a leftover of a dead process that had
// the same pid).
constexpr int TEMP_NAME_ATTEMPTS = 100;

uint64_t temp_counter = 0;  // makes temporary names unique within this process

// Never destroyed: objects with static storage that hold a descriptor close it through the
// layer when the program ends, after the destructors of this file may have run.
FileSystem& posix_file_system() {
    static FileSystem* const layer = new FileSystem();
    return *layer;
}
FileSystem* current_file_system = nullptr;  // an override's layer; the POSIX one when null

bool write_all(FileSystem& fs, int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = fs.write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

std::string parent_directory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename inside the file's directory durable: the descriptor's own directory, or the
// path's parent.
void sync_directory(FileSystem& fs, const FileAt& file) {
    if (file.dir != AT_FDCWD) {
        if (fs.fsync(file.dir) != 0) {
            std::fprintf(stderr, "Could not sync directory %s: %s\n",
                         parent_directory(file.path).c_str(), std::strerror(errno));
        }
        return;
    }
    const std::string path = parent_directory(file.name);
    const int fd = fs.openat(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        std::fprintf(stderr, "Could not open directory %s to sync it: %s\n", path.c_str(),
                     std::strerror(errno));
        return;
    }
    if (fs.fsync(fd) != 0) {
        std::fprintf(stderr, "Could not sync directory %s: %s\n", path.c_str(),
                     std::strerror(errno));
    }
    fs.close(fd);  // read-only: nothing is lost if closing fails
}

// Whether the new data must be on the disk before the rename. Always before a rename that
// replaces a file: a file system may commit the rename before data still in the page cache, and
// a power cut would then leave an empty file where a whole one was. A new name needs it only for
// a synced write: it held nothing that could be lost.
bool must_sync_data(FileSystem& fs, const FileAt& file, Durability durability) {
    struct stat status;
    return durability == Durability::SYNCED || fs.fstatat(file.dir, file.name, status) == 0 ||
           errno != ENOENT;
}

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
    while (total < size) {
        const ssize_t got = fs.read(fd, data + total, size - total);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    return total;
}

// Opens a file for reading and checks that it is a regular file; the descriptor, or -1
// with the reason in `failure`.
int open_regular_file(FileSystem& fs, const FileAt& file, ReadFailure& failure,
                      struct stat& status) {
    // O_NONBLOCK keeps a FIFO under a file's name from blocking the caller; it is then rejected
    // as not regular.
    const int fd = fs.openat(file.dir, file.name, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        failure = {errno, std::strerror(errno)};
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

namespace {

ssize_t stream_write(void* cookie, const char* data, size_t size) {
    const int fd = *static_cast<int*>(cookie);
    if (!write_all(file_system(), fd, reinterpret_cast<const uint8_t*>(data), size)) {
        return 0;  // a stream's write reports a failure as nothing written, errno set
    }
    return static_cast<ssize_t>(size);
}

int stream_close(void* cookie) {
    int* const fd = static_cast<int*>(cookie);
    const int result = file_system().close(*fd);
    delete fd;
    return result == 0 ? 0 : EOF;
}

}  // namespace

std::FILE* open_write_stream(int fd) {
    int* const cookie = new int(fd);
    cookie_io_functions_t functions{};
    functions.write = stream_write;
    functions.close = stream_close;
    std::FILE* const stream = ::fopencookie(cookie, "wb", functions);
    if (stream == nullptr) {
        const int error = errno;
        delete cookie;
        file_system().close(fd);
        errno = error;
    }
    return stream;
}

int create_temp_file(const FileAt& file, mode_t mode, FileAt& temp) {
    FileSystem& fs = file_system();
    int fd = -1;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS && fd < 0; ++attempt) {
        temp = file.with_suffix(std::string(TEMP_NAME_MARKER) + std::to_string(getpid()) + "-" +
                                std::to_string(temp_counter++));
        fd = fs.openat(temp.dir, temp.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    return fd;
}

bool temp_writer_gone(pid_t pid) {
    return pid > 0 && (pid == getpid() || (file_system().kill(pid, 0) != 0 && errno == ESRCH));
}

bool remove_stale_temps(const FileAt& directory,
                        const std::function<bool(std::string_view)>& owns) {
    FileSystem& fs = file_system();
    const char* const path = directory.path.c_str();
    const Descriptor dir = open_directory(directory);
    const std::optional<std::vector<std::string>> names =
        dir.valid() ? list_directory(dir.get()) : std::nullopt;
    if (!names) {
        return false;
    }
    for (const std::string& name : *names) {
        const size_t marker = name.rfind(TEMP_NAME_MARKER);
        if (marker == std::string::npos) {
            continue;
        }
        const std::string_view base = std::string_view(name).substr(0, marker);
        struct stat status;
        if (!owns(base) || !temp_writer_gone(temp_name_writer(name, base)) ||
            fs.fstatat(dir.get(), name, status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        if (fs.unlinkat(dir.get(), name, 0) != 0 && errno != ENOENT) {
            std::fprintf(stderr, "Could not remove stale temporary file %s/%s: %s\n", path,
                         name.c_str(), std::strerror(errno));
        }
    }
    return true;
}

bool remove_stale_temps_of(const FileAt& file) {
    const size_t slash = file.name.rfind('/');
    FileAt directory = file;
    directory.name = slash == std::string::npos ? "." : parent_directory(file.name);
    directory.path = parent_directory(file.path);
    const std::string base = slash == std::string::npos ? file.name : file.name.substr(slash + 1);
    return remove_stale_temps(directory, [&](std::string_view name) { return name == base; });
}

std::optional<WriteFailure> replace_file(const FileAt& file, std::span<const uint8_t> bytes,
                                         Durability durability) {
    FileSystem& fs = file_system();
    FileAt temp = file;
    const int fd = create_temp_file(file, 0644, temp);
    if (fd < 0) {
        return WriteFailure{"creating temporary file", errno};
    }

    const char* failed_step = nullptr;
    int error = 0;
    if (!write_all(fs, fd, bytes.data(), bytes.size())) {
        failed_step = "write";
        error = errno;
    } else if (must_sync_data(fs, file, durability) && fs.fdatasync(fd) != 0) {
        failed_step = "fdatasync";
        error = errno;
    }
    // Closing is not retried on EINTR: on Linux the descriptor is gone either way.
    if (fs.close(fd) != 0 && failed_step == nullptr) {
        failed_step = "close";
        error = errno;
    }
    if (failed_step == nullptr && fs.renameat(temp.dir, temp.name, file.dir, file.name) != 0) {
        failed_step = "rename";
        error = errno;
    }
    if (failed_step != nullptr) {
        if (fs.unlinkat(temp.dir, temp.name, 0) != 0 && errno != ENOENT) {
            std::fprintf(stderr, "Could not remove temporary file %s: %s\n", temp.path.c_str(),
                         std::strerror(errno));
        }
        return WriteFailure{failed_step, error};
    }
    if (durability == Durability::SYNCED) {
        sync_directory(fs, file);
    }
    return std::nullopt;
}

std::optional<size_t> read_file_prefix(const FileAt& file, std::span<uint8_t> bytes,
                                       ReadFailure& failure) {
    FileSystem& fs = file_system();
    struct stat status;
    const int fd = open_regular_file(fs, file, failure, status);
    if (fd < 0) {
        return std::nullopt;
    }
    const std::optional<size_t> size = read_up_to(fs, fd, bytes.data(), bytes.size());
    if (!size) {
        failure = {errno, std::strerror(errno)};
    }
    fs.close(fd);  // read-only: nothing is lost if closing fails
    errno = failure.error;
    return size;
}

bool move_without_replacing(const FileAt& from, const FileAt& to) {
    FileSystem& fs = file_system();
    // link fails rather than replace an existing name; rename would overwrite it.
    if (fs.linkat(from.dir, from.name, to.dir, to.name) == 0) {
        if (fs.unlinkat(from.dir, from.name, 0) != 0 && errno != ENOENT) {
            std::fprintf(stderr, "Could not remove %s after moving it to %s: %s\n",
                         from.path.c_str(), to.path.c_str(), std::strerror(errno));
        }
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) {
        return false;
    }
    // A directory, a file the user may not link (protected hard links), a file system without
    // hard links (emscripten's say EMLINK) or a file with as many links as it may have.
    struct stat status;
    if (fs.fstatat(to.dir, to.name, status) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && fs.renameat(from.dir, from.name, to.dir, to.name) == 0;
}

pid_t temp_name_writer(std::string_view entry, std::string_view name) {
    if (!entry.starts_with(name) ||
        entry.substr(name.size(), TEMP_NAME_MARKER.size()) != TEMP_NAME_MARKER) {
        return 0;
    }
    const std::string_view rest = entry.substr(name.size() + TEMP_NAME_MARKER.size());
    pid_t pid = 0;
    const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    const std::string_view counter = rest.substr(static_cast<size_t>(end - rest.data()));
    if (failure != std::errc{} || pid <= 0 || counter.size() < 2 || counter[0] != '-' ||
        counter.find_first_not_of("0123456789", 1) != std::string_view::npos) {
        return 0;
    }
    return pid;
}

}  // namespace larch
