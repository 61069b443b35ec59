// The world directory a tool is pointed at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace larch::tools {

// "WORLD/chunks" when WORLD and its chunks directory can both be listed. Otherwise nothing, and
// `error` says which could not and why ("cannot read world directory W: REASON", or "W is not a
// world directory: cannot read W/chunks: REASON"); a chunks directory that is a symbolic link
// is refused with the game's message (chunks_link_message).
std::optional<std::string> world_chunks_directory(const std::string& world, std::string& error);

// The seed of the world directory for a tool, by the seed rule (larch::world_seed) that the game
// applies too: its world.json's; the game's for a world with chunk files and no world.json;
// `asked` (a --seed given) or the game's for a new, empty one. Nothing when the seed cannot be
// known or differs from `asked`, with the message in `error` and the exit status in `status` (2
// for a different seed, 1 for a world.json that cannot be used).
std::optional<int64_t> world_seed(const std::string& world, std::optional<int64_t> asked,
                                  std::string& error, int& status);

// The world's name as its directory gives it: the last part of the path, trailing slashes
// left out.
std::string world_name_of(const std::string& world);

}  // namespace larch::tools
