// Where the game reads its atlas and keeps its worlds, chosen at start-up, and where the world
// tools look for them so that they find what the game would:
// - run from a directory holding "assets/tiles.png" (the source tree): that atlas, and the
//   worlds in "data/worlds" there, both relative to the working directory;
// - otherwise, installed (the atlas found in the install tree next to the program): that atlas,
//   and the worlds in "$XDG_DATA_HOME/larch/worlds", by default "~/.local/share/larch/worlds"
//   (a relative XDG_DATA_HOME or HOME is ignored);
// - otherwise as in the source tree, so that a missing atlas is reported as it always was.
// On Windows the same, with two differences: a folder holding the program and "assets/tiles.png"
// (the zip, unpacked anywhere) is a source tree wherever the game is started from, with "data"
// beside the program; and installed, the worlds go under "%APPDATA%\Larch"
// (FOLDERID_RoamingAppData), with the controls and gamepad mappings beside them.
// --data-dir DIR puts the worlds in "DIR/worlds" whichever applies.
#pragma once

#include <optional>
#include <string>

namespace larch {

struct GameLocations {
    std::string atlas;       // the tile atlas file
    std::string data_dir;    // holds the worlds directory
    std::string worlds_dir;  // DATA_DIR/worlds
    bool installed = false;  // the atlas came from the install tree
};

// The environment and files the choice reads, so tests can give their own.
struct LocationInputs {
    std::string data_dir_option;  // --data-dir, or empty
    std::string executable;       // the running program's path, or empty when unknown
    const char* xdg_data_home = nullptr;
    const char* home = nullptr;
    bool windows = false;  // the rules of Windows, with app_data for the desktop's
    std::string app_data;  // Windows' FOLDERID_RoamingAppData (UTF-8), or empty when unknown
};

// The inputs of this process: its executable (/proc/self/exe, or GetModuleFileNameW on
// Windows) and its environment (or Windows' known folders).
LocationInputs process_location_inputs(const std::string& data_dir_option);

struct AtlasLocation {
    std::string path;
    bool installed = false;  // from the install tree
};

// The atlas alone, which needs no worlds directory.
AtlasLocation find_atlas(const LocationInputs& inputs);

// The locations, or nothing with the reason in `error` (no home directory to keep worlds in).
std::optional<GameLocations> find_locations(const LocationInputs& inputs, std::string& error);

// The directory of the game's settings files (controls.toml, gamecontrollerdb.txt) on Windows:
// the data directory the game uses; empty on another system, whose settings follow the XDG rules.
std::string windows_settings_directory();

// Makes the data directory and its worlds directory when missing (the whole path for a data
// directory of the desktop or of --data-dir). Empty on success; otherwise why not.
std::string make_worlds_directory(const GameLocations& locations);

}  // namespace larch
