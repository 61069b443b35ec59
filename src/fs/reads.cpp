// The one reader into a caller's buffer: open, read, close, tried again where a failure may have
// been a passing one.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fs/file_system.hpp"

namespace larch {

namespace {

// An open that failed with an answer about the name: nothing is there, or a link not to follow.
bool names_no_file(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

}  // namespace

std::optional<FileRead> read_regular_file(const FileAt& file, std::span<uint8_t> bytes,
                                          ReadFailure& failure, FinalLink links) {
    FileSystem& fs = file_system();
    for (int attempt = 1;; ++attempt) {
        FileStatus status;
        const int fd = open_regular_file(fs, file, failure, status, links);
        if (fd >= 0) {
            const std::optional<size_t> count = read_up_to(fs, fd, bytes.data(), bytes.size());
            const int error = errno;
            fs.close(fd);  // read-only: nothing is lost if closing fails
            if (count) {
                // The count stands for the size when the file shrank or grew since it was
                // opened and the buffer did not fill, or when it grew beyond what it had.
                const uint64_t opened_size = status.size;
                const uint64_t size =
                    *count < bytes.size() ? *count : std::max<uint64_t>(opened_size, *count);
                return FileRead{*count, size};
            }
            failure = {error, std::strerror(error)};
        } else if (failure.error == EISDIR || failure.error == EINVAL ||
                   names_no_file(failure.error)) {
            // The file's own state, found out for sure: another read would say the same.
            failure.attempts = attempt;
            errno = failure.error;
            return std::nullopt;
        }
        failure.attempts = attempt;
        if (attempt >= READ_ATTEMPTS) {
            errno = failure.error;
            return std::nullopt;
        }
    }
}

}  // namespace larch
