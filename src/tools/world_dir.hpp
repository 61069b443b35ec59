// The world directory a tool is pointed at.
#pragma once

#include <optional>
#include <string>

namespace larch::tools {

// "WORLD/chunks" when WORLD and its chunks directory can both be listed. Otherwise nothing, and
// `error` says which could not and why ("cannot read world directory W: REASON", or "W is not a
// world directory: cannot read W/chunks: REASON").
std::optional<std::string> world_chunks_directory(const std::string& world, std::string& error);

}  // namespace larch::tools
