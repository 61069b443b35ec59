// Process entry: the command line, then the game.
#include <iostream>

#include "game/app.hpp"
#include "game/options.hpp"

int main(int argc, char** argv) {
    const larch::ParsedGameCommand command =
        larch::parse_game_command(argc, argv, std::cout, std::cerr);
    if (!command.options) {
        return command.status;
    }
    if (command.options->list_worlds) {
        return larch::list_worlds_command(*command.options);
    }
    // Without a window the game could not run: a failure, not a normal end.
    return larch::main(*command.options) ? 0 : 1;
}
