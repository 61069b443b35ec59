// The command-line options of how the game is played: --controls and --fullscreen. They go on
// the game's CLI::App beside its other options.
#pragma once

#include <CLI/CLI.hpp>

namespace larch {

struct PlayOptions {
    bool show_controls = false;  // print the bindings in force and where they came from, then exit
    bool fullscreen = false;     // start in desktop full screen
};

void add_play_options(CLI::App& app, PlayOptions& options);

}  // namespace larch
