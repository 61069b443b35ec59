/*
 * Turns a tool's world argument into a directory path, by the argument's shape first and then by
 * what is on disk. world_directory does the lookup without promising that its result exists.
 * world_directory_or_say runs it with this process's inputs, passes the result through
 * missing_world_error and prints whichever error comes out.
 */
#include "cli/world_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "fs/file_system.hpp"
#include "world/world_info.hpp"

namespace larch::tools {

std::optional<std::string> world_directory(const std::string& argument,
                                           const LocationInputs& inputs, std::string& error) {
    if (argument.find('/') != std::string::npos || argument == "." || argument == ".." ||
        !world_name_error(argument).empty()) {
        return argument;
    }
    const std::optional<GameLocations> locations = find_locations(inputs, error);
    if (!locations) {
        // Without a worlds directory, a local directory of that name still serves, and the error
        // from the failed lookup is dropped.
        if (is_directory(argument)) {
            error.clear();
            return argument;
        }
        return std::nullopt;
    }
    const std::string named = locations->worlds_dir + "/" + argument;
    // With both present the named world wins. With neither, the named path is returned, so that
    // missing_world_error can say where it was looked for.
    if (!is_directory(named) && is_directory(argument)) {
        return argument;
    }
    return named;
}

std::optional<std::string> world_directory_or_say(const std::string& argument,
                                                  const std::string& data_dir, const char* tool,
                                                  std::ostream& err) {
    std::string error;
    std::optional<std::string> directory =
        world_directory(argument, process_location_inputs(data_dir), error);
    if (directory) {
        error = missing_world_error(argument, *directory, data_dir);
    }
    if (!error.empty()) {
        err << tool << ": " << error << "\n";
        return std::nullopt;
    }
    return directory;
}

std::string missing_world_error(const std::string& argument, const std::string& directory,
                                const std::string& data_dir) {
    FileStatus status;
    // Equal paths mean the argument was used as a directory. errno is read only after statat has
    // failed, and only ENOENT counts as a missing world.
    if (directory == argument || file_system().statat(CURRENT_DIRECTORY, directory, status) == 0 ||
        errno != ENOENT) {
        return {};
    }
    const std::size_t slash = directory.rfind('/');
    const std::string worlds = slash == std::string::npos ? "." : directory.substr(0, slash);
    const std::string listing = data_dir.empty()
                                    ? "larch --list-worlds"
                                    : "larch --data-dir " + data_dir + " --list-worlds";
    return "no world named \"" + argument + "\" in " + worlds + ": " + listing +
           " lists the worlds";
}

}  // namespace larch::tools
