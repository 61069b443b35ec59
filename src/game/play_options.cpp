/*
 * Adds the playing flags to an existing CLI::App; they are bound by reference, so the PlayOptions
 * must outlive the parsing.
 */
#include "game/play_options.hpp"

namespace larch {

void add_play_options(CLI::App& app, PlayOptions& options) {
    app.add_flag("--controls", options.show_controls,
                 "Print the keys of every action and where they came from "
                 "($XDG_CONFIG_HOME/larch/controls.toml or the defaults), then exit");
    app.add_flag("--fullscreen", options.fullscreen,
                 "Start in full screen (F11 switches between full screen and the window)");
}

}  // namespace larch
