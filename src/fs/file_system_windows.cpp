// The layer on Windows: the layer's descriptors are small numbers that stand for Win32 handles
// (a directory's opened with FILE_FLAG_BACKUP_SEMANTICS), UTF-8 names are converted to UTF-16,
// and results and errno are given as the POSIX calls of the same names give them.
//
// Win32 has no call that opens a name relative to a directory handle, so a directory descriptor
// keeps the full path it was opened with, and names in it are looked up under that path. The
// handle is opened without FILE_SHARE_DELETE: while it is held, nobody can rename or remove the
// directory, so the path keeps naming the directory that was opened (the locked world's).
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"
#include "fs/windows_paths.hpp"

namespace larch {

namespace {

struct Open {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;  // the full path it was opened with
    bool directory = false;
};

// The open handles, by descriptor; a free slot holds INVALID_HANDLE_VALUE.
class HandleTable {
public:
    int add(Open open) {
        const std::lock_guard<std::mutex> hold(mutex_);
        for (size_t i = 0; i < opens_.size(); ++i) {
            if (opens_[i].handle == INVALID_HANDLE_VALUE) {
                opens_[i] = std::move(open);
                return static_cast<int>(i) + FIRST;
            }
        }
        opens_.push_back(std::move(open));
        return static_cast<int>(opens_.size()) - 1 + FIRST;
    }
    // A copy of the entry, or nothing with errno EBADF. 0, 1 and 2 stand for the standard
    // input, output and error handles, as they do on POSIX systems; they are never closed here.
    std::optional<Open> find(int fd) {
        if (fd >= 0 && fd < FIRST) {
            const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
            const HANDLE handle = GetStdHandle(which[fd]);
            if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
                errno = EBADF;
                return std::nullopt;
            }
            return Open{handle, {}, false};
        }
        const std::lock_guard<std::mutex> hold(mutex_);
        if (fd < FIRST || static_cast<size_t>(fd - FIRST) >= opens_.size() ||
            opens_[static_cast<size_t>(fd - FIRST)].handle == INVALID_HANDLE_VALUE) {
            errno = EBADF;
            return std::nullopt;
        }
        return opens_[static_cast<size_t>(fd - FIRST)];
    }
    std::optional<Open> remove(int fd) {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (fd < FIRST || static_cast<size_t>(fd - FIRST) >= opens_.size() ||
            opens_[static_cast<size_t>(fd - FIRST)].handle == INVALID_HANDLE_VALUE) {
            errno = EBADF;
            return std::nullopt;
        }
        Open open = std::move(opens_[static_cast<size_t>(fd - FIRST)]);
        opens_[static_cast<size_t>(fd - FIRST)] = Open{};
        return open;
    }

private:
    // Past the C runtime's standard streams, so that a descriptor never looks like one.
    static constexpr int FIRST = 3;
    std::mutex mutex_;
    std::vector<Open> opens_;
};

HandleTable& handles() {
    static HandleTable* const table = new HandleTable();  // never destroyed, as the layer
    return *table;
}

int fail_with(DWORD error) {
    errno = errno_of_windows_error(error);
    return -1;
}

int fail_last() {
    return fail_with(GetLastError());
}

// As fail_with, but a refusal that a directory at `path` explains is EISDIR, as rename(2) and
// unlink(2) say of a directory in the way.
int fail_unless_directory(const std::wstring& path, DWORD error) {
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD found = GetFileAttributesW(path.c_str());
        if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
            return -1;
        }
    }
    return fail_with(error);
}

// As fail_with, telling a path that leads through a file (ENOTDIR, as POSIX systems say) from one
// that leads through a missing directory (ENOENT): Windows says "path not found" for both.
int fail_at(const std::wstring& path, DWORD error) {
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
        for (size_t end = path.rfind(L'\\'); end != std::wstring::npos && end > 0;
             end = path.rfind(L'\\', end - 1)) {
            const DWORD found = GetFileAttributesW(path.substr(0, end).c_str());
            if (found != INVALID_FILE_ATTRIBUTES) {
                errno = (found & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ENOENT : ENOTDIR;
                return -1;
            }
        }
    }
    return fail_with(error);
}

// The full path of NAME in `dir`, or nothing with errno set.
std::optional<std::wstring> path_at(int dir, const std::string& name) {
    const std::optional<std::wstring> wide = widen(name);
    if (!wide) {
        errno = EILSEQ;
        return std::nullopt;
    }
    if (dir == CURRENT_DIRECTORY) {
        return full_path(*wide);
    }
    const std::optional<Open> open = handles().find(dir);
    if (!open) {
        return std::nullopt;
    }
    if (!open->directory) {
        errno = ENOTDIR;
        return std::nullopt;
    }
    if (name.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    if (name == ".") {
        return open->path;
    }
    std::wstring path = open->path;
    if (!path.empty() && path.back() != L'\\') {
        path += L'\\';
    }
    for (const wchar_t c : *wide) {
        path += c == L'/' ? L'\\' : c;
    }
    return path;
}

std::optional<HANDLE> handle_of(int fd) {
    const std::optional<Open> open = handles().find(fd);
    if (!open) {
        return std::nullopt;
    }
    return open->handle;
}

// 100-nanosecond intervals from 1601 to 1970.
constexpr int64_t EPOCH_DIFFERENCE = 116444736000000000LL;
constexpr int64_t INTERVALS_PER_SECOND = 10000000LL;

int64_t unix_intervals(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime) -
           EPOCH_DIFFERENCE;
}

// The second a file time falls in (rounded down, as a time before 1970 is too) and the
// nanoseconds past it.
int64_t unix_seconds(const FILETIME& time) {
    const int64_t intervals = unix_intervals(time);
    return intervals / INTERVALS_PER_SECOND - (intervals % INTERVALS_PER_SECOND < 0 ? 1 : 0);
}

uint32_t unix_nanoseconds(const FILETIME& time) {
    const int64_t within = unix_intervals(time) % INTERVALS_PER_SECOND;
    return static_cast<uint32_t>((within < 0 ? within + INTERVALS_PER_SECOND : within) * 100);
}

int status_of(HANDLE handle, FileStatus& status) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) {
        // Not a file on a disk (a console, a pipe): no index or times to give.
        const DWORD type = GetFileType(handle);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            status = FileStatus{};
            status.type = type == FILE_TYPE_CHAR ? FileType::CHARACTER_DEVICE : FileType::FIFO;
            return 0;
        }
        return fail_last();
    }
    status = FileStatus{};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        status.type = FileType::SYMBOLIC_LINK;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status.type = FileType::DIRECTORY;
    } else {
        status.type = FileType::REGULAR;
    }
    status.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.allocated = status.size;
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) != 0 &&
        standard.AllocationSize.QuadPart >= 0) {
        status.allocated = static_cast<uint64_t>(standard.AllocationSize.QuadPart);
    }
    status.modified = unix_seconds(info.ftLastWriteTime);
    status.modified_nanoseconds = unix_nanoseconds(info.ftLastWriteTime);
    status.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.device = info.dwVolumeSerialNumber;
    status.file_id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 0;
}

// Opens the name itself to read its status: no access asked, so that a file open elsewhere (or
// locked) still answers.
int stat_path(int dir, const std::string& name, FileStatus& status, bool follow) {
    const std::optional<std::wstring> path = path_at(dir, name);
    if (!path) {
        return -1;
    }
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = CreateFileW(path->c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return fail_at(*path, GetLastError());
    }
    const int result = status_of(handle, status);
    const int error = errno;
    CloseHandle(handle);
    errno = error;
    return result;
}

// FlushFileBuffers, for fsync and fdatasync alike: Windows has no flush of the data alone.
int flush(int fd) {
    const std::optional<Open> open = handles().find(fd);
    if (!open) {
        return -1;
    }
    // A directory has no flush of its own on Windows: each rename here is made durable by
    // MOVEFILE_WRITE_THROUGH before it returns.
    if (open->directory) {
        return 0;
    }
    return FlushFileBuffers(open->handle) != 0 ? 0 : fail_last();
}

}  // namespace

FileSystem& system_file_system() {
    static FileSystem* const layer = new FileSystem();
    return *layer;
}

pid_t current_process_id() {
    return static_cast<pid_t>(GetCurrentProcessId());
}

// The handle a descriptor of the system's layer stands for; INVALID_HANDLE_VALUE for another.
HANDLE windows_handle(int fd) {
    const std::optional<HANDLE> handle = handle_of(fd);
    return handle ? *handle : INVALID_HANDLE_VALUE;
}

int FileSystem::openat(int dir, const std::string& name, int flags, unsigned mode) {
    static_cast<void>(mode);  // Windows gives a new file the directory's permissions
    const std::optional<std::wstring> path = path_at(dir, name);
    if (!path) {
        return -1;
    }
    const bool write = (flags & OPEN_WRITE) != 0;
    DWORD disposition = OPEN_EXISTING;
    if ((flags & OPEN_CREATE) != 0) {
        disposition = (flags & OPEN_EXCLUSIVE) != 0  ? CREATE_NEW
                      : (flags & OPEN_TRUNCATE) != 0 ? CREATE_ALWAYS
                                                     : OPEN_ALWAYS;
    } else if ((flags & OPEN_TRUNCATE) != 0) {
        disposition = TRUNCATE_EXISTING;
    }
    // Backup semantics let a directory be opened, to read its status (EISDIR for a reader that
    // wants a file) or to work in it; a directory's handle keeps it from being renamed.
    DWORD attributes = FILE_FLAG_BACKUP_SEMANTICS;
    if ((flags & OPEN_NO_FOLLOW) != 0) {
        attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    const bool directory_only = (flags & OPEN_DIRECTORY) != 0;
    const DWORD share = directory_only ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                       : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD access = write ? GENERIC_WRITE : GENERIC_READ;
    const HANDLE handle =
        CreateFileW(path->c_str(), access, share, nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A directory asked for writing, as open(2) answers it.
        if (write && error == ERROR_ACCESS_DENIED) {
            const DWORD found = GetFileAttributesW(path->c_str());
            if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                errno = EISDIR;
                return -1;
            }
        }
        return fail_at(*path, error);
    }
    FileStatus status;
    int refusal = 0;
    if (status_of(handle, status) != 0) {
        refusal = errno;
    } else if ((flags & OPEN_NO_FOLLOW) != 0 && status.is_symbolic_link()) {
        refusal = ELOOP;
    } else if (directory_only && !status.is_directory()) {
        refusal = ENOTDIR;
    } else if (write && status.is_directory()) {
        refusal = EISDIR;
    }
    if (refusal != 0) {
        CloseHandle(handle);
        errno = refusal;
        return -1;
    }
    return handles().add(Open{handle, *path, status.is_directory()});
}

ssize_t FileSystem::read(int fd, void* data, size_t size) {
    const std::optional<Open> open = handles().find(fd);
    if (!open) {
        return -1;
    }
    if (open->directory) {
        errno = EISDIR;
        return -1;
    }
    DWORD got = 0;
    const auto asked = static_cast<DWORD>(std::min<size_t>(size, 1U << 30));
    if (ReadFile(open->handle, data, asked, &got, nullptr) == 0) {
        const DWORD error = GetLastError();
        return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : fail_with(error);
    }
    return static_cast<ssize_t>(got);
}

ssize_t FileSystem::write(int fd, const void* data, size_t size) {
    const std::optional<HANDLE> handle = handle_of(fd);
    if (!handle) {
        return -1;
    }
    DWORD written = 0;
    const auto asked = static_cast<DWORD>(std::min<size_t>(size, 1U << 30));
    if (WriteFile(*handle, data, asked, &written, nullptr) == 0) {
        return fail_last();
    }
    return static_cast<ssize_t>(written);
}

int FileSystem::fstat(int fd, FileStatus& status) {
    const std::optional<HANDLE> handle = handle_of(fd);
    if (!handle) {
        return -1;
    }
    const int result = status_of(*handle, status);
    // A standard handle on a disk file whose index the system will not give (wine's, for a file
    // a parent redirected into): a file, but not one the program can know again, so it is
    // taken as the other outputs are (a pipe's), never as a file to cut back or compare.
    if (result != 0 && fd >= 0 && fd <= 2 && GetFileType(*handle) == FILE_TYPE_DISK) {
        status = FileStatus{};
        status.type = FileType::OTHER;
        return 0;
    }
    return result;
}

int FileSystem::fdatasync(int fd) {
    return flush(fd);
}

int FileSystem::fsync(int fd) {
    return flush(fd);
}

int FileSystem::close(int fd) {
    const std::optional<Open> open = handles().remove(fd);
    if (!open) {
        return -1;
    }
    return CloseHandle(open->handle) != 0 ? 0 : fail_last();
}

int64_t FileSystem::lseek(int fd, int64_t offset, int whence) {
    const std::optional<Open> open = handles().find(fd);
    if (!open) {
        return -1;
    }
    if (open->directory) {
        errno = EISDIR;
        return -1;
    }
    DWORD method = FILE_BEGIN;
    if (whence == SEEK_CUR) {
        method = FILE_CURRENT;
    } else if (whence == SEEK_END) {
        method = FILE_END;
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER moved{};
    // SetFilePointerEx takes a negative offset before the start as an error (EINVAL), as lseek.
    if (SetFilePointerEx(open->handle, distance, &moved, method) == 0) {
        return fail_last();
    }
    return moved.QuadPart;
}

int FileSystem::ftruncate(int fd, uint64_t length) {
    const std::optional<Open> open = handles().find(fd);
    if (!open) {
        return -1;
    }
    if (open->directory) {
        errno = EINVAL;  // as ftruncate(2) refuses a descriptor that is not a file's
        return -1;
    }
    if (length > static_cast<uint64_t>(std::numeric_limits<LONGLONG>::max())) {
        errno = EFBIG;
        return -1;
    }
    // Sets the end of the file without moving its pointer, as ftruncate leaves the offset.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (SetFileInformationByHandle(open->handle, FileEndOfFileInfo, &end, sizeof end) == 0) {
        return fail_last();
    }
    return 0;
}

int FileSystem::renameat(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    const std::optional<std::wstring> source = path_at(from_dir, from);
    const std::optional<std::wstring> target = source ? path_at(to_dir, to) : std::nullopt;
    if (!target) {
        return -1;
    }
    if (MoveFileExW(source->c_str(), target->c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return fail_unless_directory(*target, GetLastError());
    }
    return 0;
}

int FileSystem::linkat(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    const std::optional<std::wstring> source = path_at(from_dir, from);
    const std::optional<std::wstring> target = source ? path_at(to_dir, to) : std::nullopt;
    if (!target) {
        return -1;
    }
    const DWORD found = GetFileAttributesW(source->c_str());
    if (found == INVALID_FILE_ATTRIBUTES) {
        return fail_last();
    }
    if ((found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EPERM;  // as link(2) refuses a directory
        return -1;
    }
    if (CreateHardLinkW(target->c_str(), source->c_str(), nullptr) == 0) {
        const DWORD error = GetLastError();
        // A volume without hard links (FAT, some network shares).
        if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
            errno = ENOTSUP;
            return -1;
        }
        return fail_with(error);
    }
    return 0;
}

int FileSystem::unlinkat(int dir, const std::string& name, int flags) {
    const std::optional<std::wstring> path = path_at(dir, name);
    if (!path) {
        return -1;
    }
    if ((flags & REMOVE_DIRECTORY) != 0) {
        // Only an empty directory, and never through a reparse point: RemoveDirectoryW removes a
        // directory link itself, not what it leads to.
        const DWORD found = GetFileAttributesW(path->c_str());
        if (found == INVALID_FILE_ATTRIBUTES) {
            return fail_at(*path, GetLastError());
        }
        if ((found & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            errno = ENOTDIR;
            return -1;
        }
        return RemoveDirectoryW(path->c_str()) != 0 ? 0 : fail_last();  // ENOTEMPTY as rmdir
    }
    if (DeleteFileW(path->c_str()) == 0) {
        return fail_unless_directory(*path, GetLastError());
    }
    return 0;
}

int FileSystem::fstatat(int dir, const std::string& name, FileStatus& status) {
    return stat_path(dir, name, status, false);
}

int FileSystem::statat(int dir, const std::string& name, FileStatus& status) {
    return stat_path(dir, name, status, true);
}

int FileSystem::mkdirat(int dir, const std::string& name, unsigned mode) {
    static_cast<void>(mode);
    const std::optional<std::wstring> path = path_at(dir, name);
    if (!path) {
        return -1;
    }
    return CreateDirectoryW(path->c_str(), nullptr) != 0 ? 0 : fail_at(*path, GetLastError());
}

int FileSystem::read_directory(int fd, std::vector<std::string>& names) {
    const std::optional<Open> open = handles().find(fd);
    if (!open) {
        return -1;
    }
    if (!open->directory) {
        errno = ENOTDIR;
        return -1;
    }
    std::wstring pattern = open->path;
    if (!pattern.empty() && pattern.back() != L'\\') {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    names.clear();
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : fail_with(error);  // a drive's empty root
    }
    int result = 0;
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::optional<std::string> narrow = narrow_path(std::wstring(name));
        if (narrow) {
            names.push_back(*narrow);
        }
    } while (FindNextFileW(search, &found) != 0);
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) {
        result = fail_with(error);
    }
    FindClose(search);
    if (result != 0) {
        errno = errno_of_windows_error(error);
    }
    return result;
}

int FileSystem::flock(int fd) {
    const std::optional<Open> open = handles().find(fd);
    if (!open) {
        return -1;
    }
    if (open->directory) {
        errno = ENOLCK;  // LockFileEx locks a file's bytes: a directory has none
        return -1;
    }
    // One byte far past any content: the lock keeps out another locker, never a reader.
    OVERLAPPED where{};
    where.Offset = 0;
    where.OffsetHigh = 0x40000000;
    if (LockFileEx(open->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &where) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            errno = EWOULDBLOCK;
            return -1;
        }
        return fail_with(error);
    }
    return 0;
}

int FileSystem::probe_process(pid_t pid) {
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // Another user's process, or a protected one: it exists.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            return 0;
        }
        errno = ESRCH;
        return -1;
    }
    // A process that has ended stays known while some handle to it is open.
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
    CloseHandle(process);
    if (!running) {
        errno = ESRCH;
        return -1;
    }
    return 0;
}

int FileSystem::gethostname(char* name, size_t size) {
    std::wstring wide(256, L'\0');
    auto length = static_cast<DWORD>(wide.size());
    if (GetComputerNameExW(ComputerNameDnsHostname, wide.data(), &length) == 0) {
        return fail_last();
    }
    wide.resize(length);
    const std::optional<std::string> narrow = narrow_path(wide);
    if (!narrow || narrow->size() + 1 > size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(name, narrow->c_str(), narrow->size() + 1);
    return 0;
}

std::optional<std::string> canonical_path(const std::string& path) {
    const std::optional<std::wstring> wide = widen(path);
    if (!wide) {
        errno = EILSEQ;
        return std::nullopt;
    }
    const std::wstring full = full_path(*wide);
    const HANDLE handle = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail_at(full, GetLastError());
        return std::nullopt;
    }
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(),
                                             static_cast<DWORD>(final_path.size()), 0);
    if (length >= final_path.size()) {
        final_path.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, final_path.data(),
                                           static_cast<DWORD>(final_path.size()), 0);
    }
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (length == 0 || length >= final_path.size()) {
        fail_with(error);
        return std::nullopt;
    }
    final_path.resize(length);
    // Shown to the user: "C:\..." and "\\server\share\...", not the "\\?\" forms.
    if (final_path.starts_with(L"\\\\?\\UNC\\")) {
        final_path = L"\\\\" + final_path.substr(8);
    } else if (final_path.starts_with(L"\\\\?\\")) {
        final_path = final_path.substr(4);
    }
    const std::optional<std::string> narrow = narrow_path(final_path);
    if (!narrow) {
        errno = EILSEQ;
    }
    return narrow;
}

bool may_write(const std::string& path) {
    const std::optional<std::wstring> wide = widen(path);
    if (!wide) {
        errno = EILSEQ;
        return false;
    }
    const HANDLE handle = CreateFileW(full_path(*wide).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail_last();
        return false;
    }
    CloseHandle(handle);
    return true;
}

}  // namespace larch
