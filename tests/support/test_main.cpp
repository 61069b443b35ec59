// Test entry: builds the process-wide biome values first, as the game's process entry does.
#include <gtest/gtest.h>

#include "game/terrain.hpp"

int main(int argc, char** argv) {
    larch::init_biomes();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
