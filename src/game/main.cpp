// Process entry: the command line, then the game.
#include <cstdio>
#include <iostream>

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
    const larch::ParsedGameCommand command =
        larch::parse_game_command(argc, argv, std::cout, std::cerr);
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
