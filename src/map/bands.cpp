/*
 * Plans how a map's image data is split, choosing by size among three layouts: groups of whole
 * chunk rows, slices of one chunk row, or slices of one pixel row. Each layout emits its bands top
 * to bottom and left to right, the order of the PNG's data stream. Sizes are computed in 64 bits
 * and narrowed when a band is stored.
 */
#include "map/bands.hpp"

#include <algorithm>

#include "world/math.hpp"

namespace larch::map {

uint64_t band_size(const Band& band) {
    const uint64_t rows = band.bottom - band.top;
    // The filter byte counts for the part at column 0, so the parts of a split row add up to one
    // whole row.
    return rows * ((band.right - band.left) * uint64_t{3} + (band.left == 0 ? 1 : 0));
}

std::vector<Band> map_bands(const MapSize& size, int scale, uint64_t max_band_bytes) {
    const uint64_t row_bytes = uint64_t{size.width} * 3 + 1;
    const uint64_t chunk_px = CHUNK_SIZE * static_cast<uint64_t>(scale);
    const uint64_t chunk_row_bytes = row_bytes * chunk_px;
    const auto ceil_div = [](uint64_t a, uint64_t b) { return (a + b - 1) / b; };
    std::vector<Band> bands;
    const auto add = [&](uint64_t top, uint64_t bottom, uint64_t left, uint64_t right) {
        bands.push_back({static_cast<uint32_t>(top), static_cast<uint32_t>(bottom),
                         static_cast<uint32_t>(left), static_cast<uint32_t>(right)});
    };
    if (chunk_row_bytes <= max_band_bytes) {
        // With chunk rows of 1 MiB and a bound of 8 MiB, 8 / 4 / 1 = 2 go in a band; the max keeps
        // one when a chunk row exceeds a quarter of the bound.
        const uint64_t rows =
            std::max<uint64_t>(1, max_band_bytes / 4 / chunk_row_bytes) * chunk_px;
        for (uint64_t top = 0; top < size.height; top += rows) {
            add(top, std::min<uint64_t>(top + rows, size.height), 0, size.width);
        }
    } else if (row_bytes <= max_band_bytes) {
        // Equal parts of each chunk row, each as large as the bound allows.
        const uint64_t parts = ceil_div(chunk_px, max_band_bytes / row_bytes);
        // With chunk_px 512 and 200 rows to the bound, this gives 3 parts of 171, 171 and 170
        // rows, rather than 200, 200 and 112.
        const uint64_t rows = ceil_div(chunk_px, parts);
        for (uint64_t chunk_top = 0; chunk_top < size.height; chunk_top += chunk_px) {
            for (uint64_t top = chunk_top; top < chunk_top + chunk_px; top += rows) {
                add(top, std::min(top + rows, chunk_top + chunk_px), 0, size.width);
            }
        }
    } else {
        // Equal parts of each row, of whole chunk columns; the first holds the filter byte.
        const uint64_t column_bytes = chunk_px * 3;
        // One byte is set aside for the filter byte. Without the max, a column larger than the
        // bound would make ceil_div divide by zero.
        const uint64_t fits = std::max<uint64_t>(1, (max_band_bytes - 1) / column_bytes);
        const uint64_t parts = ceil_div(size.chunks_x, fits);
        const uint64_t columns = ceil_div(size.chunks_x, parts);
        for (uint64_t row = 0; row < size.height; ++row) {
            for (uint64_t column = 0; column < size.chunks_x; column += columns) {
                add(row, row + 1, column * chunk_px,
                    std::min(column + columns, size.chunks_x) * chunk_px);
            }
        }
    }
    return bands;
}

bool cuts_chunk_rows(const Band& band, const MapSize& size, int scale) {
    const uint64_t chunk_px = CHUNK_SIZE * static_cast<uint64_t>(scale);
    // A band that ends at the map's last row holds all there is of its chunk row, aligned or not.
    return band.left != 0 || band.right != size.width || band.top % chunk_px != 0 ||
           (band.bottom % chunk_px != 0 && band.bottom != size.height);
}

}  // namespace larch::map
