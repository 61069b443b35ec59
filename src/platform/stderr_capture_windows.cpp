// Standard error diverted on Windows: into a temporary file that the system deletes when it is
// closed. A program without a console (the game) may have no standard error at all; then
// nothing is diverted.
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/stderr_capture.hpp"

namespace platform {

namespace {

constexpr int STANDARD_ERROR = 2;

// A new temporary file open for reading and writing, deleted when closed; -1 if none.
int open_temporary_file() {
    wchar_t directory[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(directory, L"lar", 0, name) == 0) {
        return -1;
    }
    // GetTempFileNameW made the file; _O_TEMPORARY deletes it at the last close.
    const int fd = _wopen(name, _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT);
    if (fd < 0) {
        DeleteFileW(name);
    }
    return fd;
}

}  // namespace

std::string run_with_stderr_diverted(const std::function<void()>& run) {
    std::fflush(stderr);
    const int saved = _dup(STANDARD_ERROR);
    const int file = saved < 0 ? -1 : open_temporary_file();
    const bool diverted = file >= 0 && _dup2(file, STANDARD_ERROR) == 0;
    run();
    std::string text;
    if (diverted) {
        std::fflush(stderr);
        _dup2(saved, STANDARD_ERROR);
        char buffer[1024];
        const int got = _lseek(file, 0, SEEK_SET) == 0 ? _read(file, buffer, sizeof buffer) : -1;
        text.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    for (const int fd : {saved, file}) {
        if (fd >= 0) {
            _close(fd);
        }
    }
    return text;
}

}  // namespace platform
