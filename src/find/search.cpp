/*
 * Tests seeds against conditions on the world around START_CHUNK, and lists the chunks of a biome
 * in one ring. SeedTester::matches stops at the first condition that fails; its biome checks go
 * through chunk_biome, which caches the current seed's biomes. The cache and the seed are members,
 * so two threads must not share a tester. find_seeds drives a tester over a range, while
 * find_places_in_ring needs none.
 */
#include "find/search.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>

#include "world/chunk.hpp"
#include "world/start.hpp"
#include "world/tiles.hpp"

namespace larch::find {

const Biome* biome_named(std::string_view name) {
    for (const Biome& biome : biome_list) {
        // With both ends given, std::equal also compares lengths, so a mere prefix of a name does
        // not match.
        const bool same = std::equal(name.begin(), name.end(), biome.name.begin(), biome.name.end(),
                                     [](char a, char b) {
                                         // tolower is undefined for negative values, which a plain
                                         // char may hold.
                                         return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b));
                                     });
        if (same) {
            return &biome;
        }
    }
    return nullptr;
}

std::string biome_names() {
    std::string names;
    for (size_t i = 0; i < biome_list.size(); ++i) {
        if (i > 0) {
            names += i + 1 == biome_list.size() ? " or " : ", ";
        }
        names += biome_list[i].name;
    }
    return names;
}

// Sizes the cache for the widest near condition: radii 2 and 5 give a span of 11 and 121 entries.
// With no near condition it holds START_CHUNK alone.
SeedTester::SeedTester(Conditions conditions) : conditions_(std::move(conditions)) {
    int64_t radius = 0;
    for (const NearCondition& n : conditions_.near_biomes) {
        radius = std::max(radius, n.radius);
    }
    first_ = {START_CHUNK.x - radius, START_CHUNK.y - radius};
    span_ = 2 * radius + 1;
    const auto size = static_cast<size_t>(span_ * span_);
    stamp_.assign(size, 0);
    biome_.assign(size, 0);
}

// The chunk must lie inside the cached square, as the index is not checked. With radius 5,
// START_CHUNK has index 5 * 11 + 5 = 60, the middle of 121.
int32_t SeedTester::chunk_biome(Vec2i chunk) {
    const auto index = static_cast<size_t>((chunk.x - first_.x) * span_ + (chunk.y - first_.y));
    if (stamp_[index] != generation_) {
        stamp_[index] = generation_;
        biome_[index] = get_chunk_biome(chunk, seed_).id;
    }
    return biome_[index];
}

bool SeedTester::is_near(const NearCondition& n) {
    // Nearest rings first: where the biome is common, the first chunks answer.
    for (int64_t distance = 0; distance <= n.radius; ++distance) {
        bool found = false;
        // The ring is walked to its end, but once found is set the short circuit skips the
        // remaining lookups.
        for_each_in_ring(START_CHUNK, distance,
                         [&](Vec2i chunk) { found = found || chunk_biome(chunk) == n.biome_id; });
        if (found) {
            return true;
        }
    }
    return false;
}

// A count of 0 is met without generating a chunk. Once the count is reached, the rest of the ring
// returns at once.
bool SeedTester::trees(const TreesCondition& t) const {
    int64_t count = 0;
    for (int64_t distance = 0; distance <= t.radius && count < t.count; ++distance) {
        for_each_in_ring(START_CHUNK, distance, [&](Vec2i position) {
            if (count >= t.count) {
                return;
            }
            const Chunk chunk = generate_chunk(position, seed_);
            for (const auto& column : chunk.tiles) {
                for (const Tile& tile : column) {
                    count += tile.interaction == TREE;
                }
            }
        });
    }
    return count >= t.count;
}

bool SeedTester::matches(int64_t seed) {
    // The seed and the new generation must both be in place before the first chunk_biome call.
    // Raising the generation makes every cached biome stale without clearing the arrays.
    seed_ = seed;
    if (++generation_ == 0) {  // every entry's stamp could now match: forget them all
        std::fill(stamp_.begin(), stamp_.end(), 0);
        generation_ = 1;
    }
    // Chunk biomes first, five noise samples a chunk.
    if (conditions_.start_biome && chunk_biome(START_CHUNK) != *conditions_.start_biome) {
        return false;
    }
    for (const NearCondition& n : conditions_.near_biomes) {
        if (!is_near(n)) {
            return false;
        }
    }
    // Then the tiles around the start, unless the biomes prove it open.
    if (conditions_.open && !start_is_default_by_biomes(seed) && !find_start(seed).open) {
        return false;
    }
    // Whole chunks last.
    return !conditions_.trees || trees(*conditions_.trees);
}

bool find_seeds(SeedTester& tester, int64_t first, uint64_t count, std::vector<int64_t>& found,
                const std::atomic<bool>& stop) {
    constexpr uint64_t STOP_CHECK_INTERVAL = 64;  // seeds
    for (uint64_t i = 0; i < count; ++i) {
        // Also checked before the first seed; once stop is seen set, no further seed is tested.
        if (i % STOP_CHECK_INTERVAL == 0 && stop.load(std::memory_order_relaxed)) {
            return false;
        }
        // Wrapping lets a range run past the largest int64_t and go on from the smallest.
        const int64_t seed = add_wrapping(first, static_cast<int64_t>(i));
        if (tester.matches(seed)) {
            found.push_back(seed);
        }
    }
    return true;
}

void find_places_in_ring(int64_t seed, int32_t biome_id, Vec2i from, int64_t distance,
                         std::vector<Place>& found) {
    for_each_in_ring(from, distance, [&](Vec2i chunk) {
        if (get_chunk_biome(chunk, seed).id == biome_id) {
            found.push_back({chunk,
                             {grid_coordinate(chunk.x, CHUNK_BIOME_LOCAL),
                              grid_coordinate(chunk.y, CHUNK_BIOME_LOCAL)},
                             distance});
        }
    });
}

}  // namespace larch::find
