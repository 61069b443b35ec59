// The player's gamepad mapping file (SDL's gamecontrollerdb.txt format), found and read with
// bounds before SDL sees its text: a FIFO, a device or a huge file in its place must neither
// block start-up nor fill the memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform::sdl {

inline constexpr std::size_t MAX_MAPPING_FILE_BYTES = std::size_t{1} << 20;  // 1 MiB

struct MappingFile {
    std::string path;    // "" for none
    bool named = false;  // SDL_GAMECONTROLLERCONFIG_FILE names it, so it is expected to exist
};

// The mapping file: the one SDL_GAMECONTROLLERCONFIG_FILE names, or else
// larch/gamecontrollerdb.txt in the user's configuration directory ($XDG_CONFIG_HOME, or
// ~/.config; a relative one of either is ignored). Arguments are the variables' values or null.
MappingFile find_mapping_file(const char* config_file, const char* xdg_config_home,
                              const char* home);

// The file's text when it is a regular file of at most MAX_MAPPING_FILE_BYTES, opened without
// blocking. Nothing otherwise, with the reason in `error`; a missing file that was not named is
// no error (error stays empty).
std::optional<std::string> read_mapping_file(const MappingFile& file, std::string& error);

}  // namespace platform::sdl
