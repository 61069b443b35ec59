// Standard error diverted on Linux: into a file in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "platform/stderr_capture.hpp"

namespace platform {

// Swaps descriptor 2 for an in-memory file around `run`, which is called once whether or not the
// swap worked.
std::string run_with_stderr_diverted(const std::function<void()>& run) {
    const int file = memfd_create("larch-stderr", MFD_CLOEXEC);
    // Text buffered earlier must reach the real standard error, not the capture.
    std::fflush(stderr);
    const int saved = file < 0 ? -1 : dup(STDERR_FILENO);
    const bool diverted = saved >= 0 && dup2(file, STDERR_FILENO) >= 0;
    run();
    std::string text;
    if (diverted) {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        char buffer[1024];
        // Writes through descriptor 2 moved the offset it shares with `file`, so the read names
        // offset 0.
        const ssize_t got = pread(file, buffer, sizeof buffer, 0);
        text.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    for (const int fd : {saved, file}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return text;
}

}  // namespace platform
