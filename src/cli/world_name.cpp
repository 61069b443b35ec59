#include "cli/world_name.hpp"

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
        if (is_directory(argument)) {
            error.clear();
            return argument;
        }
        return std::nullopt;
    }
    const std::string named = locations->worlds_dir + "/" + argument;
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
    if (!directory) {
        err << tool << ": " << error << "\n";
    }
    return directory;
}

}  // namespace larch::tools
