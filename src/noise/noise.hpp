// Seeded 2-D gradient noise (OpenSimplex2, fast variant). Uses none of the game's types.
#pragma once

#include <cstdint>

namespace larch {

// Smooth noise in [-1, 1]; the same arguments give the same bits on every run and compiler.
float noise_2d(int64_t seed, double x, double y);

}  // namespace larch
