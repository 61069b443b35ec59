// larch-check: is every chunk file of a world whole?
#include <exception>
#include <iostream>
#include <new>

#include "check/check.hpp"

int main(int argc, char** argv) {
    try {
        return larch::check::run_check(argc, argv, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        std::cerr << "larch-check: not enough memory\n";
        return 1;
    } catch (const std::exception& e) {
        // Such as threads that could not be started after all.
        std::cerr << "larch-check: " << e.what() << "\n";
        return 1;
    }
}
