// Process entry. Command-line arguments are accepted and never read.
#include "game/app.hpp"
#include "game/terrain.hpp"

int main(int, char**) {
    // The biome values and their registry are built before anything can generate a chunk.
    larch::init_biomes();
    // Without a window the game could not run: a failure, not a normal end.
    return larch::main() ? 0 : 1;
}
