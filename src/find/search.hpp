// The finder's search over seeds and chunks: plain functions over a range, with no threads of
// their own, that the command line's oneTBB driver (or any other caller) splits up. Every
// answer is the one full generation would give: the world library decides every biome, tile
// and start, and the shortcuts below only skip work whose outcome the chunk biomes prove.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "world/math.hpp"
#include "world/terrain.hpp"

namespace larch::find {

// Largest R of --near, --not-near and --chunks (chunks).
inline constexpr int64_t MAX_NEAR_RADIUS = 256;
// Largest R of --tiles and --trees (chunks): up to (2R + 1)^2 chunks' tiles are counted a seed.
inline constexpr int64_t MAX_TREES_RADIUS = 16;

// --near BIOME:R (a chunk of the biome within R) and --not-near BIOME:R (none within R).
struct NearCondition {
    int32_t biome_id;
    int64_t radius;  // chunks, Chebyshev from START_CHUNK, 0..MAX_NEAR_RADIUS
};

// --biome-at CX,CY:BIOME: that chunk is of the biome.
struct BiomeAtCondition {
    Vec2i chunk;
    int32_t biome_id;
};

// --chunks BIOME:K:R: at least K chunks of the biome within R.
struct ChunkCountCondition {
    int32_t biome_id;
    int64_t count;
    int64_t radius;  // 0..MAX_NEAR_RADIUS
};

// The kinds of tile a count can ask for, by the names the command line gives them.
enum class TileKind {
    TREE,  // a tree, single or double: what --trees counts
    DOUBLE_TREE,
    WATER,  // deep or shallow
    SHALLOW_WATER,
    GRASS,
    CACTUS,
    DEAD_BUSH,
};
struct TileKindName {
    TileKind kind;
    std::string_view name;
};
inline constexpr TileKindName tile_kind_names[] = {
    {TileKind::TREE, "tree"},           {TileKind::DOUBLE_TREE, "double-tree"},
    {TileKind::WATER, "water"},         {TileKind::SHALLOW_WATER, "shallow-water"},
    {TileKind::GRASS, "grass"},         {TileKind::CACTUS, "cactus"},
    {TileKind::DEAD_BUSH, "dead-bush"},
};
// Whether the tile is of the kind, from its fields alone.
bool is_tile_kind(TileKind kind, const Tile& tile);
// The kind named so, ignoring ASCII case; nothing for another name.
std::optional<TileKind> tile_kind_named(std::string_view name);
// "tree, double-tree, ..., or dead-bush".
std::string tile_kind_names_text();

// --tiles KIND:N:R (and --trees N:R, the same as --tiles tree:N:R): at least N tiles of the
// kind in the chunks within R.
struct TilesCondition {
    TileKind kind;
    int64_t count;   // 0..
    int64_t radius;  // chunks, Chebyshev, 0..MAX_TREES_RADIUS
};

// What a seed's world must meet, every condition at once; nothing set: every seed.
struct Conditions {
    std::optional<int32_t> start_biome{};  // --start: Biome::id of the start chunk
    std::vector<NearCondition> near_biomes{};
    std::vector<NearCondition> not_near{};
    std::vector<BiomeAtCondition> biome_at{};
    std::vector<ChunkCountCondition> chunks{};
    std::optional<Vec2i> start_at{};  // --start-at X,Y: the start's grid tile
    bool start_moved = false;         // --start-moved: the start is not DEFAULT_START
    std::vector<TilesCondition> tiles{};
};

// The registered biome named so, ignoring ASCII case ("lake", "LAKE"); nothing for another name.
const Biome* biome_named(std::string_view name);
// "Grasslands, Forest, Desert or Lake".
std::string biome_names();

// Where one condition of a seed that meets it was met. The chunk: for --start, START_CHUNK;
// for --biome-at, its chunk; for --near, the nearest chunk of the biome (ring order); for
// --chunks and --tiles, the chunk in ring order at which the count reached K or N (nothing
// when that is 0); for --start-at and --start-moved, the start's chunk; for --not-near,
// nothing (no chunk meets it).
struct Witness {
    // As the command line spells it, without "--", biomes in lower case: "near desert:2",
    // "biome-at 3,-2:forest"; --trees N:R is "tiles tree:N:R".
    std::string condition;
    std::optional<Vec2i> chunk;  // the chunk that decided it; nothing when no chunk did
};

// Decides seeds, a block at a time: the chunk biomes of a block's seeds are tested together,
// sample by sample (chunk_biome_is), cheapest conditions first, each seed dropped as soon as
// one condition fails; the conditions on tiles (the start, counts) then run seed by seed on
// the seeds left. Holds its scratch space from one call to the next; one per thread.
class SeedTester {
public:
    explicit SeedTester(Conditions conditions);

    bool matches(int64_t seed);
    // Appends to `found`, in order, the seeds of first, first + 1, ... (count of them, wrapping)
    // that match.
    void test(int64_t first, size_t count, std::vector<int64_t>& found);

    // One witness per condition, in the order of condition_texts(), for a seed that matches():
    // recomputed here, so that matches() keeps no account of where it decided.
    std::vector<Witness> witnesses(int64_t seed) const;

    // The conditions as the command line spells them, without "--", in the order witnesses()
    // gives them.
    std::vector<std::string> condition_texts() const;

    const Conditions& conditions() const { return conditions_; }

private:
    // Keeps in alive_ the seeds whose chunk is (want) or is not (!want) of the biome.
    void keep_biome(Vec2i chunk, int32_t biome_id, bool want);
    void keep_near(const NearCondition& condition);
    void keep_not_near(const NearCondition& condition);
    void keep_chunks(const ChunkCountCondition& chunks);
    void keep_start();
    bool tiles(const TilesCondition& tiles, int64_t seed) const;
    // is_[j]: whether the chunk of the seed block_[indices[j]] is of the biome.
    void biome_is(Vec2i chunk, const Biome& biome, const std::vector<uint16_t>& indices);

    Conditions conditions_;
    bool start_condition_ = false;
    // The block being decided: its seeds, the indices of those still alive (ascending), and
    // scratch lists.
    std::vector<int64_t> block_;
    std::vector<uint16_t> alive_;
    std::vector<uint16_t> open_;
    std::vector<int64_t> gathered_;
    std::vector<uint8_t> is_;
    std::vector<uint8_t> passed_;
    std::vector<int64_t> counts_;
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
