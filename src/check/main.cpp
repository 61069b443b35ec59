// larch-check: is every chunk file of a world whole?
#include <exception>
#include <iostream>
#include <new>

#include "check/check.hpp"
#include "cli/console.hpp"

int main(int argc, char** argv) {
    larch::tools::use_utf8_console();
    larch::tools::Utf8Arguments arguments(argc, argv);
    try {
        return larch::check::run_check(arguments.argc(), arguments.argv(), std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        std::cerr << "larch-check: not enough memory\n";
        return 1;
    } catch (const std::exception& e) {
        // Such as threads that could not be started after all.
        std::cerr << "larch-check: " << e.what() << "\n";
        return 1;
    }
}
