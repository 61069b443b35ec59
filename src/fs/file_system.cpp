// The layer's common part: descriptors, files named through directories, bounded reads. The
// system calls themselves are in file_system_posix.cpp and file_system_windows.cpp.
#include "fs/file_system.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace larch {

namespace {

FileSystem* current_file_system = nullptr;  // an override's layer; the system's own when null

}  // namespace

// The system's own layer, never destroyed (file_system_posix.cpp, file_system_windows.cpp).
FileSystem& system_file_system();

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
    return current_file_system != nullptr ? *current_file_system : system_file_system();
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
                      FileStatus& status) {
    // O_NONBLOCK keeps a FIFO under a file's name from blocking the caller; it is then rejected
    // as not regular.
    const int fd = fs.openat(file.dir, file.name, OPEN_READ | OPEN_NONBLOCK, 0);
    if (fd < 0) {
        failure = {errno, std::strerror(errno)};
        return -1;
    }
    if (fs.fstat(fd, status) != 0) {
        failure = {errno, std::strerror(errno)};
    } else if (status.is_directory()) {
        failure = {EISDIR, std::strerror(EISDIR)};
    } else if (!status.is_regular()) {
        failure = {EINVAL, "not a regular file"};
    } else {
        return fd;
    }
    fs.close(fd);  // read-only: nothing is lost if closing fails
    errno = failure.error;
    return -1;
}

bool is_directory(const FileAt& file) {
    FileStatus status;
    return file_system().statat(file.dir, file.name, status) == 0 && status.is_directory();
}

Descriptor open_directory(const FileAt& directory) {
    return Descriptor(
        file_system().openat(directory.dir, directory.name, OPEN_READ | OPEN_DIRECTORY, 0));
}

std::optional<std::vector<std::string>> list_directory(int directory_fd) {
    std::vector<std::string> names;
    if (file_system().read_directory(directory_fd, names) != 0) {
        return std::nullopt;
    }
    return names;
}

std::optional<size_t> read_file_prefix(const FileAt& file, std::span<uint8_t> bytes,
                                       ReadFailure& failure) {
    FileSystem& fs = file_system();
    FileStatus status;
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

WholeFile read_whole_file(const FileAt& file, size_t limit) {
    FileSystem& fs = file_system();
    WholeFile whole;
    FileStatus status;
    const int fd = open_regular_file(fs, file, whole.failure, status);
    if (fd < 0) {
        return whole;
    }
    whole.opened_size = status.size;
    if (status.size > limit) {
        whole.outcome = WholeFile::Outcome::TOO_LARGE;
    } else {
        // One byte more than the file held, so that a file grown since the fstat shows; more
        // room as it keeps growing, up to one byte past the limit.
        whole.bytes.resize(static_cast<size_t>(status.size) + 1);
        size_t size = 0;
        whole.outcome = WholeFile::Outcome::READ;
        for (;;) {
            const std::optional<size_t> got =
                read_up_to(fs, fd, reinterpret_cast<uint8_t*>(whole.bytes.data()) + size,
                           whole.bytes.size() - size);
            if (!got) {
                whole.failure = {errno, std::strerror(errno)};
                whole.outcome = WholeFile::Outcome::CANNOT_READ;
                break;
            }
            size += *got;
            if (size < whole.bytes.size()) {
                break;  // the end of the file
            }
            if (size > limit) {
                whole.outcome = WholeFile::Outcome::GREW_TOO_LARGE;
                break;
            }
            whole.bytes.resize(std::min(whole.bytes.size() * 2, limit + 1));
        }
        whole.bytes.resize(whole.outcome == WholeFile::Outcome::READ ? size : 0);
    }
    fs.close(fd);  // read-only: nothing is lost if closing fails
    return whole;
}

}  // namespace larch
