/*
 * Picks one path for the player's gamepad mappings and reads its text under a size limit. The path
 * travels with a flag saying whether the player named it, and that flag later decides whether a
 * missing file is an error. No text with an empty error means there was nothing to read.
 */
#include "platform/sdl/gamepad_mappings.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "fs/file_system.hpp"

namespace platform::sdl {

namespace {

bool absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

}  // namespace

MappingFile find_mapping_file(const char* config_file, const char* xdg_config_home,
                              const char* home) {
    // A named path is taken as it stands, relative or not, and the default places are not tried
    // even if it later fails to open.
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
    larch::WholeFile whole = larch::read_whole_file(file.path, MAX_MAPPING_FILE_BYTES);
    switch (whole.outcome) {
        case larch::WholeFile::Outcome::READ:
            return std::move(whole.bytes);
        case larch::WholeFile::Outcome::CANNOT_OPEN:
            // Only a missing file at a default place stays silent; one that fails to open for
            // another reason is still reported.
            if (file.named || !whole.failure.missing()) {
                error = whole.failure.reason;
            }
            return std::nullopt;
        case larch::WholeFile::Outcome::TOO_LARGE:
            error = "it is " + std::to_string(whole.opened_size) + " bytes, more than the " +
                    std::to_string(MAX_MAPPING_FILE_BYTES) + " (1 MiB) a mapping file may have";
            return std::nullopt;
        case larch::WholeFile::Outcome::GREW_TOO_LARGE:
            error = "it grew past the 1 MiB a mapping file may have while it was read";
            return std::nullopt;
        case larch::WholeFile::Outcome::CANNOT_READ:
            break;
    }
    error = whole.failure.reason;
    return std::nullopt;
}

}  // namespace platform::sdl
