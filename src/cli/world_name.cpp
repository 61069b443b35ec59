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

}  // namespace larch::tools
