// What a map keeps of the chunks that several bands meet: when a chunk row is cut into bands,
// each of its chunks is generated (or read) once, reduced to a few bits per tile, and drawn from
// those bits by every band that meets it, within a bound on their memory.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "map/atlas.hpp"
#include "map/bands.hpp"
#include "map/options.hpp"
#include "world/math.hpp"
#include "world/tiles.hpp"

namespace larch::map {

// The look of a tile: what its pixels depend on.
bool same_look(const Tile& a, const Tile& b);

// A look with its pixels: the tinted atlas cell at scale 16, its mean below.
struct Swatch {
    Tile look;
    std::array<uint8_t, CELL_BYTES> cell;
    std::array<uint8_t, 3> mean;
};

// Every distinct look a map has met, up to MAX_LOOKS, each under an index it keeps for good:
// threads read the looks they were given while others add new ones.
class LookTable {
public:
    static constexpr size_t MAX_LOOKS = 4096;

    explicit LookTable(const Atlas& atlas);
    // The index of the tile's look, added when new; nothing when the table is full.
    std::optional<uint16_t> index_of(const Tile& tile);
    // A look index_of has returned.
    const Swatch& operator[](uint16_t index) const { return swatches_[index]; }

private:
    const Atlas& atlas_;
    std::unique_ptr<Swatch[]> swatches_;
    std::atomic<size_t> count_{0};  // published looks; those below it never change
    std::mutex adding_;
};

// What a chunk's tiles show, [local y][local x]: each a look index, or a biome id on a map of
// biomes.
using ChunkLooks = std::array<std::array<uint16_t, CHUNK_SIZE>, CHUNK_SIZE>;

// The memory every kept chunk row takes together, shared by the rows in flight.
class LooksBudget {
public:
    explicit LooksBudget(uint64_t limit) : limit_(limit) {}
    bool reserve(uint64_t bytes);
    void release(uint64_t bytes);
    uint64_t used() const { return used_.load(); }
    uint64_t left() const { return limit_ - std::min(used_.load(), limit_); }

private:
    const uint64_t limit_;
    std::atomic<uint64_t> used_{0};
};

// The looks of one chunk row's chunks, each packed as a palette of its distinct values and,
// per tile, the bits of its palette index (none for a chunk of one look, 2 for up to 4 looks).
class RowLooks {
public:
    // Bytes one chunk can take at most and at least, with its allocation and its place in the
    // row.
    static constexpr uint64_t MAX_CHUNK_BYTES = 1 + 2 * 256 + 1024 + 1 + 16 + 9;
    static constexpr uint64_t MIN_CHUNK_BYTES = 1 + 2 + 1 + 16;

    // Nothing when even the row's index (9 bytes a chunk) does not fit the budget.
    static std::shared_ptr<RowLooks> make(uint64_t row, uint64_t columns, LooksBudget& budget);
    RowLooks(uint64_t row, uint64_t columns, LooksBudget& budget);
    ~RowLooks();
    RowLooks(const RowLooks&) = delete;
    RowLooks& operator=(const RowLooks&) = delete;

    uint64_t row() const { return row_; }
    // Neither kept nor given up yet.
    bool pending(uint64_t column) const { return state_[column] == PENDING; }
    // Keeps a chunk's looks, or gives it up (it is then drawn anew for every band) when they have
    // more than 256 distinct values or do not fit the budget. Each column once, from any thread.
    void keep(uint64_t column, const ChunkLooks& looks);
    void give_up(uint64_t column) { state_[column] = GIVEN_UP; }
    // A kept chunk's packed looks, or null.
    const uint8_t* packed(uint64_t column) const {
        return state_[column] == KEPT ? chunks_[column].get() : nullptr;
    }

private:
    enum State : uint8_t { PENDING, KEPT, GIVEN_UP };

    const uint64_t row_;
    LooksBudget& budget_;
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    std::vector<State> state_;
    std::atomic<uint64_t> reserved_{0};
};

// The values a packed chunk holds, its palette, and one of its tile rows as palette indices.
struct PackedPalette {
    size_t count;  // 1..256
    std::array<uint16_t, 256> values;
};
PackedPalette packed_palette(const uint8_t* packed);
void unpack_row(const uint8_t* packed, uint64_t j, std::array<uint8_t, CHUNK_SIZE>& indices);

// Memory for kept looks that a plan needs: none when every band holds whole chunk rows, else
// enough for two chunk rows in flight, at most MAX_LOOKS_BYTES.
inline constexpr uint64_t MAX_LOOKS_BYTES = 96 << 20;
uint64_t looks_bytes_for(const MapSize& size, int scale, const std::vector<Band>& bands);

}  // namespace larch::map
