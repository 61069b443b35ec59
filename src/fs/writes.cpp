// Writes through the layer: durable whole-file replaces, temporary names and their clean-up,
// moves that never replace a name.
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

// Attempts at a fresh temporary name when one is taken (a leftover of a dead process that had
// the same pid).
constexpr int TEMP_NAME_ATTEMPTS = 100;

uint64_t temp_counter = 0;  // makes temporary names unique within this process

}  // namespace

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

namespace {

// Where the last directory separator of a path is: '/', and on Windows '\\' too.
size_t last_separator(const std::string& path) {
#ifdef _WIN32
    return path.find_last_of("/\\");
#else
    return path.rfind('/');
#endif
}

std::string parent_directory(const std::string& path) {
    const size_t slash = last_separator(path);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Makes a rename inside the file's directory durable: the descriptor's own directory, or the
// path's parent.
void sync_directory(FileSystem& fs, const FileAt& file) {
    if (file.dir != CURRENT_DIRECTORY) {
        if (fs.fsync(file.dir) != 0) {
            std::fprintf(stderr, "Could not sync directory %s: %s\n",
                         parent_directory(file.path).c_str(), std::strerror(errno));
        }
        return;
    }
    const std::string path = parent_directory(file.name);
    const int fd = fs.openat(CURRENT_DIRECTORY, path, OPEN_READ | OPEN_DIRECTORY, 0);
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
    FileStatus status;
    return durability == Durability::SYNCED || fs.fstatat(file.dir, file.name, status) == 0 ||
           errno != ENOENT;
}

}  // namespace

int create_temp_file(const FileAt& file, unsigned mode, FileAt& temp) {
    FileSystem& fs = file_system();
    int fd = -1;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS && fd < 0; ++attempt) {
        temp =
            file.with_suffix(std::string(TEMP_NAME_MARKER) + std::to_string(current_process_id()) +
                             "-" + std::to_string(temp_counter++));
        fd = fs.openat(temp.dir, temp.name, OPEN_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE, mode);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    return fd;
}

bool temp_writer_gone(pid_t pid) {
    return pid > 0 && (pid == current_process_id() ||
                       (file_system().probe_process(pid) != 0 && errno == ESRCH));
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
        FileStatus status;
        if (!owns(base) || !temp_writer_gone(temp_name_writer(name, base)) ||
            fs.fstatat(dir.get(), name, status) != 0 || !status.is_regular()) {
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
    const size_t slash = last_separator(file.name);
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
    FileStatus status;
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