/*
 * Packs chunks' looks into small blocks that can be read back one tile row at a time. LookTable
 * gives each distinct look a 16-bit number, and RowLooks::keep turns a chunk of 16-bit values into
 * a palette followed by bit-packed palette indices. packed_palette and unpack_row read that same
 * layout, so a change to it must be made in all three. Memory is charged to a shared LooksBudget
 * before it is allocated, and a RowLooks gives back its whole charge when it is destroyed.
 */
#include "map/row_looks.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace larch::map {

namespace {

constexpr uint64_t ALLOCATION_OVERHEAD = 16;  // bytes malloc keeps beside each block
constexpr uint64_t INDEX_BYTES = sizeof(std::unique_ptr<uint8_t[]>) + 1;  // per chunk of a row
constexpr size_t TILES = CHUNK_SIZE * CHUNK_SIZE;

// Bits per tile for a palette of `count` values.
unsigned bits_for(size_t count) {
    // The count must be at least 1. One value needs 0 bits, 2 need 1, 3 or 4 need 2, and 5 need 3.
    return static_cast<unsigned>(std::bit_width(count - 1));
}

}  // namespace

bool same_look(const Tile& a, const Tile& b) {
    // Tiles of different types share a look when position and colour match, unless just one of
    // them is NOTHING.
    return a.atlas_pos == b.atlas_pos && a.color == b.color &&
           (a.type == NOTHING) == (b.type == NOTHING);
}

LookTable::LookTable(const Atlas& atlas)
    : atlas_(atlas), swatches_(std::make_unique_for_overwrite<Swatch[]>(MAX_LOOKS)) {}

// Looks already published are searched without the lock. A miss takes the lock and searches only
// what other threads added since, so a look is never entered twice. Returns nullopt once MAX_LOOKS
// are held.
std::optional<uint16_t> LookTable::index_of(const Tile& tile) {
    const auto find = [&](size_t from, size_t to) -> std::optional<uint16_t> {
        for (size_t i = from; i < to; ++i) {
            if (same_look(swatches_[i].look, tile)) {
                return static_cast<uint16_t>(i);
            }
        }
        return std::nullopt;
    };
    const size_t published = count_.load(std::memory_order_acquire);
    if (const std::optional<uint16_t> found = find(0, published)) {
        return found;
    }
    const std::lock_guard lock(adding_);
    const size_t count = count_.load(std::memory_order_relaxed);
    if (const std::optional<uint16_t> found = find(published, count)) {
        return found;
    }
    if (count == MAX_LOOKS) {
        return std::nullopt;
    }
    Swatch& swatch = swatches_[count];
    swatch.look = tile;
    tinted_cell(atlas_, tile, swatch.cell.data());
    mean_colour(swatch.cell.data(), swatch.mean.data());
    // The release store comes after the swatch is filled, so a thread that reads the new count
    // also sees the finished entry.
    count_.store(count + 1, std::memory_order_release);
    return static_cast<uint16_t>(count);
}

bool LooksBudget::reserve(uint64_t bytes) {
    uint64_t used = used_.load();
    do {
        // Subtracting from the limit avoids overflow in used + bytes: with a limit of 100 and 90
        // used, 20 is refused because only 10 remain.
        if (bytes > limit_ - std::min(used, limit_)) {
            return false;
        }
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

void LooksBudget::release(uint64_t bytes) {
    used_.fetch_sub(bytes);
}

std::shared_ptr<RowLooks> RowLooks::make(uint64_t row, uint64_t columns, LooksBudget& budget) {
    if (!budget.reserve(columns * INDEX_BYTES)) {
        return nullptr;
    }
    try {
        return std::make_shared<RowLooks>(row, columns, budget);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the index's charge is returned
        // here.
        budget.release(columns * INDEX_BYTES);
        throw;
    }
}

// The index was reserved by make.
RowLooks::RowLooks(uint64_t row, uint64_t columns, LooksBudget& budget)
    : row_(row), budget_(budget), chunks_(columns), state_(columns, PENDING) {
    reserved_ = columns * INDEX_BYTES;
}

RowLooks::~RowLooks() {
    budget_.release(reserved_.load());
}

void RowLooks::keep(uint64_t column, const ChunkLooks& looks) {
    PackedPalette palette{0, {}};
    std::array<uint8_t, TILES> indices;
    size_t last = 0;  // neighbouring tiles mostly look alike
    for (size_t j = 0; j < CHUNK_SIZE; ++j) {
        for (size_t i = 0; i < CHUNK_SIZE; ++i) {
            const uint16_t value = looks[j][i];
            // The first test forces a search for the first tile, when the palette is still empty.
            if (last >= palette.count || palette.values[last] != value) {
                last = static_cast<size_t>(
                    std::find(palette.values.begin(),
                              palette.values.begin() + static_cast<ptrdiff_t>(palette.count),
                              value) -
                    palette.values.begin());
                if (last == palette.count) {
                    if (palette.count == palette.values.size()) {
                        give_up(column);
                        return;
                    }
                    palette.values[palette.count++] = value;
                }
            }
            indices[j * CHUNK_SIZE + i] = static_cast<uint8_t>(last);
        }
    }
    const unsigned bits = bits_for(palette.count);
    // With 3 values the header takes 7 bytes and the indices 2 bits each: 7 + 256 + 1 = 264 bytes.
    const size_t header = 1 + 2 * palette.count;
    // One byte more than the rows: unpack_row reads two bytes at a time.
    const size_t size = header + TILES * bits / 8 + 1;
    if (!budget_.reserve(size + ALLOCATION_OVERHEAD)) {
        give_up(column);
        return;
    }
    // Recorded before the allocation, so the destructor returns the charge even if that throws.
    reserved_ += size + ALLOCATION_OVERHEAD;
    auto packed = std::make_unique<uint8_t[]>(size);  // zeroed: bits are or-ed in
    packed[0] = static_cast<uint8_t>(palette.count - 1);
    for (size_t v = 0; v < palette.count; ++v) {
        packed[1 + 2 * v] = static_cast<uint8_t>(palette.values[v] & 0xff);
        packed[2 + 2 * v] = static_cast<uint8_t>(palette.values[v] >> 8);
    }
    uint8_t* const rows = packed.get() + header;
    // A single value stores no indices; its block has no room for the second byte written below.
    for (size_t t = 0; t < TILES && bits > 0; ++t) {
        const size_t bit = t * bits;
        // With 3 bits, index 5 of tile 5 starts at bit 15: shifted by 7 it is 0x280, so 0x80 goes
        // to byte 1 and 0x02 to byte 2.
        const unsigned shifted = unsigned{indices[t]} << (bit % 8);
        rows[bit / 8] = static_cast<uint8_t>(rows[bit / 8] | (shifted & 0xff));
        rows[bit / 8 + 1] = static_cast<uint8_t>(rows[bit / 8 + 1] | (shifted >> 8));
    }
    chunks_[column] = std::move(packed);
    state_[column] = KEPT;
}

PackedPalette packed_palette(const uint8_t* packed) {
    PackedPalette palette{size_t{packed[0]} + 1, {}};
    for (size_t v = 0; v < palette.count; ++v) {
        palette.values[v] =
            static_cast<uint16_t>(packed[1 + 2 * v] | unsigned{packed[2 + 2 * v]} << 8);
    }
    return palette;
}

void unpack_row(const uint8_t* packed, uint64_t j, std::array<uint8_t, CHUNK_SIZE>& indices) {
    const size_t count = size_t{packed[0]} + 1;
    const unsigned bits = bits_for(count);
    if (bits == 0) {
        indices.fill(0);
        return;
    }
    // A row is 32 * bits bits: a whole number of bytes.
    const uint8_t* const row = packed + 1 + 2 * count + j * CHUNK_SIZE * bits / 8;
    const unsigned mask = (1u << bits) - 1;
    for (size_t i = 0; i < CHUNK_SIZE; ++i) {
        const size_t bit = i * bits;
        const unsigned pair = row[bit / 8] | unsigned{row[bit / 8 + 1]} << 8;
        indices[i] = static_cast<uint8_t>(pair >> (bit % 8) & mask);
    }
}

uint64_t looks_bytes_for(const MapSize& size, int scale, const std::vector<Band>& bands) {
    const bool cut = std::any_of(bands.begin(), bands.end(), [&](const Band& band) {
        return cuts_chunk_rows(band, size, scale);
    });
    if (!cut) {
        return 0;
    }
    // Room for two rows of chunks at their largest, capped at MAX_LOOKS_BYTES.
    return std::min(MAX_LOOKS_BYTES, 2 * size.chunks_x * RowLooks::MAX_CHUNK_BYTES);
}

}  // namespace larch::map
