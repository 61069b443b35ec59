// A list of seeds to draw a map of each, as larch-find prints them: text lines (the seed, then
// "CONDITION at chunk X Y" for each condition met at a chunk), JSON Lines, or bare seeds.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "world/math.hpp"

namespace larch::map {

inline constexpr size_t MAX_SEED_LINE = size_t{64} << 10;  // bytes
inline constexpr size_t MAX_SEEDS = 100'000;               // maps from one list

struct SeedEntry {
    int64_t seed = 0;
    std::vector<Vec2i> chunks;  // where the result says its conditions were met
};

// The seeds of the list in order; blank lines and lines starting with '#' are skipped. Nothing,
// with the line and the reason in `error`, for a line that is neither form or too long.
std::optional<std::vector<SeedEntry>> read_seed_list(std::istream& in, std::string& error);

}  // namespace larch::map
