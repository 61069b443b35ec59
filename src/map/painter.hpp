// Drawing a map's bands: each chunk's tiles as tinted atlas cells, their mean colours, or the
// colours of the biomes they were generated under.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/values.hpp"
#include "map/atlas.hpp"
#include "map/bands.hpp"
#include "map/chunk_source.hpp"
#include "map/options.hpp"
#include "map/row_looks.hpp"
#include "world/math.hpp"

namespace larch::map {

// What a map shows: where its chunks come from, which chunks, and how.
struct MapPicture {
    ChunkSource source;
    Region region;
    MapSize size;
    int scale = 1;                       // pixels per tile, 1..16
    bool biomes = false;                 // colour by generation biome instead of drawing tiles
    const Atlas* atlas = nullptr;        // needed unless biomes
    std::optional<Vec2i> marked_tile{};  // grid position outlined over the map
    std::vector<Vec2i> marked_chunks{};  // chunk positions outlined over the map
};

// Draws the picture's marks over a band's image data as MapPainter::draw wrote it.
void draw_marks(const MapPicture& picture, const Band& band, uint8_t* out);

// Draws bands of one map; draw is safe to call from several threads at once.
class MapPainter {
public:
    // looks_bytes bounds the memory kept for chunks that several bands meet (0: none is kept,
    // and each is generated again for every band it meets).
    explicit MapPainter(const MapPicture& picture, uint64_t looks_bytes = 0);
    ~MapPainter();
    MapPainter(const MapPainter&) = delete;
    MapPainter& operator=(const MapPainter&) = delete;

    // Called for every band in the plan's order, one call at a time, before the band is drawn:
    // generates (or reads), once and in parallel, the chunks of the band that meet other bands
    // and that no band before it met, and keeps their looks while the budget allows. The band
    // is drawn with what it returns, null when the band holds its chunk rows whole.
    std::shared_ptr<const RowLooks> prepare(const Band& band);

    // Writes the band's image data (band_size bytes, filter bytes included) to out; its chunks
    // are taken from `looks` where it keeps them, the others generated, and drawn in parallel in
    // the caller's oneTBB arena.
    void draw(const Band& band, uint8_t* out, const RowLooks* looks = nullptr) const;

private:
    struct Swatches;

    // Generates (or reads) one chunk of the current row and keeps its looks.
    void keep_chunk(RowLooks& looks, uint64_t column);
    Vec2i position(uint64_t column, uint64_t row) const;

    const MapPicture& picture_;
    std::array<Color, 4> biome_colours_;  // ids 0..3; others through biome_map_colour
    std::unique_ptr<Swatches> swatches_;
    LooksBudget budget_;
    std::unique_ptr<LookTable> table_;  // for tiles; a map of biomes keeps their ids
    std::optional<uint64_t> current_row_;
    std::shared_ptr<RowLooks> current_;  // null when the budget could not hold its index
};

}  // namespace larch::map
