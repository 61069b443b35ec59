// A stdio stream through the layer on POSIX systems: glibc's fopencookie.
#include <cerrno>
#include <cstdio>

#include "fs/file_system.hpp"

namespace larch {

namespace {

ssize_t stream_write(void* cookie, const char* data, size_t size) {
    const int fd = *static_cast<int*>(cookie);
    if (!write_all(file_system(), fd, reinterpret_cast<const uint8_t*>(data), size)) {
        return 0;  // a stream's write reports a failure as nothing written, errno set
    }
    return static_cast<ssize_t>(size);
}

int stream_close(void* cookie) {
    int* const fd = static_cast<int*>(cookie);
    const int result = file_system().close(*fd);
    delete fd;
    return result == 0 ? 0 : EOF;
}

}  // namespace

std::FILE* open_write_stream(int fd) {
    int* const cookie = new int(fd);
    cookie_io_functions_t functions{};
    functions.write = stream_write;
    functions.close = stream_close;
    std::FILE* const stream = ::fopencookie(cookie, "wb", functions);
    if (stream == nullptr) {
        const int error = errno;
        delete cookie;
        file_system().close(fd);
        errno = error;
    }
    return stream;
}

}  // namespace larch
