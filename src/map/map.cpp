#include "map/map.hpp"

#include <dirent.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "cli/cli.hpp"
#include "cli/threads.hpp"
#include "cli/world_dir.hpp"
#include "image/png_input.hpp"
#include "map/output_file.hpp"
#include "map/png_file.hpp"
#include "map/progress.hpp"
#include "world/chunk_classifier.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/tiles.hpp"

namespace larch::map {

namespace {

constexpr const char* TOOL = "larch-map";
constexpr const char* SYNOPSIS =
    "--output FILE.png [--seed N] [--world DIR] [--chunks X0 Y0 X1 Y1] [--scale N] [--biomes] "
    "[--threads N] [--atlas FILE]";
constexpr int CELL = 16;  // atlas cell side, pixels
constexpr size_t CELL_BYTES = CELL * CELL * 3;
constexpr int MAX_THREADS = 4096;

// Exact rounding of c * t * a * ta / 255^3: the tinted colour, weighted by the tinted alpha,
// over black.
uint8_t composite(uint32_t c, uint32_t t, uint32_t a, uint32_t ta) {
    constexpr uint64_t DIVISOR = 255ull * 255 * 255;
    return static_cast<uint8_t>((uint64_t{c} * t * a * ta + DIVISOR / 2) / DIVISOR);
}

// The look of a tile: what its pixels depend on.
bool same_look(const Tile& a, const Tile& b) {
    return a.atlas_pos == b.atlas_pos && a.color == b.color &&
           (a.type == NOTHING) == (b.type == NOTHING);
}

struct Swatch {
    Tile look;
    std::array<uint8_t, CELL_BYTES> cell;  // scale 16
    std::array<uint8_t, 3> mean;           // below 16
};

// Most looks a thread keeps; past it (a foreign file of random tiles) it starts afresh.
constexpr size_t MAX_SWATCHES = 256;

// Memory for the bands in flight, each with its compressed form: with MAX_BAND_BYTES, ten
// bands, each of whose chunks are drawn in parallel.
constexpr uint64_t PIPELINE_BYTES = 160 << 20;
constexpr size_t MAX_BANDS_IN_FLIGHT = 64;  // each also holds a deflate state (about 256 KiB)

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

MapPainter::MapPainter(const MapPicture& picture)
    : picture_(picture), swatches_(std::make_unique<Swatches>()) {
    for (int32_t id = 0; id < 4; ++id) {
        biome_colours_[static_cast<size_t>(id)] = biome_map_colour(id);
    }
}

MapPainter::~MapPainter() = default;

void MapPainter::draw(const Band& band, uint8_t* out) const {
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
        // Wrapping adds: first + column never passes last, but stays clear of signed overflow.
        const Vec2i position{
            static_cast<int64_t>(static_cast<uint64_t>(picture_.region.first.x) + column),
            static_cast<int64_t>(static_cast<uint64_t>(picture_.region.first.y) + row)};
        const uint64_t left = column * chunk_px;
        const uint64_t top = row * chunk_px;
        // The tile rows that meet the band; every column does.
        const uint64_t first_j = (std::max<uint64_t>(band.top, top) - top) / scale;
        const uint64_t last_j = (std::min<uint64_t>(band.bottom, top + chunk_px) - 1 - top) / scale;

        // What each tile of a row looks like: a colour, or at scale 16 its cell.
        std::array<const uint8_t*, CHUNK_SIZE> looks;
        if (picture_.biomes) {
            const ChunkBiomeIds ids = generate_chunk_biomes(position, picture_.source.seed);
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

        const Chunk chunk = picture_.source.chunk_at(position);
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

uint64_t band_size(const Band& band) {
    const uint64_t rows = band.bottom - band.top;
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
        const uint64_t rows =
            std::max<uint64_t>(1, max_band_bytes / 4 / chunk_row_bytes) * chunk_px;
        for (uint64_t top = 0; top < size.height; top += rows) {
            add(top, std::min<uint64_t>(top + rows, size.height), 0, size.width);
        }
    } else if (row_bytes <= max_band_bytes) {
        // Equal parts of each chunk row, each as large as the bound allows.
        const uint64_t parts = ceil_div(chunk_px, max_band_bytes / row_bytes);
        const uint64_t rows = ceil_div(chunk_px, parts);
        for (uint64_t chunk_top = 0; chunk_top < size.height; chunk_top += chunk_px) {
            for (uint64_t top = chunk_top; top < chunk_top + chunk_px; top += rows) {
                add(top, std::min(top + rows, chunk_top + chunk_px), 0, size.width);
            }
        }
    } else {
        // Equal parts of each row, of whole chunk columns; the first holds the filter byte.
        const uint64_t column_bytes = chunk_px * 3;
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

bool write_map_png(std::FILE* file, const MapPicture& picture, const std::vector<Band>& bands,
                   int threads, const std::function<void(uint64_t)>& on_rows, std::string& error) {
    PngWriter png(file);
    if (!png.begin(picture.size.width, picture.size.height, error)) {
        return false;
    }
    const MapPainter painter(picture);
    uint64_t largest = 1;
    for (const Band& band : bands) {
        largest = std::max(largest, band_size(band));
    }
    const int concurrency = threads > 0 ? threads : tbb::info::default_concurrency();
    const size_t in_flight = static_cast<size_t>(std::clamp<uint64_t>(
        PIPELINE_BYTES / (2 * largest), 2,
        std::min<uint64_t>(MAX_BANDS_IN_FLIGHT, 2 * static_cast<uint64_t>(concurrency))));

    // A band on its way through: drawn, given the stream before it, compressed, written.
    struct Slot {
        size_t index = 0;
        std::vector<uint8_t> raw;
        std::vector<uint8_t> history;
        BandDeflater deflater;
        DeflatedBand deflated;
        bool deflated_ok = false;
        std::string failure;
    };
    std::vector<std::unique_ptr<Slot>> slots;  // owns them all, so that an exception leaks none
    std::vector<Slot*> idle;
    std::mutex idle_mutex;
    size_t next = 0;
    std::vector<uint8_t> history;  // the last DEFLATE_WINDOW bytes of the stream so far
    uint64_t written = 0;          // uncompressed bytes
    const uint64_t row_bytes = uint64_t{picture.size.width} * 3 + 1;
    std::atomic<bool> failed{false};

    tbb::task_arena arena(concurrency);
    arena.execute([&] {
        tbb::parallel_pipeline(
            in_flight,
            tbb::make_filter<
                void,
                Slot*>(tbb::filter_mode::serial_in_order, [&](tbb::flow_control& control) -> Slot* {
                if (next == bands.size() || failed.load()) {
                    control.stop();
                    return nullptr;
                }
                Slot* slot = nullptr;
                {
                    const std::lock_guard lock(idle_mutex);
                    if (!idle.empty()) {
                        slot = idle.back();
                        idle.pop_back();
                    } else {
                        slot = slots.emplace_back(std::make_unique<Slot>()).get();
                    }
                }
                slot->index = next++;
                return slot;
            }) & tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::parallel, [&](Slot* slot) {
                const Band& band = bands[slot->index];
                slot->raw.resize(band_size(band));
                painter.draw(band, slot->raw.data());
                return slot;
            }) & tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::serial_in_order, [&](Slot* slot) {
                slot->history = history;
                const size_t keep = std::min(slot->raw.size(), DEFLATE_WINDOW);
                history.insert(history.end(), slot->raw.end() - static_cast<ptrdiff_t>(keep),
                               slot->raw.end());
                if (history.size() > DEFLATE_WINDOW) {
                    history.erase(history.begin(),
                                  history.end() - static_cast<ptrdiff_t>(DEFLATE_WINDOW));
                }
                return slot;
            }) & tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::parallel, [&](Slot* slot) {
                slot->deflated_ok = slot->deflater.deflate(
                    slot->raw, slot->history, slot->index == 0, slot->index + 1 == bands.size(),
                    slot->deflated, slot->failure);
                return slot;
            }) & tbb::make_filter<Slot*, void>(tbb::filter_mode::serial_in_order, [&](Slot* slot) {
                if (!failed.load()) {
                    if (!slot->deflated_ok || !png.add(slot->deflated, slot->failure)) {
                        error = slot->failure;
                        failed.store(true);
                    } else {
                        written += slot->deflated.size;
                        if (on_rows) {
                            on_rows(written / row_bytes);
                        }
                    }
                }
                const std::lock_guard lock(idle_mutex);
                idle.push_back(slot);
            }));
    });
    return !failed.load() && png.finish(error);
}

std::optional<MapSize> map_size(const Region& region, int scale, std::string& error) {
    // last >= first, so the differences fit in 64 unsigned bits.
    const uint64_t span_x =
        static_cast<uint64_t>(region.last.x) - static_cast<uint64_t>(region.first.x);
    const uint64_t span_y =
        static_cast<uint64_t>(region.last.y) - static_cast<uint64_t>(region.first.y);
    const uint64_t tile_px = static_cast<uint64_t>(CHUNK_SIZE) * static_cast<uint64_t>(scale);
    const std::string advice = "; draw fewer chunks or use a smaller --scale";
    if (span_x >= MAX_MAP_PIXELS || span_y >= MAX_MAP_PIXELS) {
        error = "the map would have more than 4294967296 (2^32) pixels" + advice;
        return std::nullopt;
    }
    const uint64_t width = (span_x + 1) * tile_px;  // < 2^32 * 512
    const uint64_t height = (span_y + 1) * tile_px;
    // Both sides are at least 32, so each is at most 2^27 when the product passes.
    if (width > MAX_MAP_PIXELS || height > MAX_MAP_PIXELS || width > MAX_MAP_PIXELS / height) {
        error = "the map would be " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, more than 4294967296 (2^32)" + advice;
        return std::nullopt;
    }
    return MapSize{span_x + 1, span_y + 1, static_cast<uint32_t>(width),
                   static_cast<uint32_t>(height)};
}

ParsedMapCommand parse_map_command(int argc, const char* const argv[], std::ostream& out,
                                   std::ostream& err) {
    MapOptions options;
    CLI::App app{
        "Draws a PNG map of a Larch world: the chunks generated from a seed, or those of a saved "
        "world where its chunk files are whole.",
        TOOL};
    app.set_version_flag("--version", tools::version_text(TOOL), "Print the version and exit");
    app.add_option("--output", options.output, "The PNG file to write")
        ->required()
        ->type_name("FILE.png");
    app.add_option_function<std::string>(
           "--seed",
           [&](const std::string& text) {
               options.seed = *tools::parse_decimal(text);
               options.seed_given = true;
           },
           "World seed, a 64-bit signed integer (default " + std::to_string(GAME_SEED) +
               ", the game's); with --world, the world's own from its world.json, which this "
               "must then equal")
        ->check(tools::decimal_in_range(INT64_MIN, INT64_MAX))
        ->type_name("N");
    CLI::Option* world =
        app.add_option("--world", options.world,
                       "World directory (such as data/worlds/test_world): whole chunk files are "
                       "drawn from it, the other chunks generated with its seed; nothing is "
                       "written there")
            ->type_name("DIR");
    app.add_option_function<std::vector<std::string>>(
           "--chunks",
           [&](const std::vector<std::string>& texts) {
               options.region = {
                   {*tools::parse_decimal(texts[0]), *tools::parse_decimal(texts[1])},
                   {*tools::parse_decimal(texts[2]), *tools::parse_decimal(texts[3])}};
           },
           "Inclusive rectangle of chunk positions, (X0, Y0) at the top left (default -8 -8 7 7)")
        ->expected(4)
        ->check(tools::decimal_in_range(INT64_MIN, INT64_MAX))
        ->type_name("X0 Y0 X1 Y1");
    app.add_option_function<std::string>(
           "--scale",
           [&](const std::string& text) {
               options.scale = static_cast<int>(*tools::parse_decimal(text));
           },
           "Pixels per tile, 1 to 16 (default 1); 16 draws each tile's atlas cell")
        ->check(tools::decimal_in_range(1, MAX_SCALE))
        ->type_name("N");
    app.add_flag("--biomes", options.biomes,
                 "Colour each tile by the biome its generation used instead of drawing tiles")
        ->excludes(world);
    app.add_option_function<std::string>(
           "--threads",
           [&](const std::string& text) {
               options.threads = static_cast<int>(*tools::parse_decimal(text));
           },
           "Threads that generate and draw chunks (default: every core)")
        ->check(tools::decimal_in_range(1, MAX_THREADS))
        ->type_name("N");
    app.add_option("--atlas", options.atlas,
                   "The tile atlas, a PNG of 16 x 16-pixel cells (default assets/tiles.png)")
        ->type_name("FILE");

    ParsedMapCommand result;
    if (const std::optional<int> status =
            tools::parse_arguments(app, argc, argv, SYNOPSIS, out, err)) {
        result.status = *status;
        return result;
    }
    const auto usage = [&](const std::string& message) {
        err << tools::usage_error(TOOL, message, SYNOPSIS);
        result.status = tools::USAGE_STATUS;
        return result;
    };
    if (options.output.empty()) {
        return usage("--output: the file name is empty");
    }
    if (options.world && options.world->empty()) {
        return usage("--world: the directory name is empty");
    }
    const Region& r = options.region;
    if (r.first.x > r.last.x || r.first.y > r.last.y) {
        return usage("--chunks: X0 must not exceed X1, nor Y0 exceed Y1 (got " +
                     std::to_string(r.first.x) + " " + std::to_string(r.first.y) + " " +
                     std::to_string(r.last.x) + " " + std::to_string(r.last.y) + ")");
    }
    std::string error;
    if (!map_size(options.region, options.scale, error)) {
        return usage(error);
    }
    result.options = options;
    return result;
}

std::optional<Atlas> decode_atlas(std::span<const uint8_t> file, std::string& error) {
    const std::optional<image::PngSize> size = image::png_header_size(
        file,
        {static_cast<uint32_t>(atlas_size_needed.x), static_cast<uint32_t>(atlas_size_needed.y)},
        error);
    if (!size) {
        return std::nullopt;
    }
    Atlas atlas;
    if (!decode_png_rgba(file, atlas.width, atlas.height, atlas.rgba, error)) {
        return std::nullopt;
    }
    return atlas;
}

std::optional<Atlas> load_atlas(const std::string& path, std::string& error) {
    std::vector<uint8_t> file;
    if (!image::read_png_file(path.c_str(), file, error)) {
        return std::nullopt;
    }
    return decode_atlas(file, error);
}

void tinted_cell(const Atlas& atlas, const Tile& tile, uint8_t out_rgb[CELL_BYTES]) {
    std::memset(out_rgb, 0, CELL_BYTES);
    const int64_t column = tile.atlas_pos.x;
    const int64_t row = tile.atlas_pos.y;
    // Compared before multiplying, so that any stored position is safe.
    if (tile.type == NOTHING || column < 0 || row < 0 ||
        column >= (int64_t{atlas.width} + CELL - 1) / CELL ||
        row >= (int64_t{atlas.height} + CELL - 1) / CELL) {
        return;
    }
    for (uint64_t y = 0; y < CELL; ++y) {
        const uint64_t ay = static_cast<uint64_t>(row) * CELL + y;
        for (uint64_t x = 0; x < CELL; ++x) {
            const uint64_t ax = static_cast<uint64_t>(column) * CELL + x;
            if (ax >= atlas.width || ay >= atlas.height) {
                continue;  // beyond the atlas: transparent
            }
            const uint8_t* in = atlas.rgba.data() + (ay * atlas.width + ax) * 4;
            uint8_t* out = out_rgb + (y * CELL + x) * 3;
            out[0] = composite(in[0], tile.color.r, in[3], tile.color.a);
            out[1] = composite(in[1], tile.color.g, in[3], tile.color.a);
            out[2] = composite(in[2], tile.color.b, in[3], tile.color.a);
        }
    }
}

void mean_colour(const uint8_t cell_rgb[CELL_BYTES], uint8_t out_rgb[3]) {
    for (int c = 0; c < 3; ++c) {
        uint32_t sum = 0;
        for (int p = 0; p < CELL * CELL; ++p) {
            sum += cell_rgb[p * 3 + c];
        }
        out_rgb[c] = static_cast<uint8_t>((sum + CELL * CELL / 2) / (CELL * CELL));
    }
}

Color biome_map_colour(int32_t biome_id) {
    const Biome* const biome = find_biome(biome_id);
    return biome == nullptr ? Color{0, 0, 0, 255} : biome->color;
}

Chunk ChunkSource::chunk_at(Vec2i position) const {
    if (chunks_dir) {
        // As the game plays it: the file's tiles where the game plays them, generated ones
        // everywhere else.
        return played_chunk(read_chunk_class(chunk_file_path(*chunks_dir, position), position),
                            position, seed);
    }
    return generate_chunk(position, seed);
}

int run_map(const MapOptions& options, std::ostream& err, bool err_is_terminal) {
    const auto fail = [&](const std::string& message) {
        err << TOOL << ": " << message << "\n";
        return 1;
    };
    std::string error;
    const std::optional<MapSize> size = map_size(options.region, options.scale, error);
    if (!size) {
        err << tools::usage_error(TOOL, error, SYNOPSIS);
        return tools::USAGE_STATUS;
    }

    ChunkSource source;
    source.seed = options.seed;
    if (options.world) {
        const std::optional<std::string> chunks =
            tools::world_chunks_directory(*options.world, error);
        if (!chunks) {
            return fail(error);
        }
        source.chunks_dir = *chunks;
        int status = 1;
        const std::optional<int64_t> seed = tools::world_seed(
            *options.world, options.seed_given ? std::optional(options.seed) : std::nullopt, error,
            status);
        if (!seed) {
            err << TOOL << ": " << error << "\n";
            return status;
        }
        source.seed = *seed;
    }

    std::optional<Atlas> atlas;
    if (!options.biomes) {
        atlas = load_atlas(options.atlas, error);
        if (!atlas) {
            return fail("cannot use the atlas " + options.atlas + ": " + error);
        }
    }

    // Checked and opened before the work, so that an output that must not or cannot be
    // written fails at once.
    const std::optional<std::string> target = output_target(options.output, options.world, error);
    AtomicOutput output;
    if (!target || !output.open(*target, error)) {
        return fail("cannot write " + options.output + ": " + error);
    }

    const tools::ThreadBudget threads(TOOL, options.threads, err);
    const MapPicture picture{source,        options.region, *size,
                             options.scale, options.biomes, atlas ? &*atlas : nullptr};
    const std::vector<Band> bands = map_bands(*size, options.scale, MAX_BAND_BYTES);
    std::optional<ProgressBar> bar;
    if (err_is_terminal) {
        bar.emplace(err, "rows", size->height);
    }
    bool written = false;
    try {
        written = write_map_png(
            output.file(), picture, bands, threads.count(),
            [&](uint64_t rows) {
                if (bar) {
                    bar->set(rows);
                }
            },
            error);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // Such as threads that could not be started after all.
        error = e.what();
    }
    if (bar) {
        bar->finish();
    }
    if (!written || !output.commit(error)) {
        return fail("cannot write " + options.output + ": " + error);
    }
    return 0;
}

}  // namespace larch::map
