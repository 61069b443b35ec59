// Benchmark entry: builds the process-wide biome values first, as the game's process entry does.
#include <benchmark/benchmark.h>

#include "game/terrain.hpp"

int main(int argc, char** argv) {
    larch::init_biomes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
