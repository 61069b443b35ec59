#include "find/search.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>

#include "world/chunk.hpp"
#include "world/start.hpp"
#include "world/tiles.hpp"

namespace larch::find {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

const Biome* biome_named(std::string_view name) {
    for (const Biome& biome : biome_list) {
        if (same_ignoring_case(name, biome.name)) {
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

bool is_tile_kind(TileKind kind, const Tile& tile) {
    switch (kind) {
        case TileKind::TREE:
            return tile.interaction == TREE;
        case TileKind::DOUBLE_TREE:
            return tile == double_tree_tile;
        case TileKind::WATER:
            return tile.type == WATER;
        case TileKind::SHALLOW_WATER:
            return tile == shallow_water_tile;
        case TileKind::GRASS:
            return tile == grass_tile;
        case TileKind::CACTUS:
            return tile == cactus_tile;
        case TileKind::DEAD_BUSH:
            return tile == dead_bush_tile;
    }
    return false;
}

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string biome_text(int32_t id) {
    const Biome* biome = find_biome(id);
    return biome != nullptr ? lower(biome->name) : std::to_string(id);
}

std::string kind_text(TileKind kind) {
    for (const TileKindName& k : tile_kind_names) {
        if (k.kind == kind) {
            return std::string(k.name);
        }
    }
    return "?";
}

std::string pair_text(Vec2i v) {
    return std::to_string(v.x) + "," + std::to_string(v.y);
}

// is_tile_kind as a plain function per kind, for count_chunk_tiles.
template <TileKind KIND>
bool tile_is(const Tile& tile) {
    return is_tile_kind(KIND, tile);
}
using TilePredicate = bool (*)(const Tile&);
TilePredicate predicate_of(TileKind kind) {
    switch (kind) {
        case TileKind::TREE:
            return tile_is<TileKind::TREE>;
        case TileKind::DOUBLE_TREE:
            return tile_is<TileKind::DOUBLE_TREE>;
        case TileKind::WATER:
            return tile_is<TileKind::WATER>;
        case TileKind::SHALLOW_WATER:
            return tile_is<TileKind::SHALLOW_WATER>;
        case TileKind::GRASS:
            return tile_is<TileKind::GRASS>;
        case TileKind::CACTUS:
            return tile_is<TileKind::CACTUS>;
        case TileKind::DEAD_BUSH:
            return tile_is<TileKind::DEAD_BUSH>;
    }
    return tile_is<TileKind::TREE>;
}

// The chunks within `radius` of START_CHUNK in ring order (nearest first, then by row).
std::vector<Vec2i> ring_order(int64_t radius) {
    std::vector<Vec2i> chunks;
    for (int64_t distance = 0; distance <= radius; ++distance) {
        for_each_in_ring(START_CHUNK, distance, [&](Vec2i chunk) { chunks.push_back(chunk); });
    }
    return chunks;
}

// The chunk, in ring order within `radius`, whose tiles of the kind bring the count to
// `count`; nothing when count is 0 or never reached. Whole chunks from generate_chunk.
std::optional<Vec2i> tiles_reached(int64_t seed, TileKind kind, int64_t count, int64_t radius) {
    int64_t n = 0;
    if (count <= 0) {
        return std::nullopt;
    }
    for (const Vec2i position : ring_order(radius)) {
        const Chunk chunk = generate_chunk(position, seed);
        for (const auto& column : chunk.tiles) {
            for (const Tile& tile : column) {
                n += is_tile_kind(kind, tile);
            }
        }
        if (n >= count) {
            return position;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TileKind> tile_kind_named(std::string_view name) {
    for (const TileKindName& k : tile_kind_names) {
        if (same_ignoring_case(name, k.name)) {
            return k.kind;
        }
    }
    return std::nullopt;
}

std::string tile_kind_names_text() {
    std::string names;
    const size_t n = std::size(tile_kind_names);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            names += i + 1 == n ? " or " : ", ";
        }
        names += tile_kind_names[i].name;
    }
    return names;
}

SeedTester::SeedTester(Conditions conditions)
    : conditions_(std::move(conditions)),
      start_condition_(conditions_.start_at.has_value() || conditions_.start_moved) {}

std::vector<std::string> SeedTester::condition_texts() const {
    const Conditions& c = conditions_;
    std::vector<std::string> texts;
    if (c.start_biome) {
        texts.push_back("start " + biome_text(*c.start_biome));
    }
    for (const BiomeAtCondition& b : c.biome_at) {
        texts.push_back("biome-at " + pair_text(b.chunk) + ":" + biome_text(b.biome_id));
    }
    for (const NearCondition& n : c.near_biomes) {
        texts.push_back("near " + biome_text(n.biome_id) + ":" + std::to_string(n.radius));
    }
    for (const NearCondition& n : c.not_near) {
        texts.push_back("not-near " + biome_text(n.biome_id) + ":" + std::to_string(n.radius));
    }
    for (const ChunkCountCondition& k : c.chunks) {
        texts.push_back("chunks " + biome_text(k.biome_id) + ":" + std::to_string(k.count) + ":" +
                        std::to_string(k.radius));
    }
    if (c.start_at) {
        texts.push_back("start-at " + pair_text(*c.start_at));
    }
    if (c.start_moved) {
        texts.emplace_back("start-moved");
    }
    for (const TilesCondition& t : c.tiles) {
        texts.push_back("tiles " + kind_text(t.kind) + ":" + std::to_string(t.count) + ":" +
                        std::to_string(t.radius));
    }
    return texts;
}

std::vector<Witness> SeedTester::witnesses(int64_t seed) const {
    const Conditions& c = conditions_;
    std::vector<std::string> texts = condition_texts();
    std::vector<Witness> found;
    size_t next = 0;
    const auto add = [&](std::optional<Vec2i> chunk) {
        found.push_back({std::move(texts[next++]), chunk});
    };
    if (c.start_biome) {
        add(START_CHUNK);
    }
    for (const BiomeAtCondition& b : c.biome_at) {
        add(b.chunk);
    }
    for (const NearCondition& n : c.near_biomes) {
        std::optional<Vec2i> nearest;
        for (const Vec2i chunk : ring_order(n.radius)) {
            if (get_chunk_biome(chunk, seed).id == n.biome_id) {
                nearest = chunk;
                break;
            }
        }
        add(nearest);
    }
    for (size_t i = 0; i < c.not_near.size(); ++i) {
        add(std::nullopt);  // met by no chunk
    }
    for (const ChunkCountCondition& k : c.chunks) {
        std::optional<Vec2i> reached;
        int64_t n = 0;
        for (const Vec2i chunk : ring_order(k.radius)) {
            if (k.count <= 0) {
                break;
            }
            n += get_chunk_biome(chunk, seed).id == k.biome_id;
            if (n >= k.count) {
                reached = chunk;
                break;
            }
        }
        add(reached);
    }
    if (c.start_at || c.start_moved) {
        const Vec2i start_chunk = chunk_of_grid(find_start(seed).grid);
        if (c.start_at) {
            add(start_chunk);
        }
        if (c.start_moved) {
            add(start_chunk);
        }
    }
    for (const TilesCondition& t : c.tiles) {
        add(tiles_reached(seed, t.kind, t.count, t.radius));
    }
    return found;
}

void SeedTester::biome_is(Vec2i chunk, const Biome& biome, const std::vector<uint16_t>& indices) {
    is_.resize(indices.size());
    if (indices.size() == block_.size()) {  // every seed of the block, in order
        chunk_biome_is(chunk, biome, block_, is_);
        return;
    }
    gathered_.resize(indices.size());
    for (size_t j = 0; j < indices.size(); ++j) {
        gathered_[j] = block_[indices[j]];
    }
    is_.resize(indices.size());
    chunk_biome_is(chunk, biome, gathered_, is_);
}

void SeedTester::keep_biome(Vec2i chunk, int32_t biome_id, bool want) {
    const Biome* biome = find_biome(biome_id);
    if (biome == nullptr) {  // no chunk is of it
        if (want) {
            alive_.clear();
        }
        return;
    }
    biome_is(chunk, *biome, alive_);
    size_t kept = 0;
    for (size_t j = 0; j < alive_.size(); ++j) {
        if ((is_[j] != 0) == want) {
            alive_[kept++] = alive_[j];
        }
    }
    alive_.resize(kept);
}

void SeedTester::keep_near(const NearCondition& n) {
    const Biome* biome = find_biome(n.biome_id);
    std::fill(passed_.begin(), passed_.end(), 0);
    open_ = alive_;
    // Nearest rings first: where the biome is common, the first chunks answer.
    for (int64_t distance = 0; distance <= n.radius && !open_.empty() && biome != nullptr;
         ++distance) {
        for_each_in_ring(START_CHUNK, distance, [&](Vec2i chunk) {
            if (open_.empty()) {
                return;
            }
            biome_is(chunk, *biome, open_);
            size_t kept = 0;
            for (size_t j = 0; j < open_.size(); ++j) {
                if (is_[j] != 0) {
                    passed_[open_[j]] = 1;
                } else {
                    open_[kept++] = open_[j];
                }
            }
            open_.resize(kept);
        });
    }
    std::erase_if(alive_, [&](uint16_t i) { return passed_[i] == 0; });
}

void SeedTester::keep_not_near(const NearCondition& n) {
    for (const Vec2i chunk : ring_order(n.radius)) {
        if (alive_.empty()) {
            return;
        }
        keep_biome(chunk, n.biome_id, false);
    }
}

void SeedTester::keep_chunks(const ChunkCountCondition& k) {
    if (k.count <= 0) {
        return;
    }
    const Biome* biome = find_biome(k.biome_id);
    const std::vector<Vec2i> chunks = ring_order(k.radius);
    std::fill(passed_.begin(), passed_.end(), 0);
    std::fill(counts_.begin(), counts_.end(), 0);
    open_ = alive_;
    for (size_t c = 0; c < chunks.size() && !open_.empty() && biome != nullptr; ++c) {
        biome_is(chunks[c], *biome, open_);
        const auto left = static_cast<int64_t>(chunks.size() - c - 1);  // chunks after this
        size_t kept = 0;
        for (size_t j = 0; j < open_.size(); ++j) {
            const uint16_t i = open_[j];
            counts_[i] += is_[j];
            if (counts_[i] >= k.count) {
                passed_[i] = 1;
            } else if (counts_[i] + left >= k.count) {
                open_[kept++] = i;
            }
        }
        open_.resize(kept);
    }
    std::erase_if(alive_, [&](uint16_t i) { return passed_[i] == 0; });
}

void SeedTester::keep_start() {
    // A lake start chunk proves the start DEFAULT_START (start_is_default_by_biomes), and that
    // biome test is batched; the others take the start rule's tiles.
    biome_is(START_CHUNK, lake_biome, alive_);
    size_t kept = 0;
    for (size_t j = 0; j < alive_.size(); ++j) {
        const Vec2i start = is_[j] != 0 ? DEFAULT_START : find_start(block_[alive_[j]]).grid;
        const bool ok = (!conditions_.start_at || start == *conditions_.start_at) &&
                        (!conditions_.start_moved || start != DEFAULT_START);
        if (ok) {
            alive_[kept++] = alive_[j];
        }
    }
    alive_.resize(kept);
}

bool SeedTester::tiles(const TilesCondition& t, int64_t seed) const {
    if (t.count <= 0) {
        return true;
    }
    const TilePredicate counted = predicate_of(t.kind);
    constexpr int64_t TILES_PER_CHUNK = CHUNK_SIZE * CHUNK_SIZE;
    const int64_t side = 2 * t.radius + 1;
    int64_t chunks_left = side * side;
    int64_t count = 0;
    // The count does not depend on the order of the chunks. Ring by ring (the start chunk with
    // the first ring), so that a near answer takes no far chunk's biome; within a ring, the
    // chunks whose biome has the larger share of its tiles counted go first, where the count
    // most likely stops soonest.
    struct Ranked {
        Vec2i position;
        Biome biome;
        double share;
    };
    std::vector<Ranked> ring;
    for (int64_t distance = 0; distance <= t.radius; ++distance) {
        ring.clear();
        const auto rank = [&](Vec2i position) {
            const Biome biome = get_chunk_biome(position, seed);
            const std::span<const Tile* const> of_type = tiles_of_type(biome.type);
            const auto yes = std::count_if(of_type.begin(), of_type.end(),
                                           [&](const Tile* tile) { return counted(*tile); });
            ring.push_back(
                {position, biome, static_cast<double>(yes) / static_cast<double>(of_type.size())});
        };
        for_each_in_ring(START_CHUNK, distance, rank);
        if (distance == 0 && t.radius > 0) {
            for_each_in_ring(START_CHUNK, ++distance, rank);
        }
        std::stable_sort(ring.begin(), ring.end(),
                         [](const Ranked& a, const Ranked& b) { return a.share > b.share; });
        for (const Ranked& chunk : ring) {
            if (count + chunks_left * TILES_PER_CHUNK < t.count) {
                return false;  // not enough tiles left to reach it
            }
            count += count_chunk_tiles(chunk.position, seed, chunk.biome, counted, t.count - count);
            --chunks_left;
            if (count >= t.count) {
                return true;
            }
        }
    }
    return false;
}

void SeedTester::test(int64_t first, size_t count, std::vector<int64_t>& found) {
    constexpr size_t BLOCK = 256;  // seeds decided together
    for (size_t offset = 0; offset < count; offset += BLOCK) {
        const size_t n = std::min(BLOCK, count - offset);
        block_.resize(n);
        alive_.resize(n);
        passed_.resize(n);
        counts_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            block_[i] = add_wrapping(first, static_cast<int64_t>(offset + i));
            alive_[i] = static_cast<uint16_t>(i);
        }
        const Conditions& c = conditions_;
        // Chunk biomes first, batched across the block's seeds.
        if (c.start_biome) {
            keep_biome(START_CHUNK, *c.start_biome, true);
        }
        for (const BiomeAtCondition& b : c.biome_at) {
            if (!alive_.empty()) {
                keep_biome(b.chunk, b.biome_id, true);
            }
        }
        for (const NearCondition& condition : c.near_biomes) {
            if (!alive_.empty()) {
                keep_near(condition);
            }
        }
        for (const NearCondition& condition : c.not_near) {
            keep_not_near(condition);
        }
        for (const ChunkCountCondition& k : c.chunks) {
            if (!alive_.empty()) {
                keep_chunks(k);
            }
        }
        // Then the start's tiles, then counts of tiles, seed by seed.
        if (start_condition_ && !alive_.empty()) {
            keep_start();
        }
        for (const uint16_t i : alive_) {
            const int64_t seed = block_[i];
            const bool counts_met =
                std::all_of(c.tiles.begin(), c.tiles.end(),
                            [&](const TilesCondition& t) { return tiles(t, seed); });
            if (counts_met) {
                found.push_back(seed);
            }
        }
    }
}

bool SeedTester::matches(int64_t seed) {
    std::vector<int64_t> found;
    test(seed, 1, found);
    return !found.empty();
}

bool find_seeds(SeedTester& tester, int64_t first, uint64_t count, std::vector<int64_t>& found,
                const std::atomic<bool>& stop) {
    constexpr uint64_t STOP_CHECK_INTERVAL = 1024;  // seeds
    for (uint64_t i = 0; i < count; i += STOP_CHECK_INTERVAL) {
        if (stop.load(std::memory_order_relaxed)) {
            return false;
        }
        const uint64_t n = std::min(STOP_CHECK_INTERVAL, count - i);
        tester.test(add_wrapping(first, static_cast<int64_t>(i)), static_cast<size_t>(n), found);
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
