// What larch-find prints that both of its commands share: JSON documents and biome names.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "find/search.hpp"

namespace larch::find {

using Json = nlohmann::ordered_json;

// The document as printed: two-space indents, invalid UTF-8 replaced.
std::string json_text(const Json& document);
// The biome's name as the overlay prints it.
std::string biome_name(int32_t id);
// The conditions of a seed search, as its JSON document and its resume file name them.
Json conditions_json(const Conditions& conditions);

}  // namespace larch::find
