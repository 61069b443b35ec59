// Process entry. Command-line arguments are accepted and never read.
#include "game/app.hpp"

int main(int, char**) {
    // Without a window the game could not run: a failure, not a normal end.
    return larch::main() ? 0 : 1;
}
