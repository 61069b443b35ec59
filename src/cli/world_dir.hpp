// The world directory a tool is pointed at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace larch::tools {

// "WORLD/chunks" when WORLD and its chunks directory can both be listed. Otherwise nothing, and
// `error` says which could not and why ("cannot read world directory W: REASON", or "W is not a
// world directory: cannot read W/chunks: REASON").
std::optional<std::string> world_chunks_directory(const std::string& world, std::string& error);

// The seed of the world directory for a tool, as the game would take it: its world.json's,
// which `asked` (a --seed given) must equal; for a world without world.json (made by an older
// game) `asked`, or the game's seed. Nothing when the seed cannot be known or differs, with the
// message in `error` and the exit status in `status` (2 for a different seed, 1 for a
// world.json that cannot be used).
std::optional<int64_t> world_seed(const std::string& world, std::optional<int64_t> asked,
                                  std::string& error, int& status);

}  // namespace larch::tools
