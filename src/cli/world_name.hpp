// A world as a tool is given it: by the name the game's --world takes, or by its directory.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "world/locations.hpp"

namespace larch::tools {

// The directory of the world a tool's argument names. An argument with a '/' in it, or "." or
// "..", is a directory. Otherwise it is a world's name in the worlds directory the game would
// use (`inputs`, with --data-dir as the game's), unless no world of that name is there and a
// directory of that name is in the working directory; an argument the names rule refuses is a
// directory too. Nothing, with the reason in `error`, when the game's worlds directory cannot
// be found.
std::optional<std::string> world_directory(const std::string& argument,
                                           const LocationInputs& inputs, std::string& error);

// The same for this process, with --data-dir `data_dir`: a failure is one line "TOOL: REASON"
// on `err`, after which the tool exits with status 1. A name that no world has is such a
// failure too, said as missing_world_error says it.
std::optional<std::string> world_directory_or_say(const std::string& argument,
                                                  const std::string& data_dir, const char* tool,
                                                  std::ostream& err);

// When `argument` was taken as a world's name and `directory`, where it leads, does not exist:
// "no world named "NAME" in WORLDS_DIR: larch --list-worlds lists the worlds" (with --data-dir
// DIR in the command when `data_dir` is given). Otherwise empty.
std::string missing_world_error(const std::string& argument, const std::string& directory,
                                const std::string& data_dir);

}  // namespace larch::tools
