// Seeded 2-D gradient noise (OpenSimplex2, fast variant). Uses none of the game's types.
//
// Every constant, integer width and floating-point operation order is fixed so that the same
// arguments give the same bits on every run, compiler and optimisation level. All of the
// arithmetic lives in noise.cpp, built with -ffp-contract=off: nothing a caller compiles with
// its own flags can change a result.
#pragma once

#include <cstdint>
#include <span>

namespace larch {

// Smooth noise in [-1, 1]. x and y must have magnitudes below 2^62 (the skewed lattice
// coordinate must fit in int64); grid coordinates times a frequency of at most 1 always do.
float noise_2d(int64_t seed, double x, double y);

// noise_2d at many points under several seeds: out[k][n] gets the bits of
// noise_2d(seeds[k], x[n], y[n]). The lattice work at a point does not depend on the seed and
// is done once for all seeds; the points are evaluated in blocks that the compiler vectorises.
// Every out[k] has room for x.size() values; x and y have the same size.
void noise_2d_batch(std::span<const int64_t> seeds, std::span<const double> x,
                    std::span<const double> y, std::span<float* const> out);

}  // namespace larch
