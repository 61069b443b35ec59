// The map's output file: where a path really leads, what may be replaced there, and a file that
// appears only when complete.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace larch::map {

// The file that writing to `path` would replace, symbolic links followed (a dangling one to
// where it points), as an absolute path. Nothing, with the reason, when the map must not be
// written there: inside the world directory it reads (`world`, or its chunks directory wherever
// that leads), onto anything but a regular file (a directory, device, FIFO or socket), or onto a
// file that may not be written (no write permission, or none at all in its mode bits).
std::optional<std::string> output_target(const std::string& path,
                                         const std::optional<std::string>& world,
                                         std::string& error);

// A file written under a temporary name "PATH.tmp-PID-N" next to its final path and renamed over
// it by commit, so that the path holds either its old contents or the whole new file. The
// temporary file is removed when the object ends uncommitted, and when SIGINT, SIGTERM or SIGHUP
// ends the process (one such file at a time; open holds those signals back from its own thread
// only, so it belongs before other threads start); the ones of earlier processes that are gone
// (killed outright) are removed by the next open for the same path. Every call goes through the
// file-system layer.
class AtomicOutput {
public:
    AtomicOutput() = default;
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Creates the temporary file; false with the reason when it cannot be.
    bool open(const std::string& path, std::string& error);
    std::FILE* file() const { return file_; }
    // Closes the file and renames it to the path; false with the reason otherwise.
    bool commit(std::string& error);

private:
    void discard();

    std::string path_;
    std::string temp_;
    std::FILE* file_ = nullptr;
};

}  // namespace larch::map
