// The game's command line: which world (or a screen to choose it on), its seed, where worlds are
// kept, the world list, the controls in force and full screen.
// Parsed with the world tools' conventions (strict decimal numbers, usage errors with status 2).
// A new option is one more field here and one more add_* call in options.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "game/world_rules.hpp"

namespace larch {

inline constexpr const char* DEFAULT_WORLD_NAME = "test_world";

struct GameOptions {
    std::string world_name = DEFAULT_WORLD_NAME;
    // --seed: the seed of a new world. An existing world keeps its own, and a different one
    // asked for is refused; nothing means "the world's own, or the game's seed for a new one".
    std::optional<int64_t> seed;
    std::string data_dir;  // --data-dir: worlds in DATA_DIR/worlds; empty: chosen by where it runs
    bool list_worlds = false;
    bool show_controls = false;  // --controls: print the keys in force and where from, then exit
    bool fullscreen = false;     // --fullscreen: start in desktop full screen
    bool choose_world = false;   // --choose-world: pick or make the world on a screen first
};

struct ParsedGameCommand {
    std::optional<GameOptions> options;  // nothing: exit with `status`
    int status = 0;
};

// Parses the arguments. --help and --version print to out (status 0), a bad or missing argument
// prints one line and the usage to err (status 2).
ParsedGameCommand parse_game_command(int argc, const char* const argv[], std::ostream& out,
                                     std::ostream& err);

}  // namespace larch
