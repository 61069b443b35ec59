// Files a test needs made in a way each system makes differently: one that is mostly a hole,
// and an entry, directories included, given a known modification time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

namespace larch::testing {

// A file of `size` bytes that holds none: a hole, so it costs no disk. Windows extends a file
// with allocated clusters unless it is marked sparse first (and MinGW's C library refuses to
// extend one past the disk's free space), so there the file is marked, then sized.
inline void write_sparse(const std::filesystem::path& path, uintmax_t size) {
#ifdef _WIN32
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE)
        << "cannot create " << path << ": error " << GetLastError();
    DWORD returned = 0;
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool sized =
        DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) &&
        SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    ASSERT_TRUE(sized) << "cannot make " << path << " a sparse file of " << size << " bytes: error "
                       << error;
#else
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    std::filesystem::resize_file(path, size);
#endif
}

// Sets the modification time of `path` itself, never of what a link names. Windows opens a
// directory only with FILE_FLAG_BACKUP_SEMANTICS, which the C library's utime does not ask for,
// so there the time is set through such a handle.
inline void set_modified(const std::filesystem::path& path, std::chrono::sys_seconds when) {
#ifdef _WIN32
    const HANDLE handle = CreateFileW(
        path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE)
        << "cannot open " << path << ": error " << GetLastError();
    // FILETIME counts 100 ns from 1601-01-01, 11644473600 s before the Unix epoch.
    const uint64_t ticks =
        (static_cast<uint64_t>(when.time_since_epoch().count()) + 11644473600u) * 10000000u;
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const bool set = SetFileTime(handle, nullptr, nullptr, &time);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    ASSERT_TRUE(set) << "cannot set the time of " << path << ": error " << error;
#else
    ASSERT_FALSE(std::filesystem::is_symlink(path)) << path << " is a link";
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when));
#endif
}

}  // namespace larch::testing
