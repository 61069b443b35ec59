#include "world/start.hpp"

#include <array>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "world/chunk.hpp"
#include "world/terrain.hpp"
#include "world/tiles.hpp"

namespace larch {

namespace {

// The chunks one start search has generated, each once.
class GeneratedTiles {
public:
    explicit GeneratedTiles(int64_t seed) : seed_(seed) {}

    // Passable as the player's collision decides: every tile type but SOLID can be stepped on.
    bool passable(Vec2i grid) {
        const Vec2i chunk_position = chunk_of_grid(grid);
        std::unique_ptr<Chunk>& chunk = chunks_[chunk_position];
        if (!chunk) {
            chunk = std::make_unique<Chunk>(generate_chunk(chunk_position, seed_));
        }
        const Vec2i local = get_local_chunk_pos(grid);
        return tile_at(*chunk, local.x, local.y).type != SOLID;
    }

private:
    int64_t seed_;
    std::unordered_map<Vec2i, std::unique_ptr<Chunk>> chunks_;
};

// Whether at least OPEN_START_TILES tiles are reachable from `from` (passable). When fewer
// are, every one of them is added to `enclosed`: they all reach the same few tiles.
bool reaches_enough(Vec2i from, GeneratedTiles& tiles, std::unordered_set<Vec2i>& enclosed) {
    std::unordered_set<Vec2i> reached{from};
    std::deque<Vec2i> frontier{from};
    while (!frontier.empty()) {
        const Vec2i at = frontier.front();
        frontier.pop_front();
        const std::array<Vec2i, 4> neighbours{Vec2i{at.x, at.y - 1}, Vec2i{at.x, at.y + 1},
                                              Vec2i{at.x - 1, at.y}, Vec2i{at.x + 1, at.y}};
        for (const Vec2i next : neighbours) {
            if (reached.contains(next) || !tiles.passable(next)) {
                continue;
            }
            reached.insert(next);
            if (static_cast<int64_t>(reached.size()) >= OPEN_START_TILES) {
                return true;
            }
            frontier.push_back(next);
        }
    }
    enclosed.insert(reached.begin(), reached.end());
    return false;
}

}  // namespace

StartPlace find_start(int64_t seed) {
    GeneratedTiles tiles(seed);
    std::unordered_set<Vec2i> enclosed;
    for (int64_t distance = 0; distance <= START_SEARCH_RINGS; ++distance) {
        bool found = false;
        Vec2i start{};
        for_each_in_ring(DEFAULT_START, distance, [&](Vec2i candidate) {
            if (found || chunk_of_grid(candidate) != START_CHUNK || enclosed.contains(candidate) ||
                !tiles.passable(candidate)) {
                return;
            }
            if (reaches_enough(candidate, tiles, enclosed)) {
                found = true;
                start = candidate;
            }
        });
        if (found) {
            return {start, true};
        }
    }
    return {DEFAULT_START, false};
}

bool start_is_default_by_biomes(int64_t seed) {
    // The lake's 24 x 24 tiles that never take a band tile's own biome hold the start.
    static_assert(OPEN_START_TILES <= 24 * 24);
    static_assert(floor_mod(DEFAULT_START.x, CHUNK_SIZE) >= 4 &&
                  floor_mod(DEFAULT_START.x, CHUNK_SIZE) <= 27 &&
                  floor_mod(DEFAULT_START.y, CHUNK_SIZE) >= 4 &&
                  floor_mod(DEFAULT_START.y, CHUNK_SIZE) <= 27);
    return get_chunk_biome(START_CHUNK, seed).type == LAKE;
}

}  // namespace larch
