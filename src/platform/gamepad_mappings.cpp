/*
 * Locates an optional gamepad mapping file and reads its text within a size bound.
 * find_mapping_file only builds a path from its arguments, and read_mapping_file takes that
 * result, then opens, reads and closes the file. No text with `error` left empty means there was
 * nothing to load.
 */
#include "platform/gamepad_mappings.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "fs/file_system.hpp"

namespace platform {

namespace {

// Null, empty and relative values all fail, so the caller falls through to its next choice.
bool absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// The text of the regular file open as `fd`, of the size `status` gives, within the bound.
std::optional<std::string> read_open_file(larch::FileSystem& fs, int fd, const struct stat& status,
                                          std::string& error) {
    if (static_cast<std::uintmax_t>(status.st_size) > MAX_MAPPING_FILE_BYTES) {
        error = "it is " + std::to_string(status.st_size) + " bytes, more than the " +
                std::to_string(MAX_MAPPING_FILE_BYTES) + " (1 MiB) a mapping file may have";
        return std::nullopt;
    }
    // One byte more than the limit sees a file that grew after fstat.
    std::string text(MAX_MAPPING_FILE_BYTES + 1, '\0');
    const std::optional<std::size_t> size =
        larch::read_up_to(fs, fd, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    if (!size) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    // A file of exactly 1 MiB passes; 1048577 bytes fill the buffer and are refused.
    if (*size > MAX_MAPPING_FILE_BYTES) {
        error = "it grew past the 1 MiB a mapping file may have while it was read";
        return std::nullopt;
    }
    text.resize(*size);
    return text;
}

}  // namespace

// A non-empty config_file wins, even if relative. With xdg_config_home "cfg" and home "/home/u",
// the relative value is skipped and the path is /home/u/.config/larch/gamecontrollerdb.txt.
MappingFile find_mapping_file(const char* config_file, const char* xdg_config_home,
                              const char* home) {
    if (config_file != nullptr && config_file[0] != '\0') {
        return {config_file, true};
    }
    if (absolute(xdg_config_home)) {
        return {std::string(xdg_config_home) + "/larch/gamecontrollerdb.txt", false};
    }
    if (absolute(home)) {
        return {std::string(home) + "/.config/larch/gamecontrollerdb.txt", false};
    }
    return {};
}

std::optional<std::string> read_mapping_file(const MappingFile& file, std::string& error) {
    error.clear();
    if (file.path.empty()) {
        return std::nullopt;
    }
    larch::FileSystem& fs = larch::file_system();
    larch::ReadFailure failure;
    struct stat status {};
    const int fd = larch::open_regular_file(fs, file.path, failure, status);
    if (fd < 0) {
        // Only a missing file at a default path stays silent; a named one must exist.
        if (file.named || !failure.missing()) {
            error = failure.reason;
        }
        return std::nullopt;
    }
    std::optional<std::string> text = read_open_file(fs, fd, status, error);
    fs.close(fd);  // read-only: nothing is lost if closing fails
    return text;
}

}  // namespace platform
