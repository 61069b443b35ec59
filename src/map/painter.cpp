#include "map/painter.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include "cli/per_thread.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "world/chunk.hpp"
#include "world/start.hpp"
#include "world/terrain.hpp"
#include "world/tiles.hpp"

namespace larch::map {

namespace {

// Most looks a thread keeps; past it (a foreign file of random tiles) it starts afresh.
constexpr size_t MAX_SWATCHES = 256;

// One band's view of the image data: where its pixel (x, y) goes.
struct BandView {
    const Band& band;
    uint8_t* out;
    uint64_t stride;  // bytes per row of the band
    uint64_t first;   // bytes before the band's first pixel in a row: its filter byte, if any

    uint8_t* pixel(uint64_t x, uint64_t y) const {
        return out + (y - band.top) * stride + first + (x - band.left) * 3;
    }
};

// Paints one row of tiles, whose top-left pixel is (x, y), in the rows of the band it meets:
// each tile is `scale` pixels of one colour, or at scale 16 the rows of its atlas cell. Bands
// hold whole chunk columns, so only rows are cut.
void paint_tile_row(const BandView& view, uint64_t x, uint64_t y, uint64_t scale,
                    const std::array<const uint8_t*, CHUNK_SIZE>& looks) {
    const uint64_t from = std::max<uint64_t>(y, view.band.top);
    const uint64_t to = std::min<uint64_t>(y + scale, view.band.bottom);
    for (uint64_t row = from; row < to; ++row) {
        uint8_t* out = view.pixel(x, row);
        if (scale == CELL) {
            const uint64_t offset = (row - y) * CELL * 3;
            for (const uint8_t* cell : looks) {
                std::memcpy(out, cell + offset, CELL * 3);
                out += CELL * 3;
            }
        } else if (scale == 1) {
            for (const uint8_t* rgb : looks) {
                std::memcpy(out, rgb, 3);
                out += 3;
            }
        } else {
            for (const uint8_t* rgb : looks) {
                for (uint64_t c = 0; c < scale; ++c) {
                    std::memcpy(out, rgb, 3);
                    out += 3;
                }
            }
        }
    }
}

}  // namespace

struct MapPainter::Swatches {
    // Each thread's tinted looks, kept across its chunks: a world has few distinct ones.
    tbb::enumerable_thread_specific<std::vector<Swatch>> per_thread;
};

MapPainter::MapPainter(const MapPicture& picture, uint64_t looks_bytes)
    : picture_(picture), swatches_(std::make_unique<Swatches>()), budget_(looks_bytes) {
    for (int32_t id = 0; id < 4; ++id) {
        biome_colours_[static_cast<size_t>(id)] = biome_map_colour(id);
    }
    if (looks_bytes > 0 && !picture.biomes) {
        table_ = std::make_unique<LookTable>(*picture.atlas);
    }
}

MapPainter::~MapPainter() = default;

Vec2i MapPainter::position(uint64_t column, uint64_t row) const {
    // Wrapping adds: first + column never passes last, but stays clear of signed overflow.
    return {static_cast<int64_t>(static_cast<uint64_t>(picture_.region.first.x) + column),
            static_cast<int64_t>(static_cast<uint64_t>(picture_.region.first.y) + row)};
}

std::shared_ptr<const RowLooks> MapPainter::prepare(const Band& band) {
    if (!cuts_chunk_rows(band, picture_.size, picture_.scale)) {
        return nullptr;
    }
    const uint64_t chunk_px = CHUNK_SIZE * static_cast<uint64_t>(picture_.scale);
    const uint64_t row = band.top / chunk_px;
    if (current_row_ != row) {
        current_.reset();  // the bands in flight that draw from it hold it still
        current_row_ = row;
        current_ = RowLooks::make(row, picture_.size.chunks_x, budget_);
    }
    if (!current_) {
        return nullptr;
    }
    RowLooks& looks = *current_;
    tbb::parallel_for(
        tbb::blocked_range<uint64_t>(band.left / chunk_px, (band.right - 1) / chunk_px + 1),
        [&](const tbb::blocked_range<uint64_t>& range) {
            for (uint64_t column = range.begin(); column != range.end(); ++column) {
                if (!looks.pending(column)) {
                    continue;
                }
                // Once the budget is spent, nothing is generated only to be dropped.
                if (budget_.left() < RowLooks::MIN_CHUNK_BYTES) {
                    looks.give_up(column);
                } else {
                    keep_chunk(looks, column);
                }
            }
        });
    return current_;
}

void MapPainter::keep_chunk(RowLooks& looks, uint64_t column) {
    const Vec2i at = position(column, looks.row());
    ChunkLooks values;
    if (picture_.biomes) {
        const ChunkBiomeIds ids = generate_chunk_biomes(at, picture_.source.seed);
        for (size_t i = 0; i < static_cast<size_t>(CHUNK_SIZE); ++i) {
            for (size_t j = 0; j < static_cast<size_t>(CHUNK_SIZE); ++j) {
                if (ids[i][j] < 0 || ids[i][j] > UINT16_MAX) {
                    looks.give_up(column);
                    return;
                }
                values[j][i] = static_cast<uint16_t>(ids[i][j]);
            }
        }
    } else {
        const Chunk chunk = picture_.source.chunk_at(at);
        std::optional<uint16_t> last;  // neighbouring tiles mostly look alike
        for (size_t i = 0; i < static_cast<size_t>(CHUNK_SIZE); ++i) {
            for (size_t j = 0; j < static_cast<size_t>(CHUNK_SIZE); ++j) {
                const Tile& tile = chunk.tiles[i][j];
                if (!last || !same_look((*table_)[*last].look, tile)) {
                    last = table_->index_of(tile);
                    if (!last) {
                        looks.give_up(column);
                        return;
                    }
                }
                values[j][i] = *last;
            }
        }
    }
    looks.keep(column, values);
}

void MapPainter::draw(const Band& band, uint8_t* out, const RowLooks* kept) const {
    const uint64_t scale = static_cast<uint64_t>(picture_.scale);
    const uint64_t chunk_px = CHUNK_SIZE * scale;
    const bool whole_rows = band.left == 0;
    const BandView view{band, out, (band.right - band.left) * uint64_t{3} + (whole_rows ? 1 : 0),
                        whole_rows ? 1u : 0u};
    if (whole_rows) {
        for (uint64_t row = band.top; row < band.bottom; ++row) {
            out[(row - band.top) * view.stride] = 0;  // filter: none
        }
    }
    const uint64_t first_row = band.top / chunk_px;
    const uint64_t first_column = band.left / chunk_px;
    const uint64_t columns = (band.right - 1) / chunk_px - first_column + 1;
    const uint64_t count = ((band.bottom - 1) / chunk_px - first_row + 1) * columns;

    const auto draw_chunk = [&](uint64_t index) {
        const uint64_t row = first_row + index / columns;
        const uint64_t column = first_column + index % columns;
        const Vec2i at = position(column, row);
        const uint64_t left = column * chunk_px;
        const uint64_t top = row * chunk_px;
        // The tile rows that meet the band; every column does.
        const uint64_t first_j = (std::max<uint64_t>(band.top, top) - top) / scale;
        const uint64_t last_j = (std::min<uint64_t>(band.bottom, top + chunk_px) - 1 - top) / scale;

        // What each tile of a row looks like: a colour, or at scale 16 its cell.
        std::array<const uint8_t*, CHUNK_SIZE> looks;
        const uint8_t* const packed =
            kept != nullptr && kept->row() == row ? kept->packed(column) : nullptr;
        if (packed != nullptr) {
            const PackedPalette palette = packed_palette(packed);
            std::array<const uint8_t*, 256> by_index;
            std::array<std::array<uint8_t, 3>, 256> colours;
            for (size_t v = 0; v < palette.count; ++v) {
                if (picture_.biomes) {
                    const int32_t id = palette.values[v];
                    const Color c =
                        id < 4 ? biome_colours_[static_cast<size_t>(id)] : biome_map_colour(id);
                    colours[v] = {c.r, c.g, c.b};
                    by_index[v] = colours[v].data();
                } else {
                    const Swatch& swatch = (*table_)[palette.values[v]];
                    by_index[v] = scale == CELL ? swatch.cell.data() : swatch.mean.data();
                }
            }
            std::array<uint8_t, CHUNK_SIZE> indices;
            for (uint64_t j = first_j; j <= last_j; ++j) {
                unpack_row(packed, j, indices);
                for (size_t i = 0; i < static_cast<size_t>(CHUNK_SIZE); ++i) {
                    looks[i] = by_index[indices[i]];
                }
                paint_tile_row(view, left, top + j * scale, scale, looks);
            }
            return;
        }
        if (picture_.biomes) {
            const ChunkBiomeIds ids = generate_chunk_biomes(at, picture_.source.seed);
            std::array<std::array<uint8_t, 3>, CHUNK_SIZE> colours;
            for (uint64_t j = first_j; j <= last_j; ++j) {
                for (size_t i = 0; i < static_cast<size_t>(CHUNK_SIZE); ++i) {
                    const int32_t id = ids[i][j];
                    const Color c = id >= 0 && id < 4 ? biome_colours_[static_cast<size_t>(id)]
                                                      : biome_map_colour(id);
                    colours[i] = {c.r, c.g, c.b};
                    looks[i] = colours[i].data();
                }
                paint_tile_row(view, left, top + j * scale, scale, looks);
            }
            return;
        }

        const Chunk chunk = picture_.source.chunk_at(at);
        std::vector<Swatch>& swatches = swatches_->per_thread.local();
        // Indices, not pointers: a new look may move the others.
        std::array<size_t, CHUNK_SIZE> found;
        size_t last = 0;  // neighbouring tiles mostly look alike
        for (uint64_t j = first_j; j <= last_j; ++j) {
            for (size_t i = 0; i < static_cast<size_t>(CHUNK_SIZE); ++i) {
                const Tile& tile = chunk.tiles[i][j];
                if (last >= swatches.size() || !same_look(swatches[last].look, tile)) {
                    last = static_cast<size_t>(
                        std::find_if(swatches.begin(), swatches.end(),
                                     [&](const Swatch& s) { return same_look(s.look, tile); }) -
                        swatches.begin());
                    if (last == swatches.size()) {
                        if (swatches.size() == MAX_SWATCHES) {
                            // Starts afresh; the row's looks so far are found again.
                            swatches.clear();
                            last = 0;
                            i = static_cast<size_t>(-1);
                            continue;
                        }
                        Swatch& s = swatches.emplace_back();
                        s.look = tile;
                        tinted_cell(*picture_.atlas, tile, s.cell.data());
                        mean_colour(s.cell.data(), s.mean.data());
                    }
                }
                found[i] = last;
            }
            for (size_t i = 0; i < static_cast<size_t>(CHUNK_SIZE); ++i) {
                const Swatch& swatch = swatches[found[i]];
                looks[i] = scale == CELL ? swatch.cell.data() : swatch.mean.data();
            }
            paint_tile_row(view, left, top + j * scale, scale, looks);
        }
    };
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count),
                      [&](const tbb::blocked_range<uint64_t>& range) {
                          for (uint64_t index = range.begin(); index != range.end(); ++index) {
                              draw_chunk(index);
                          }
                      });
}

}  // namespace larch::map

namespace larch::map {

namespace {

// Sets the pixel at (x, y) of the map when the band holds it.
void put_pixel(const Band& band, uint8_t* out, int64_t x, int64_t y, const uint8_t rgb[3]) {
    if (x < band.left || x >= band.right || y < band.top || y >= band.bottom) {
        return;
    }
    const uint64_t filter = band.left == 0 ? 1 : 0;
    const uint64_t stride = filter + uint64_t{band.right - band.left} * 3;
    uint8_t* pixel = out + static_cast<uint64_t>(y - band.top) * stride + filter +
                     static_cast<uint64_t>(x - band.left) * 3;
    pixel[0] = rgb[0];
    pixel[1] = rgb[1];
    pixel[2] = rgb[2];
}

// The outline, `thickness` pixels wide inside it, of the rectangle [x0, x1) x [y0, y1).
void outline(const Band& band, uint8_t* out, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
             int64_t thickness, const uint8_t rgb[3]) {
    const int64_t top = std::max<int64_t>(y0, band.top);
    const int64_t bottom = std::min<int64_t>(y1, band.bottom);
    for (int64_t y = top; y < bottom; ++y) {
        const bool edge_row = y < y0 + thickness || y >= y1 - thickness;
        if (edge_row) {
            const int64_t left = std::max<int64_t>(x0, band.left);
            const int64_t right = std::min<int64_t>(x1, band.right);
            for (int64_t x = left; x < right; ++x) {
                put_pixel(band, out, x, y, rgb);
            }
        } else {
            for (int64_t t = 0; t < thickness; ++t) {
                put_pixel(band, out, x0 + t, y, rgb);
                put_pixel(band, out, x1 - 1 - t, y, rgb);
            }
        }
    }
}

constexpr uint8_t CHUNK_MARK[3] = {255, 0, 255};  // magenta, in no biome's or tile's colours
constexpr uint8_t START_MARK[3] = {255, 0, 0};
constexpr uint8_t START_RING[3] = {255, 255, 255};

}  // namespace

void draw_marks(const MapPicture& picture, const Band& band, uint8_t* out) {
    const int64_t scale = picture.scale;
    const int64_t chunk_px = int64_t{CHUNK_SIZE} * scale;
    const Region& region = picture.region;
    // Marks outside the region are left out before any pixel arithmetic, which then stays
    // within the map's 2^32 pixels.
    for (const Vec2i& c : picture.marked_chunks) {
        if (c.x < region.first.x || c.x > region.last.x || c.y < region.first.y ||
            c.y > region.last.y) {
            continue;
        }
        const int64_t x0 = (c.x - region.first.x) * chunk_px;
        const int64_t y0 = (c.y - region.first.y) * chunk_px;
        outline(band, out, x0, y0, x0 + chunk_px, y0 + chunk_px, std::max<int64_t>(1, scale / 2),
                CHUNK_MARK);
    }
    if (const std::optional<Vec2i>& tile = picture.marked_tile) {
        const Vec2i chunk = chunk_of_grid(*tile);
        if (chunk.x < region.first.x || chunk.x > region.last.x || chunk.y < region.first.y ||
            chunk.y > region.last.y) {
            return;
        }
        const int64_t x = (tile->x - region.first.x * CHUNK_SIZE) * scale;
        const int64_t y = (tile->y - region.first.y * CHUNK_SIZE) * scale;
        outline(band, out, x, y, x + scale, y + scale, std::max<int64_t>(1, scale / 4), START_MARK);
        // A square of five tiles around it, so that the start shows at one pixel a tile.
        outline(band, out, x - 2 * scale, y - 2 * scale, x + 3 * scale, y + 3 * scale,
                std::max<int64_t>(1, scale / 4), START_RING);
    }
}

}  // namespace larch::map
