// The file-system layer: every open, read, write, sync, rename and unlink of the game and the
// tools goes through it, relative to a directory descriptor, so that tests can record or fail
// any call and every writer shares one durable replace and one temporary-name scheme.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace larch {

// The file-system calls that every file is read, written and kept aside through, each relative
// to a directory descriptor (AT_FDCWD: the working directory): POSIX by default. Tests put a
// recording or failing layer in its place with FileSystemOverride; another platform puts its
// own. Results and errno as the POSIX calls of the same names give them.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual int openat(int dir, const std::string& name, int flags, mode_t mode);
    virtual ssize_t read(int fd, void* data, size_t size);
    virtual ssize_t write(int fd, const void* data, size_t size);
    virtual int fstat(int fd, struct stat& status);
    virtual int fdatasync(int fd);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual off_t lseek(int fd, off_t offset, int whence);
    virtual int ftruncate(int fd, off_t length);
    virtual int renameat(int from_dir, const std::string& from, int to_dir, const std::string& to);
    virtual int linkat(int from_dir, const std::string& from, int to_dir, const std::string& to);
    virtual int unlinkat(int dir, const std::string& name, int flags);
    // Never follows a final symbolic link.
    virtual int fstatat(int dir, const std::string& name, struct stat& status);
    // Follows symbolic links, as stat does.
    virtual int statat(int dir, const std::string& name, struct stat& status);
    virtual int mkdirat(int dir, const std::string& name, mode_t mode);
    // The names in the directory open as `fd` ("." and ".." left out), in the system's order;
    // reads from the start whatever was read of it before. -1 with errno when listing fails.
    virtual int read_directory(int fd, std::vector<std::string>& names);
    // The locks a world is held with, and whether the process a pid names is alive.
    virtual int flock(int fd, int operation);
    virtual int kill(pid_t pid, int signal);
    virtual int gethostname(char* name, size_t size);
};

// The layer in use: the POSIX one unless an override is alive.
FileSystem& file_system();

// Puts a layer in place for its own lifetime; not thread-safe, like everything here.
class FileSystemOverride {
public:
    explicit FileSystemOverride(FileSystem& layer);
    ~FileSystemOverride();
    FileSystemOverride(const FileSystemOverride&) = delete;
    FileSystemOverride& operator=(const FileSystemOverride&) = delete;

private:
    FileSystem* previous_;
};

// A file named through a directory descriptor: `name` is looked up in `dir`, and messages show
// `path`. With AT_FDCWD, `name` is a path relative to the working directory and `path` is it.
struct FileAt {
    int dir = AT_FDCWD;
    std::string name;
    std::string path;

    // A path as a tool is given it; implicit, so that every call here takes a plain path too.
    FileAt(std::string whole_path);  // NOLINT(google-explicit-constructor)
    FileAt(const char* whole_path) : FileAt(std::string(whole_path)) {}
    // NAME in the directory open as `directory`, shown as DIRECTORY_PATH/NAME.
    FileAt(int directory, const std::string& directory_path, const std::string& file_name);

    // The file named NAME followed by `suffix`, in the same directory.
    FileAt with_suffix(std::string_view suffix) const;
};

// An open descriptor that is closed when the owner ends; move-only.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

enum class Durability {
    // A file that is replaced stays whole: the new data is on the disk before the rename, which
    // may itself still be lost. A new file may be missing or empty after a power cut.
    BUFFERED,
    SYNCED,  // data and rename are on the disk when the call returns
};

// The step of a file write that failed, and why.
struct WriteFailure {
    const char* step;  // "creating temporary file", "write", "fdatasync", "close" or "rename"
    int error;         // errno value
};

// Whether the path names a directory, symbolic links followed; false on any failure.
bool is_directory(const FileAt& file);

// Opens a directory to list it or to work in it; -1 with errno when it cannot be.
Descriptor open_directory(const FileAt& directory);
// The names in a directory ("." and ".." left out), or nothing with errno set.
std::optional<std::vector<std::string>> list_directory(int directory_fd);

// A stdio stream that writes through the layer's write and closes through its close, so that
// writers with a FILE (PNG encoders) are recorded and failed like any other; owns fd. Null with
// errno when it cannot be made (fd is then closed).
std::FILE* open_write_stream(int fd);

// Replaces the file at path with `bytes` through "PATH.tmp-PID-N" in the same directory and a
// rename, as below; nothing on success. A failed write removes its temporary file.
std::optional<WriteFailure> replace_file(const FileAt& file, std::span<const uint8_t> bytes,
                                         Durability durability);

// Why a file could not be read.
struct ReadFailure {
    int error = 0;       // errno value; EISDIR for a directory, EINVAL for another non-file, ELOOP
                         // for a symbolic link that was not to be followed
    std::string reason;  // for messages, e.g. "Permission denied", "not a regular file"
    int attempts = 1;    // whole reads tried, each failing; more than 1 for a failure that may
                         // have been a passing one (read_regular_file)

    // ENOENT or ENOTDIR: there is no file (nor a directory to hold it).
    bool missing() const;
};

// Whether a read follows a symbolic link that stands in a file's own name.
enum class FinalLink {
    FOLLOW,
    REFUSE,  // a link is not read, dangling or not: ELOOP, "a symbolic link, not a regular file"
};

// Whole reads of one file tried before its failure is given, the file opened anew each time: a
// file that exists may fail a read once (an interruption, a limit of the process, an I/O error
// or a refusal of a flaky or remote disk) and be read the next time. A file that is missing, a
// link refused or not a regular file is an answer, never tried again.
inline constexpr int READ_ATTEMPTS = 4;
// Interruptions (EINTR) in a row that one read of a file survives; then the read fails with
// EINTR, so that a signal storm or a file system that always says EINTR cannot hold a caller.
inline constexpr int INTERRUPTED_READ_ATTEMPTS = 8;

// A read that succeeded: the bytes read and the size the file had when it was opened.
struct FileRead {
    size_t count = 0;   // bytes read into the buffer, up to its size
    uint64_t size = 0;  // st_size at the open; the count when fewer were read than that
};

// The one whole-file reader: opens a regular file (not a directory, FIFO or device; with
// FinalLink::REFUSE, not a link), reads up to bytes.size() bytes of it and closes it, tried up
// to READ_ATTEMPTS times as above. What it read, or nothing with the last reason in `failure`.
std::optional<FileRead> read_regular_file(const FileAt& file, std::span<uint8_t> bytes,
                                          ReadFailure& failure,
                                          FinalLink links = FinalLink::FOLLOW);

// Reads up to bytes.size() bytes of a regular file (not a directory, FIFO or device) into
// `bytes` with read_regular_file; the count read, or nothing with the reason in `failure`.
std::optional<size_t> read_file_prefix(const FileAt& file, std::span<uint8_t> bytes,
                                       ReadFailure& failure, FinalLink links = FinalLink::FOLLOW);

// Opens a file for reading without blocking (a FIFO cannot stall the caller) and checks that it
// is a regular file; the descriptor with its status, or -1 with the reason in `failure`.
int open_regular_file(FileSystem& fs, const FileAt& file, ReadFailure& failure, struct stat& status,
                      FinalLink links = FinalLink::FOLLOW);
// Reads until `size` bytes or the end of the file; the count, or nothing with errno set (EINTR
// after INTERRUPTED_READ_ATTEMPTS interruptions in a row).
std::optional<size_t> read_up_to(FileSystem& fs, int fd, uint8_t* data, size_t size);

// Gives the file `from` the name `to` unless that name exists (false, errno EEXIST): a hard link,
// which never replaces a name, then the old name removed (a failure there is reported on stderr
// and the move still counts). Where the file system gives no hard link for it (a directory,
// protected hard links, no hard links at all, too many links) it renames to a name checked to be
// free. False with errno on any other failure.
bool move_without_replacing(const FileAt& from, const FileAt& to);

// A file written under a temporary name "NAME.tmp-PID-N" before it is renamed to NAME: the
// writer's pid and a counter, both decimal. Every writer uses it, so that a file left by a writer
// that was killed is found and removed by the same clean-up.
inline constexpr std::string_view TEMP_NAME_MARKER = ".tmp-";
// The writer's pid when `entry` is NAME's temporary name as above; 0 for any other name.
pid_t temp_name_writer(std::string_view entry, std::string_view name);

// Creates a fresh temporary file for `file` ("NAME.tmp-PID-N" beside it, O_EXCL, write-only, with
// `mode` before the umask); its descriptor and name in `temp`, or -1 with errno.
int create_temp_file(const FileAt& file, mode_t mode, FileAt& temp);

// Whether the writer of a temporary file is gone: no process has its pid (kill gives ESRCH), or
// the pid is this process's own, since callers clean up before they write and never while a
// write of theirs is in progress. A process that exists but may not be signalled (EPERM: another
// user's) is alive.
bool temp_writer_gone(pid_t pid);

// What a directory's entry is to the temporary-name scheme: NAME's temporary file (a regular
// file named "NAME.tmp-PID-N": no writer makes a link, directory or FIFO under such a name) of a
// writer alive or gone, or nothing of it. `file` is the entry named `entry` in its directory.
enum class TempEntry { NONE, LIVE, STALE };
TempEntry temp_entry(const FileAt& file, std::string_view entry, std::string_view name);

// Removes from `directory` the temporary files of writers that are gone, of each NAME that
// `owns` accepts. Only regular files are removed; a failure to remove one is reported on stderr
// and leaves the file. False with errno when the directory cannot be listed (not reported: the
// caller's own work there fails with the reason, or it says so).
bool remove_stale_temps(const FileAt& directory, const std::function<bool(std::string_view)>& owns);
// Those of the one file: "NAME.tmp-PID-N" beside it.
bool remove_stale_temps_of(const FileAt& file);

}  // namespace larch
