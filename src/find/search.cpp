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
        const bool same = std::equal(name.begin(), name.end(), biome.name.begin(), biome.name.end(),
                                     [](char a, char b) {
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

SeedTester::SeedTester(Conditions conditions) : conditions_(std::move(conditions)) {
    int64_t radius = 0;
    for (const NearCondition& near : conditions_.near) {
        radius = std::max(radius, near.radius);
    }
    // Every chunk a condition on chunk biomes can ask about: those within the largest radius of
    // any chunk the start can lie in.
    first_ = {START_CHUNKS_FIRST.x - radius, START_CHUNKS_FIRST.y - radius};
    span_ = START_CHUNKS_LAST.x - START_CHUNKS_FIRST.x + 1 + 2 * radius;
    static_assert(START_CHUNKS_LAST.x - START_CHUNKS_FIRST.x ==
                  START_CHUNKS_LAST.y - START_CHUNKS_FIRST.y);
    const auto size = static_cast<size_t>(span_ * span_);
    stamp_.assign(size, 0);
    biome_.assign(size, 0);
}

int32_t SeedTester::chunk_biome(Vec2i chunk) {
    const auto index = static_cast<size_t>((chunk.x - first_.x) * span_ + (chunk.y - first_.y));
    if (stamp_[index] != generation_) {
        stamp_[index] = generation_;
        biome_[index] = get_chunk_biome(chunk, seed_).id;
    }
    return biome_[index];
}

bool SeedTester::any_biome(int32_t biome_id, Vec2i first, Vec2i last) {
    for (int64_t x = first.x; x <= last.x; ++x) {
        for (int64_t y = first.y; y <= last.y; ++y) {
            if (chunk_biome({x, y}) == biome_id) {
                return true;
            }
        }
    }
    return false;
}

SeedTester::Answer SeedTester::near_from_candidates(const NearCondition& near) {
    const int64_t r = near.radius;
    // Within r of every chunk the start can lie in: a chunk there answers yes whichever it is.
    const Vec2i every_first{START_CHUNKS_LAST.x - r, START_CHUNKS_LAST.y - r};
    const Vec2i every_last{START_CHUNKS_FIRST.x + r, START_CHUNKS_FIRST.y + r};
    if (every_first.x <= every_last.x && any_biome(near.biome_id, every_first, every_last)) {
        return Answer::YES;
    }
    // Within r of some chunk the start can lie in: none there answers no whichever it is.
    if (!any_biome(near.biome_id, {START_CHUNKS_FIRST.x - r, START_CHUNKS_FIRST.y - r},
                   {START_CHUNKS_LAST.x + r, START_CHUNKS_LAST.y + r})) {
        return Answer::NO;
    }
    return Answer::UNKNOWN;
}

bool SeedTester::near_exact(const NearCondition& near, Vec2i start_chunk) {
    const int64_t r = near.radius;
    return any_biome(near.biome_id, {start_chunk.x - r, start_chunk.y - r},
                     {start_chunk.x + r, start_chunk.y + r});
}

bool SeedTester::trees_exact(const TreesCondition& trees, Vec2i start_chunk) const {
    int64_t count = 0;
    if (count >= trees.count) {
        return true;
    }
    const int64_t r = trees.radius;
    for (int64_t x = start_chunk.x - r; x <= start_chunk.x + r; ++x) {
        for (int64_t y = start_chunk.y - r; y <= start_chunk.y + r; ++y) {
            const Chunk chunk = generate_chunk({x, y}, seed_);
            for (const auto& column : chunk.tiles) {
                for (const Tile& tile : column) {
                    count += tile.interaction == TREE;
                }
            }
            if (count >= trees.count) {
                return true;
            }
        }
    }
    return false;
}

bool SeedTester::matches(int64_t seed) {
    seed_ = seed;
    if (++generation_ == 0) {  // every entry's stamp could now match: forget them all
        std::fill(stamp_.begin(), stamp_.end(), 0);
        generation_ = 1;
    }

    // The start chunk, when the chunk biomes alone prove it (then the start is open too).
    std::optional<Vec2i> start_chunk;
    if (start_is_default_by_biomes(seed)) {
        start_chunk = chunk_of_grid(DEFAULT_START);
    }

    // Cheap conditions first, on the chunk biomes of every chunk the start can lie in.
    bool need_start = conditions_.trees.has_value() || (conditions_.open && !start_chunk);
    if (conditions_.start_biome) {
        const int32_t wanted = *conditions_.start_biome;
        if (start_chunk) {
            if (chunk_biome(*start_chunk) != wanted) {
                return false;
            }
        } else {
            int matching = 0;
            int candidates = 0;
            for (int64_t x = START_CHUNKS_FIRST.x; x <= START_CHUNKS_LAST.x; ++x) {
                for (int64_t y = START_CHUNKS_FIRST.y; y <= START_CHUNKS_LAST.y; ++y) {
                    matching += chunk_biome({x, y}) == wanted;
                    ++candidates;
                }
            }
            if (matching == 0) {
                return false;
            }
            need_start = need_start || matching < candidates;
        }
    }
    for (const NearCondition& near : conditions_.near) {
        if (start_chunk) {
            if (!near_exact(near, *start_chunk)) {
                return false;
            }
            continue;
        }
        const Answer answer = near_from_candidates(near);
        if (answer == Answer::NO) {
            return false;
        }
        need_start = need_start || answer == Answer::UNKNOWN;
    }

    // The start itself, from the tiles around (10, 10), when the biomes left it open.
    if (need_start && !start_chunk) {
        const StartPlace start = find_start(seed);
        if (conditions_.open && !start.open) {
            return false;
        }
        start_chunk = chunk_of_grid(start.grid);
        if (conditions_.start_biome && chunk_biome(*start_chunk) != *conditions_.start_biome) {
            return false;
        }
        for (const NearCondition& near : conditions_.near) {
            if (!near_exact(near, *start_chunk)) {
                return false;
            }
        }
    }

    // Whole chunks last.
    return !conditions_.trees || trees_exact(*conditions_.trees, *start_chunk);
}

bool find_seeds(SeedTester& tester, int64_t first, uint64_t count, std::vector<int64_t>& found,
                const std::atomic<bool>& stop) {
    constexpr uint64_t STOP_CHECK_INTERVAL = 64;  // seeds
    for (uint64_t i = 0; i < count; ++i) {
        if (i % STOP_CHECK_INTERVAL == 0 && stop.load(std::memory_order_relaxed)) {
            return false;
        }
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
