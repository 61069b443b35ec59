#include "world/locations.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fs/file_system.hpp"

namespace larch {

namespace {

constexpr const char* SOURCE_TREE_ATLAS = "assets/tiles.png";
constexpr const char* SOURCE_TREE_DATA_DIR = "data";
constexpr const char* ATLAS_FILE_NAME = "tiles.png";

bool is_file(const std::string& path) {
    FileStatus status;
    return file_system().statat(CURRENT_DIRECTORY, path, status) == 0 && status.is_regular();
}

// Only an absolute path counts; a relative one is to be ignored, as the XDG rules ask of
// XDG_DATA_HOME (and a relative HOME would put the worlds wherever the game was started).
bool absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Makes every missing directory of the path, the new ones with `mode`. Empty on success.
std::string make_path(const std::string& path, mode_t mode) {
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && !is_directory(prefix) &&
            file_system().mkdirat(CURRENT_DIRECTORY, prefix, mode) != 0 && errno != EEXIST) {
            return "cannot make directory " + prefix + ": " + std::strerror(errno);
        }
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
    std::string executable(4096, '\0');
    const ssize_t size = readlink("/proc/self/exe", executable.data(), executable.size());
    if (size > 0 && static_cast<size_t>(size) < executable.size()) {
        executable.resize(static_cast<size_t>(size));
        inputs.executable = executable;
    }
    inputs.xdg_data_home = std::getenv("XDG_DATA_HOME");
    inputs.home = std::getenv("HOME");
    return inputs;
}

AtlasLocation find_atlas(const LocationInputs& inputs) {
    const std::string installed_atlas =
        inputs.executable.empty()
            ? std::string()
            : parent_of(inputs.executable) + "/" + LARCH_ATLAS_FROM_BIN + "/" + ATLAS_FILE_NAME;
    if (is_file(SOURCE_TREE_ATLAS) || installed_atlas.empty() || !is_file(installed_atlas)) {
        return {SOURCE_TREE_ATLAS, false};
    }
    return {installed_atlas, true};
}

std::optional<GameLocations> find_locations(const LocationInputs& inputs, std::string& error) {
    GameLocations locations;
    const AtlasLocation atlas = find_atlas(inputs);
    locations.atlas = atlas.path;
    locations.installed = atlas.installed;
    if (!atlas.installed) {
        locations.data_dir = SOURCE_TREE_DATA_DIR;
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
    if (!inputs.data_dir_option.empty()) {
        locations.data_dir = inputs.data_dir_option;
    }
    locations.worlds_dir = locations.data_dir + "/worlds";
    return locations;
}

std::string make_worlds_directory(const GameLocations& locations) {
    std::string error;
    if (locations.installed || locations.data_dir != SOURCE_TREE_DATA_DIR) {
        // The desktop's data directory is private to the user, as the XDG rules ask.
        error = make_path(parent_of(locations.data_dir), 0700);
    }
    for (const std::string& dir : {locations.data_dir, locations.worlds_dir}) {
        if (error.empty() && !is_directory(dir) &&
            file_system().mkdirat(CURRENT_DIRECTORY, dir, 0775) != 0) {
            error = "cannot make directory " + dir + ": " + std::strerror(errno);
        }
    }
    return error.empty() ? error : "Cannot make the worlds directory: " + error;
}

}  // namespace larch
