/*
 * Works out where the tile atlas and the worlds are, and makes the worlds' directories.
 * process_location_inputs gathers the facts about the process, find_atlas uses them to pick an
 * atlas, and whether that atlas is an installed one decides how find_locations chooses the data
 * directory. make_worlds_directory then takes the result and creates what is missing. Choosing
 * probes for files but creates nothing.
 */
#include "world/locations.hpp"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which these need.
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fs/file_system.hpp"
#ifdef _WIN32
#include "fs/windows_paths.hpp"
#endif

namespace larch {

namespace {

constexpr const char* SOURCE_TREE_ATLAS = "assets/tiles.png";
constexpr const char* SOURCE_TREE_DATA_DIR = "data";
constexpr const char* ATLAS_FILE_NAME = "tiles.png";
constexpr const char* WINDOWS_DATA_FOLDER = "Larch";

// A path whose status cannot be had counts as no file, just like a directory.
bool is_file(const std::string& path) {
    FileStatus status;
    return file_system().statat(CURRENT_DIRECTORY, path, status) == 0 && status.is_regular();
}

// Only an absolute path counts; a relative one is to be ignored, as the XDG rules ask of
// XDG_DATA_HOME (and a relative HOME would put the worlds wherever the game was started).
bool absolute(const char* path) {
    // getenv gives null for an unset variable; one set to an empty string fails the second test.
    return path != nullptr && path[0] == '/';
}

#ifdef _WIN32
// A result that fills the buffer means the path was cut off, so the buffer doubles from 260
// characters until the path fits. The limit is tested after the call, so the last size tried is
// 33280. Empty on failure.
std::string module_file_name() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (size == 0) {
            return {};
        }
        if (size < name.size()) {
            name.resize(size);
            return narrow_path(name).value_or(std::string());
        }
        if (name.size() >= 32768) {
            return {};
        }
        name.resize(name.size() * 2);
    }
}

std::string roaming_app_data() {
    PWSTR path = nullptr;
    std::string result;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path) == S_OK) {
        result = narrow_path(path).value_or(std::string());
    }
    // Freed on failure as well, as the shell function requires of its caller; freeing null does
    // nothing.
    CoTaskMemFree(path);
    return result;
}
#endif

std::string parent_of(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.rfind('/');
#endif
    // "/usr/bin/larch" gives "/usr/bin", "/larch" keeps its slash and gives "/", and a bare
    // "larch" gives ".".
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The folder holding the program: the zip's, where "assets" and "data" are.
std::string program_folder(const LocationInputs& inputs) {
    // An unknown program must stay empty here: parent_of would turn it into ".", the working
    // directory.
    return inputs.executable.empty() ? std::string() : parent_of(inputs.executable);
}

// Makes every missing directory of the path, the new ones with `mode`. Empty on success.
std::string make_path(const std::string& path, unsigned mode) {
#ifdef _WIN32
    const char* const separators = "/\\";
#else
    const char* const separators = "/";
#endif
    // Each round takes a longer prefix: "/home/a/b" gives "/home", "/home/a", then the whole path.
    // The search starts at 1 so that a leading slash does not yield an empty prefix.
    for (size_t end = path.find_first_of(separators, 1);;
         end = path.find_first_of(separators, end + 1)) {
        const std::string prefix = path.substr(0, end);
        // EEXIST is accepted because another process may make the directory after the check. If
        // something other than a directory has the name, a later step or the final check reports
        // it.
        if (!prefix.empty() && !is_directory(prefix) &&
            file_system().mkdirat(CURRENT_DIRECTORY, prefix, mode) != 0 && errno != EEXIST) {
            return "cannot make directory " + prefix + ": " + std::strerror(errno);
        }
        // Must come before the loop's step, where npos + 1 wraps to 0 and the walk would start
        // again.
        if (end == std::string::npos) {
            break;
        }
    }
    if (!is_directory(path)) {
        return path + " is not a directory";
    }
    return {};
}

}  // namespace

LocationInputs process_location_inputs(const std::string& data_dir_option) {
    LocationInputs inputs;
    inputs.data_dir_option = data_dir_option;
#ifdef _WIN32
    inputs.windows = true;
    inputs.executable = module_file_name();
    inputs.app_data = roaming_app_data();
#else
    std::string executable(4096, '\0');
    const ssize_t size = readlink("/proc/self/exe", executable.data(), executable.size());
    // readlink adds no terminator and cuts silently, so a count equal to the buffer's size may be
    // a partial path and is dropped, leaving the executable unknown.
    if (size > 0 && static_cast<size_t>(size) < executable.size()) {
        executable.resize(static_cast<size_t>(size));
        inputs.executable = executable;
    }
    // Both are pointers into the environment, null when unset, so use the inputs before anything
    // changes those variables.
    inputs.xdg_data_home = std::getenv("XDG_DATA_HOME");
    inputs.home = std::getenv("HOME");
#endif
    return inputs;
}

// The working directory's atlas wins, then on Windows the one beside the program, then the
// installed one. When none exists the working directory's path is still returned, so a result does
// not promise that the file is there.
AtlasLocation find_atlas(const LocationInputs& inputs) {
    const std::string installed_atlas =
        inputs.executable.empty()
            ? std::string()
            : parent_of(inputs.executable) + "/" + LARCH_ATLAS_FROM_BIN + "/" + ATLAS_FILE_NAME;
    if (is_file(SOURCE_TREE_ATLAS)) {
        return {SOURCE_TREE_ATLAS, false};
    }
    if (inputs.windows && !inputs.executable.empty()) {
        const std::string beside = program_folder(inputs) + "/" + SOURCE_TREE_ATLAS;
        if (is_file(beside)) {
            return {beside, false};
        }
    }
    if (installed_atlas.empty() || !is_file(installed_atlas)) {
        return {SOURCE_TREE_ATLAS, false};
    }
    return {installed_atlas, true};
}

// The --data-dir option is applied last, over whatever was found. That is why finding no directory
// is an error only when the option is empty.
std::optional<GameLocations> find_locations(const LocationInputs& inputs, std::string& error) {
    GameLocations locations;
    const AtlasLocation atlas = find_atlas(inputs);
    locations.atlas = atlas.path;
    locations.installed = atlas.installed;
    if (!atlas.installed) {
        // Beside the atlas's "assets": the working directory's, or the program's folder's.
        locations.data_dir = atlas.path == SOURCE_TREE_ATLAS
                                 ? std::string(SOURCE_TREE_DATA_DIR)
                                 : program_folder(inputs) + "/" + SOURCE_TREE_DATA_DIR;
    } else if (inputs.windows) {
        if (!inputs.app_data.empty()) {
            locations.data_dir = inputs.app_data + "\\" + WINDOWS_DATA_FOLDER;
        } else if (inputs.data_dir_option.empty()) {
            error =
                "Cannot find a directory for the worlds: Windows names no application data "
                "folder (or use --data-dir DIR)";
            return std::nullopt;
        }
    } else if (absolute(inputs.xdg_data_home)) {
        locations.data_dir = std::string(inputs.xdg_data_home) + "/larch";
    } else if (absolute(inputs.home)) {
        locations.data_dir = std::string(inputs.home) + "/.local/share/larch";
    } else if (inputs.data_dir_option.empty()) {
        error =
            "Cannot find a directory for the worlds: neither XDG_DATA_HOME nor HOME is set to "
            "an absolute path (or use --data-dir DIR)";
        return std::nullopt;
    }
    // Has to precede the line that builds worlds_dir, so that the worlds follow the chosen
    // directory.
    if (!inputs.data_dir_option.empty()) {
        locations.data_dir = inputs.data_dir_option;
    }
    locations.worlds_dir = locations.data_dir + "/worlds";
    return locations;
}

// Passes an empty option, so the result does not follow --data-dir. The error text is dropped, and
// an empty string stands for no directory.
std::string windows_settings_directory() {
#ifdef _WIN32
    std::string error;
    const std::optional<GameLocations> locations =
        find_locations(process_location_inputs(""), error);
    return locations ? locations->data_dir : std::string();
#else
    return {};
#endif
}

std::string make_worlds_directory(const GameLocations& locations) {
    std::string error;
    // For the plain "data" of a source tree the parent is the working directory, so there is
    // nothing to make above it.
    if (locations.installed || locations.data_dir != SOURCE_TREE_DATA_DIR) {
        // The desktop's data directory is private to the user, as the XDG rules ask.
        error = make_path(parent_of(locations.data_dir), 0700);
    }
    // The data directory comes first because the worlds directory lies inside it. Once an error is
    // set the remaining steps are skipped, so the first failure is the one returned.
    for (const std::string& dir : {locations.data_dir, locations.worlds_dir}) {
        if (error.empty() && !is_directory(dir) &&
            file_system().mkdirat(CURRENT_DIRECTORY, dir, 0775) != 0) {
            error = "cannot make directory " + dir + ": " + std::strerror(errno);
        }
    }
    return error.empty() ? error : "Cannot make the worlds directory: " + error;
}

}  // namespace larch
