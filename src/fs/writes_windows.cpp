// A stdio stream for a descriptor of the layer on Windows. The C runtime has no stream with
// functions of the caller's own (fopencookie), so the stream writes to a duplicate of the
// file's handle, in binary mode, and the layer's descriptor is closed at once: the bytes go to
// the same file, but the layer sees neither the writes nor the close.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "fs/file_system.hpp"
#include "fs/windows_paths.hpp"

namespace larch {

HANDLE windows_handle(int fd);  // file_system_windows.cpp

std::FILE* open_write_stream(int fd) {
    FileSystem& fs = file_system();
    const HANDLE handle = windows_handle(fd);
    HANDLE own = INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE ||
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &own, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
        const int error =
            handle == INVALID_HANDLE_VALUE ? EBADF : errno_of_windows_error(GetLastError());
        fs.close(fd);
        errno = error;
        return nullptr;
    }
    fs.close(fd);
    const int crt = _open_osfhandle(reinterpret_cast<intptr_t>(own), _O_WRONLY | _O_BINARY);
    if (crt < 0) {
        CloseHandle(own);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* const stream = _fdopen(crt, "wb");
    if (stream == nullptr) {
        const int error = errno;
        _close(crt);
        errno = error;
    }
    return stream;
}

}  // namespace larch
