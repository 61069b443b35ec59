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

#include <sys/types.h>

namespace larch {

// The directory a name is looked up in when it is given no directory: the working directory.
// The value of AT_FDCWD on Linux and emscripten, which the page's storage (web/page.js) is told.
inline constexpr int CURRENT_DIRECTORY = -100;

// How a file is opened, as openat takes them, or-ed together; every descriptor is closed on exec
// and every file is binary.
inline constexpr int OPEN_READ = 0;            // read only (unless OPEN_WRITE)
inline constexpr int OPEN_WRITE = 1 << 0;      // write only
inline constexpr int OPEN_CREATE = 1 << 1;     // create the file when missing
inline constexpr int OPEN_EXCLUSIVE = 1 << 2;  // with OPEN_CREATE: fail (EEXIST) when it exists
inline constexpr int OPEN_TRUNCATE = 1 << 3;
inline constexpr int OPEN_DIRECTORY = 1 << 4;  // only a directory (ENOTDIR otherwise)
inline constexpr int OPEN_NO_FOLLOW = 1 << 5;  // refuse (ELOOP) a symbolic link or reparse point
inline constexpr int OPEN_NONBLOCK = 1 << 6;   // a FIFO cannot stall the caller

enum class FileType {
    REGULAR,
    DIRECTORY,
    SYMBOLIC_LINK,  // a symbolic link, or on Windows any reparse point
    CHARACTER_DEVICE,
    BLOCK_DEVICE,
    FIFO,
    SOCKET,
    OTHER,
};

// What the layer tells of a file.
struct FileStatus {
    FileType type = FileType::OTHER;
    uint64_t size = 0;       // bytes
    uint64_t allocated = 0;  // bytes taken on the disk
    int64_t modified = 0;    // seconds since the epoch
    // Nobody may write it: no write permission for anyone, or Windows' read-only attribute.
    bool read_only = false;
    // Which file it is: the device and inode, or on Windows the volume's serial number and the
    // file's index. Equal for two names of one file, different for two files.
    uint64_t device = 0;
    uint64_t file_id = 0;

    bool is_regular() const { return type == FileType::REGULAR; }
    bool is_directory() const { return type == FileType::DIRECTORY; }
    bool is_symbolic_link() const { return type == FileType::SYMBOLIC_LINK; }
    bool same_file(const FileStatus& other) const {
        return device == other.device && file_id == other.file_id;
    }
};

// This process's id, as temporary names and lock files carry it.
pid_t current_process_id();

// The file-system calls that every file is read, written and kept aside through, each relative
// to a directory descriptor (CURRENT_DIRECTORY: the working directory). One implementation for
// POSIX systems and one for Windows stand behind it; tests put a recording or failing layer in
// its place with FileSystemOverride. Results and errno as the POSIX calls of the same names give
// them; names and paths are UTF-8.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // `flags` as OPEN_* above; `mode` the permissions of a new file before the umask (POSIX).
    virtual int openat(int dir, const std::string& name, int flags, unsigned mode);
    virtual ssize_t read(int fd, void* data, size_t size);
    virtual ssize_t write(int fd, const void* data, size_t size);
    virtual int fstat(int fd, FileStatus& status);
    virtual int fdatasync(int fd);
    // For a directory: makes the names made or renamed in it durable, where the system has a
    // call for that (Windows makes each rename durable itself: MOVEFILE_WRITE_THROUGH).
    virtual int fsync(int fd);
    virtual int close(int fd);
    // Replaces `to` when it exists, atomically.
    virtual int renameat(int from_dir, const std::string& from, int to_dir, const std::string& to);
    // A second name `to` for the file `from`; never replaces (EEXIST). EPERM for a directory.
    virtual int linkat(int from_dir, const std::string& from, int to_dir, const std::string& to);
    // Removes a name that is not a directory; `flags` is 0.
    virtual int unlinkat(int dir, const std::string& name, int flags);
    // Never follows a final symbolic link (or reparse point).
    virtual int fstatat(int dir, const std::string& name, FileStatus& status);
    // Follows symbolic links, as stat does.
    virtual int statat(int dir, const std::string& name, FileStatus& status);
    virtual int mkdirat(int dir, const std::string& name, unsigned mode);
    // The names in the directory open as `fd` ("." and ".." left out), in the system's order;
    // reads from the start whatever was read of it before. -1 with errno when listing fails.
    virtual int read_directory(int fd, std::vector<std::string>& names);
    // Takes the exclusive lock on the open file or directory without waiting (EWOULDBLOCK when
    // another holds it), released when it is closed or the process ends: flock on POSIX systems,
    // LockFileEx on Windows (files only).
    virtual int flock(int fd);
    // 0 when a process has this pid (also one that may not be signalled), -1 with errno ESRCH
    // when none has: kill(pid, 0), or OpenProcess on Windows.
    virtual int probe_process(pid_t pid);
    virtual int gethostname(char* name, size_t size);
};

// The layer in use: the system's own unless an override is alive.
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
// `path`. With CURRENT_DIRECTORY, `name` is a path (relative to the working directory, or
// absolute) and `path` is it.
struct FileAt {
    int dir = CURRENT_DIRECTORY;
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

// The absolute path of an existing file or directory with every symbolic link, "." and ".."
// resolved (realpath, or the final path Windows gives its handle); nothing with errno set.
std::optional<std::string> canonical_path(const std::string& path);
// Whether this process may open the existing file for writing (access W_OK, or on Windows an
// open for writing tried); false with errno set.
bool may_write(const std::string& path);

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
    int error = 0;       // errno value; EISDIR for a directory, EINVAL for another non-file
    std::string reason;  // for messages, e.g. "Permission denied", "not a regular file"

    // ENOENT or ENOTDIR: there is no file (nor a directory to hold it).
    bool missing() const;
};

// Reads up to bytes.size() bytes of a regular file (not a directory, FIFO or device) into
// `bytes`; the count read, or nothing with the reason in `failure`.
std::optional<size_t> read_file_prefix(const FileAt& file, std::span<uint8_t> bytes,
                                       ReadFailure& failure);

// A whole file as read_whole_file reads it.
struct WholeFile {
    enum class Outcome {
        READ,
        CANNOT_OPEN,     // or not a regular file: the reason in `failure`
        TOO_LARGE,       // `opened_size` is more than the limit; nothing was read
        GREW_TOO_LARGE,  // it grew past the limit while it was read
        CANNOT_READ,     // the reason in `failure`
    };
    Outcome outcome = Outcome::CANNOT_OPEN;
    std::string bytes;         // all of the file, for READ
    uint64_t opened_size = 0;  // its size when it was opened
    ReadFailure failure;

    // Read, but not as many bytes as the file held when it was opened.
    bool changed() const { return outcome == Outcome::READ && bytes.size() != opened_size; }
};

// Reads a regular file of at most `limit` bytes whole, bounded: a larger file is refused before
// anything is read, and one that grows while it is read stops at `limit` + 1 bytes. The one
// reader of small whole files (settings, mappings, an atlas, a search's state).
WholeFile read_whole_file(const FileAt& file, size_t limit);

// Opens a file for reading without blocking (a FIFO cannot stall the caller) and checks that it
// is a regular file; the descriptor with its status, or -1 with the reason in `failure`.
int open_regular_file(FileSystem& fs, const FileAt& file, ReadFailure& failure, FileStatus& status);
// Reads until `size` bytes or the end of the file; the count, or nothing with errno set.
std::optional<size_t> read_up_to(FileSystem& fs, int fd, uint8_t* data, size_t size);
// Writes all `size` bytes; false with errno set.
bool write_all(FileSystem& fs, int fd, const uint8_t* data, size_t size);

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
int create_temp_file(const FileAt& file, unsigned mode, FileAt& temp);

// Whether the writer of a temporary file is gone: no process has its pid (probe_process), or
// the pid is this process's own, since callers clean up before they write and never while a
// write of theirs is in progress. A process that exists but may not be signalled (another
// user's) is alive.
bool temp_writer_gone(pid_t pid);

// Removes from `directory` the temporary files of writers that are gone, of each NAME that
// `owns` accepts. Only regular files are removed; a failure to remove one is reported on stderr
// and leaves the file. False with errno when the directory cannot be listed (not reported: the
// caller's own work there fails with the reason, or it says so).
bool remove_stale_temps(const FileAt& directory, const std::function<bool(std::string_view)>& owns);
// Those of the one file: "NAME.tmp-PID-N" beside it.
bool remove_stale_temps_of(const FileAt& file);

}  // namespace larch
