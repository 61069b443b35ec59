// larch-check: is every chunk file of a world whole?
#include <iostream>

#include "check/check.hpp"

int main(int argc, char** argv) {
    return larch::check::run_check(argc, argv, std::cout, std::cerr);
}
