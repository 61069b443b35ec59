// The finder's search over seeds and chunks: plain functions over a range, with no threads of
// their own, that the command line's oneTBB driver (or any other caller) splits up. Every
// answer is the one full generation would give: the world library decides every biome, tile
// and start, and the shortcuts below only skip work whose outcome the chunk biomes prove.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "world/math.hpp"
#include "world/terrain.hpp"

namespace larch::find {

// Largest R of --near BIOME:R (chunks): the biomes of (2R + 2)^2 chunks are held per seed.
inline constexpr int64_t MAX_NEAR_RADIUS = 256;
// Largest R of --trees N:R (chunks): (2R + 1)^2 chunks are generated whole per seed.
inline constexpr int64_t MAX_TREES_RADIUS = 16;

struct NearCondition {
    int32_t biome_id;
    int64_t radius;  // chunks, Chebyshev, 0..MAX_NEAR_RADIUS
};

struct TreesCondition {
    int64_t count;   // at least this many tree tiles
    int64_t radius;  // chunks, Chebyshev, 0..MAX_TREES_RADIUS
};

// What a seed's world must meet; nothing set: every seed.
struct Conditions {
    std::optional<int32_t> start_biome{};  // Biome::id of the start chunk
    std::vector<NearCondition> near_biomes{};
    std::optional<TreesCondition> trees{};
    bool open = false;  // the start is not enclosed
};

// The registered biome named so, ignoring ASCII case ("lake", "LAKE"); nothing for another name.
const Biome* biome_named(std::string_view name);
// "Grasslands, Forest, Desert or Lake".
std::string biome_names();

// Decides one seed at a time. Every start lies in START_CHUNK, so the conditions on chunk
// biomes need no tile; only --open looks at tiles, and only where the biomes leave it open.
// Holds its scratch space (the chunk biomes of the seed being decided) from one call to the
// next; one per thread.
class SeedTester {
public:
    explicit SeedTester(Conditions conditions);

    bool matches(int64_t seed);

private:
    int32_t chunk_biome(Vec2i chunk);
    bool is_near(const NearCondition& condition);
    bool trees(const TreesCondition& trees) const;

    Conditions conditions_;
    int64_t seed_ = 0;
    int64_t span_ = 0;             // side of the square of chunk biomes held, around START_CHUNK
    Vec2i first_{};                // its top left chunk
    std::vector<uint32_t> stamp_;  // entry holds the seed's biome when it equals generation_
    std::vector<int32_t> biome_;
    uint32_t generation_ = 0;
};

// Appends to `found`, in order, every seed of first, first + 1, ..., `count` of them with
// wrapping 64-bit arithmetic, that meets the tester's conditions. False, with `found` holding
// only part of the answer, when `stop` became true before the end.
bool find_seeds(SeedTester& tester, int64_t first, uint64_t count, std::vector<int64_t>& found,
                const std::atomic<bool>& stop);

struct Place {
    Vec2i chunk;
    Vec2i centre;      // grid position of the chunk's local (16, 16)
    int64_t distance;  // chunks, Chebyshev
};

// Appends to `found` the chunks of the biome at Chebyshev distance `distance` from `from`, in
// ring order: rows from the top (smallest y), each from the left (smallest x).
void find_places_in_ring(int64_t seed, int32_t biome_id, Vec2i from, int64_t distance,
                         std::vector<Place>& found);

}  // namespace larch::find
