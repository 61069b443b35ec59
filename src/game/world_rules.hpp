// The words of a world's name and seed as the player types them, for the game's command line,
// its chooser and the browser's page alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace larch {

// Why --world refuses the name ("'NAME': reason", the name's control bytes shown as \xNN);
// empty when the name may name a world.
std::string world_name_message(const std::string& name);
// The seed as --seed reads it (a decimal 64-bit signed integer), or nothing with the message
// --seed gives in `error`.
std::optional<int64_t> parse_seed(const std::string& text, std::string& error);
// The name offered for a new world: "My world", or "My world N" with the first N from 2 that
// none of `taken_names` is.
std::string offered_world_name(const std::vector<std::string>& taken_names);
// A seed from std::random_device, any of the 2^64: the seed offered for a new world.
int64_t random_seed();

}  // namespace larch
