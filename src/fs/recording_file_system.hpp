// The file-system layer's variants for tests: one that does the real calls, records each one
// with the path it concerns, fails the calls a test names, answers probe_process from a table
// and runs a test's action before a call (a delay, another process's step); and, on POSIX
// systems, a way to kill a writer with SIGKILL in the middle of a write. A power cut cannot be
// caused in a test, so the order of writes, syncs and renames is checked on the record instead.
// Header-only and used by tests alone: no program includes it, so none carries it.
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fs/file_system.hpp"

namespace larch::testing {

struct FileCall {
    std::string call;  // "openat", "read", "write", "fdatasync", "fsync", "close", "renameat", ...
    std::string path;  // the path named or the one the descriptor was opened with
    std::string to;    // the new name, for "renameat" and "linkat"

    friend bool operator==(const FileCall&, const FileCall&) = default;
    friend std::ostream& operator<<(std::ostream& out, const FileCall& c) {
        return out << c.call << " " << c.path << (c.to.empty() ? "" : " -> ") << c.to;
    }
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
    // probe_process for these pids gives the errno value here (0: the process exists) instead
    // of asking the system, whatever the tests' own privileges.
    std::map<pid_t, int> process_results;
    // Runs before each call is made (after it is recorded), e.g. to act as another process
    // would between two steps of a caller.
    std::function<void(const FileCall&)> before;

    int openat(int dir, const std::string& name, int flags, unsigned mode) override {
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
    int fstat(int fd, FileStatus& status) override {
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
    int fstatat(int dir, const std::string& name, FileStatus& status) override {
        return failed("fstatat", path_at(dir, name)) ? -1 : FileSystem::fstatat(dir, name, status);
    }
    int statat(int dir, const std::string& name, FileStatus& status) override {
        return failed("statat", path_at(dir, name)) ? -1 : FileSystem::statat(dir, name, status);
    }
    int mkdirat(int dir, const std::string& name, unsigned mode) override {
        return failed("mkdirat", path_at(dir, name)) ? -1 : FileSystem::mkdirat(dir, name, mode);
    }
    int read_directory(int fd, std::vector<std::string>& names) override {
        return failed("read_directory", path_of(fd)) ? -1 : FileSystem::read_directory(fd, names);
    }
    int flock(int fd) override { return failed("flock", path_of(fd)) ? -1 : FileSystem::flock(fd); }
    int probe_process(pid_t pid) override {
        if (failed("probe_process", std::to_string(pid))) {
            return -1;
        }
        const auto result = process_results.find(pid);
        if (result == process_results.end()) {
            return FileSystem::probe_process(pid);
        }
        errno = result->second;
        return result->second == 0 ? 0 : -1;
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
#ifdef _WIN32
        static_cast<void>(fd);
        return "?";  // Windows names no path for a handle in the form the tests give
#else
        std::error_code error;
        const std::filesystem::path now =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        return error ? "?" : now.string();
#endif
    }
    std::string path_at(int dir, const std::string& name) const {
        if (dir == CURRENT_DIRECTORY) {
            return name;
        }
        return name == "." ? path_of(dir) : path_of(dir) + "/" + name;
    }

    // Records the call; true, with errno set, when a fault names it.
    bool failed(const std::string& call, const std::string& path, const std::string& to = "") {
        calls.push_back({call, path, to});
        if (before) {
            before(calls.back());
        }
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

#ifndef _WIN32
// Blocks for good in the first write to a temporary file ("NAME.tmp-PID-N"), after telling the
// process that waits on `ready` through one byte: the moment a kill leaves a partial file.
class BlockInTempWrite : public RecordingFileSystem {
public:
    explicit BlockInTempWrite(int ready) : ready_(ready) {}
    ssize_t write(int fd, const void* data, size_t size) override {
        const ssize_t written = RecordingFileSystem::write(fd, data, size);
        if (calls.back().path.find(".tmp-") != std::string::npos) {
            const char byte = 'w';
            static_cast<void>(::write(ready_, &byte, 1));
            for (;;) {
                ::pause();
            }
        }
        return written;
    }

private:
    int ready_;
};

// Runs `writer` in a child process under BlockInTempWrite, with `faults` (e.g. no flock), and
// kills it with SIGKILL once it is blocked in a temporary file's write. The dead child's pid, or
// nothing when the writer ended without writing a temporary file (or no child could be made).
inline std::optional<pid_t> kill_in_temp_write(const std::function<void()>& writer,
                                               const std::vector<FileFault>& faults = {}) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        BlockInTempWrite layer(pipe_fds[1]);
        layer.faults = faults;
        const FileSystemOverride active(layer);
        writer();
        const char byte = 'e';  // ended without blocking
        static_cast<void>(::write(pipe_fds[1], &byte, 1));
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    char byte = 0;
    ssize_t got = -1;
    while (child > 0 && (got = ::read(pipe_fds[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(pipe_fds[0]);
    if (child < 0) {
        return std::nullopt;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != 1 || byte != 'w') {
        return std::nullopt;
    }
    return child;
}

#endif

}  // namespace larch::testing
