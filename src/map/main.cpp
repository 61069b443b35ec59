// larch-map: a PNG map of a world's seed, or of a saved world.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <new>

#include "cli/console.hpp"
#include "map/map.hpp"

int main(int argc, char** argv) {
    larch::tools::use_utf8_console();
    larch::tools::Utf8Arguments arguments(argc, argv);
    const larch::map::ParsedMapCommand command =
        larch::map::parse_map_command(arguments.argc(), arguments.argv(), std::cout, std::cerr);
    if (!command.options) {
        return command.status;
    }
    try {
        return larch::map::run_map(*command.options, std::cerr, isatty(STDERR_FILENO) == 1);
    } catch (const std::bad_alloc&) {
        std::cerr << "larch-map: not enough memory for the map\n";
        return 1;
    } catch (const std::exception& e) {
        // Such as threads that could not be started after all; the temporary file is gone.
        std::cerr << "larch-map: " << e.what() << "\n";
        return 1;
    }
}
