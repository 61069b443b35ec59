// A file-system layer for chunk files that does the real calls, records each one with the path
// it concerns, and fails the calls a test names. A power cut cannot be caused in a test, so the
// order of writes, syncs and renames is checked on the record instead.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fs/file_system.hpp"

namespace larch::testing {

struct FileCall {
    std::string call;  // "openat", "read", "write", "fdatasync", "fsync", "close", "renameat", ...
    std::string path;  // the path named or the one the descriptor was opened with
    std::string to;    // the new name, for "renameat" and "linkat"

    friend bool operator==(const FileCall&, const FileCall&) = default;
};

// Makes a call fail with an errno value when the path it concerns matches.
struct FileFault {
    std::string call;
    std::function<bool(const std::string& path)> matches;
    int error;
};

inline std::function<bool(const std::string&)> path_is(std::string wanted) {
    return [wanted](const std::string& path) { return path == wanted; };
}

inline std::function<bool(const std::string&)> path_contains(std::string part) {
    return [part](const std::string& path) { return path.find(part) != std::string::npos; };
}

class RecordingFileSystem : public FileSystem {
public:
    std::vector<FileCall> calls;
    std::vector<FileFault> faults;

    int openat(int dir, const std::string& name, int flags, mode_t mode) override {
        const std::string path = path_at(dir, name);
        if (failed("openat", path)) {
            return -1;
        }
        const int fd = FileSystem::openat(dir, name, flags, mode);
        if (fd >= 0) {
            paths_[fd] = path;
        }
        return fd;
    }
    ssize_t read(int fd, void* data, size_t size) override {
        return failed("read", path_of(fd)) ? -1 : FileSystem::read(fd, data, size);
    }
    ssize_t write(int fd, const void* data, size_t size) override {
        return failed("write", path_of(fd)) ? -1 : FileSystem::write(fd, data, size);
    }
    int fstat(int fd, struct stat& status) override {
        return failed("fstat", path_of(fd)) ? -1 : FileSystem::fstat(fd, status);
    }
    int fdatasync(int fd) override {
        return failed("fdatasync", path_of(fd)) ? -1 : FileSystem::fdatasync(fd);
    }
    int fsync(int fd) override { return failed("fsync", path_of(fd)) ? -1 : FileSystem::fsync(fd); }
    int close(int fd) override {
        const std::string path = path_of(fd);
        paths_.erase(fd);
        // The descriptor is released even when closing is reported as failed, as on Linux.
        const int result = FileSystem::close(fd);
        return failed("close", path) ? -1 : result;
    }
    int renameat(int from_dir, const std::string& from, int to_dir,
                 const std::string& to) override {
        return failed("renameat", path_at(from_dir, from), path_at(to_dir, to))
                   ? -1
                   : FileSystem::renameat(from_dir, from, to_dir, to);
    }
    int linkat(int from_dir, const std::string& from, int to_dir, const std::string& to) override {
        return failed("linkat", path_at(from_dir, from), path_at(to_dir, to))
                   ? -1
                   : FileSystem::linkat(from_dir, from, to_dir, to);
    }
    int unlinkat(int dir, const std::string& name, int flags) override {
        return failed("unlinkat", path_at(dir, name)) ? -1 : FileSystem::unlinkat(dir, name, flags);
    }
    int fstatat(int dir, const std::string& name, struct stat& status) override {
        return failed("fstatat", path_at(dir, name)) ? -1 : FileSystem::fstatat(dir, name, status);
    }
    int flock(int fd, int operation) override {
        return failed("flock", path_of(fd)) ? -1 : FileSystem::flock(fd, operation);
    }

    // The recorded calls of these kinds only, in order.
    std::vector<FileCall> only(const std::vector<std::string>& kinds) const {
        std::vector<FileCall> kept;
        for (const FileCall& c : calls) {
            for (const std::string& kind : kinds) {
                if (c.call == kind) {
                    kept.push_back(c);
                }
            }
        }
        return kept;
    }

private:
    // The path a descriptor was opened with here; for one opened before this layer was put in
    // place (a locked world's directory), where the system says it is now.
    std::string path_of(int fd) const {
        const auto found = paths_.find(fd);
        if (found != paths_.end()) {
            return found->second;
        }
        std::error_code error;
        const std::filesystem::path now =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        return error ? "?" : now.string();
    }
    std::string path_at(int dir, const std::string& name) const {
        if (dir == AT_FDCWD) {
            return name;
        }
        return name == "." ? path_of(dir) : path_of(dir) + "/" + name;
    }

    // Records the call; true, with errno set, when a fault names it.
    bool failed(const std::string& call, const std::string& path, const std::string& to = "") {
        calls.push_back({call, path, to});
        for (const FileFault& fault : faults) {
            if (fault.call == call && fault.matches(path)) {
                errno = fault.error;
                return true;
            }
        }
        return false;
    }

    std::map<int, std::string> paths_;
};

}  // namespace larch::testing
