// Process entry: the command line, then the game.
#include <cstdio>
#include <iostream>
#include <sstream>

#include "cli/console.hpp"
#include "game/app.hpp"
#include "game/chooser.hpp"
#include "game/controls.hpp"
#include "game/options.hpp"

namespace {

// What --controls prints: the bindings in force, after the one line a bad file gives.
int show_controls() {
    const larch::LoadedControls loaded = larch::load_controls(larch::controls_path());
    if (!loaded.error.empty()) {
        std::fprintf(stderr, "%s\n", loaded.error.c_str());
    }
    std::fputs(larch::describe_controls(loaded.controls).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    larch::tools::Utf8Arguments arguments(argc, argv);
    // What parsing prints is held until it is known whether the game runs: on Windows the game
    // has no console of its own, and takes its parent's only to print there.
    std::ostringstream out;
    std::ostringstream err;
    const larch::ParsedGameCommand command =
        larch::parse_game_command(arguments.argc(), arguments.argv(), out, err);
    const bool prints =
        !command.options || command.options->show_controls || command.options->list_worlds;
    if (prints) {
        larch::tools::attach_parent_console();
    }
    std::cout << out.str() << std::flush;
    std::cerr << err.str() << std::flush;
    if (!command.options) {
        return command.status;
    }
    if (command.options->show_controls) {
        return show_controls();
    }
    if (command.options->list_worlds) {
        return larch::list_worlds_command(*command.options);
    }
    if (command.options->choose_world) {
        return larch::choose_world_command(*command.options);
    }
    return larch::main(*command.options);
}
