// The worlds of a data directory: opening one by name, with its seed from world.json, before
// the game opens its window; and the list of them all.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "store/world.hpp"
#include "world/world_lock.hpp"

namespace larch {

// Why the game cannot start, and the exit status it ends with.
struct StartUpFailure {
    std::string message;  // one line, no newline
    int status;           // 1, or 2 for a seed that differs from the world's
};

// Opens the world NAME in worlds_dir (which must exist) for the game, in an order that writes
// nothing until every check has passed: makes the world's directory when missing, locks it,
// reads world.json and checks `requested_seed` against it. A world without world.json is new
// when its chunks directory is missing or empty (seed: requested_seed, or the game's), and
// otherwise was made by a game older than the file (seed: the game's). Only then is world.json
// written when missing, the world created as create_world does and the lock handed to it
// (hold_world), which then removes the stale temporary files of its chunks directory.
std::optional<StartUpFailure> open_world(const std::string& worlds_dir, const std::string& name,
                                         std::optional<int64_t> requested_seed, World& world);

// One line per world in worlds_dir, in name order: "NAME: seed N, C chunk files, SIZE on disk,
// last changed YYYY-MM-DD HH:MM:SS" (local time). Nothing for a missing worlds_dir; nothing is
// written. A world whose world.json cannot be used says so in place of its seed.
void list_worlds(const std::string& worlds_dir, std::ostream& out);

}  // namespace larch
