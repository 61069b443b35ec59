// The band plan: a map's image data cut into bands that are drawn and compressed as one piece
// each, within a bound on their size.
#pragma once

#include <cstdint>
#include <vector>

#include "map/options.hpp"

namespace larch::map {

// A band of the map's rows, drawn and compressed as one piece: whole rows, or a part of one
// row when a single row is too large for a band. A band never spans two chunk rows unless it
// holds both whole.
struct Band {
    uint32_t top;     // first pixel row
    uint32_t bottom;  // past the last pixel row
    uint32_t left;    // first pixel column: 0 for whole rows
    uint32_t right;   // past the last pixel column: the width for whole rows
};

// Bytes a band takes in the PNG's image data: a filter byte for each row it starts, 3 per pixel.
uint64_t band_size(const Band& band);

// The most bytes in one band: with a band and its compressed copy per band in flight, and the
// looks kept of chunks that several bands meet (MAX_LOOKS_BYTES), this bounds the memory a map
// takes whatever its size.
inline constexpr uint64_t MAX_BAND_BYTES = 8 << 20;

// The map cut into bands, in the order of the image data, each of at most max_band_bytes (or
// one chunk column of one row, when the bound is smaller). Whole chunk rows are grouped up to
// a quarter of the bound; a chunk row larger than the bound is cut into bands of rows, and a row
// larger than that into parts of whole chunk columns.
std::vector<Band> map_bands(const MapSize& size, int scale, uint64_t max_band_bytes);

// Whether some of a band's chunks meet other bands too: the band does not hold its chunk rows
// whole.
bool cuts_chunk_rows(const Band& band, const MapSize& size, int scale);

}  // namespace larch::map
