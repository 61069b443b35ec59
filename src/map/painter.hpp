// Drawing a map's bands: each chunk's tiles as tinted atlas cells, their mean colours, or the
// colours of the biomes they were generated under.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/values.hpp"
#include "map/atlas.hpp"
#include "map/bands.hpp"
#include "map/chunk_source.hpp"
#include "map/options.hpp"

namespace larch::map {

// What a map shows: where its chunks come from, which chunks, and how.
struct MapPicture {
    ChunkSource source;
    Region region;
    MapSize size;
    int scale = 1;                 // pixels per tile, 1..16
    bool biomes = false;           // colour by generation biome instead of drawing tiles
    const Atlas* atlas = nullptr;  // needed unless biomes
};

// Draws bands of one map; safe to call from several threads at once.
class MapPainter {
public:
    explicit MapPainter(const MapPicture& picture);
    ~MapPainter();
    MapPainter(const MapPainter&) = delete;
    MapPainter& operator=(const MapPainter&) = delete;

    // Writes the band's image data (band_size bytes, filter bytes included) to out; its chunks
    // are generated and drawn in parallel in the caller's oneTBB arena.
    void draw(const Band& band, uint8_t* out) const;

private:
    struct Swatches;

    const MapPicture& picture_;
    std::array<Color, 4> biome_colours_;  // ids 0..3; others through biome_map_colour
    std::unique_ptr<Swatches> swatches_;
};

}  // namespace larch::map
