#include "map/map.hpp"

#include <dirent.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "game/chunk_file.hpp"
#include "game/terrain.hpp"
#include "map/png_file.hpp"
#include "map/progress.hpp"
#include "tools/cli.hpp"
#include "tools/world_dir.hpp"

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

// Paints an s x s block of one colour with its top-left corner at pixel (x, y).
void fill_block(Image& image, uint64_t x, uint64_t y, int scale, const uint8_t rgb[3]) {
    for (int r = 0; r < scale; ++r) {
        uint8_t* out = image.rgb.get() + ((y + static_cast<uint64_t>(r)) * image.width + x) * 3;
        for (int c = 0; c < scale; ++c) {
            std::memcpy(out + 3 * c, rgb, 3);
        }
    }
}

void copy_cell(Image& image, uint64_t x, uint64_t y, const uint8_t cell[CELL_BYTES]) {
    for (int r = 0; r < CELL; ++r) {
        std::memcpy(image.rgb.get() + ((y + static_cast<uint64_t>(r)) * image.width + x) * 3,
                    cell + r * CELL * 3, CELL * 3);
    }
}

struct RenderJob {
    const ChunkSource& source;
    const Region& region;
    const MapSize& size;
    int scale;
    bool biomes;
    const Atlas* atlas;
    std::array<Color, 4> biome_colours;  // ids 0..3; others through biome_map_colour
    Image& image;
    // Each thread's tinted looks, kept across its chunks: a world has few distinct ones.
    tbb::enumerable_thread_specific<std::vector<Swatch>>& swatches;
};

// Most looks a thread keeps; past it (a foreign file of random tiles) it starts afresh.
constexpr size_t MAX_SWATCHES = 256;

void draw_chunk(const RenderJob& job, uint64_t index) {
    const uint64_t column = index % job.size.chunks_x;
    const uint64_t row = index / job.size.chunks_x;
    // Wrapping adds: first + column never passes last, but stays clear of signed overflow.
    const Vec2i position{static_cast<int64_t>(static_cast<uint64_t>(job.region.first.x) + column),
                         static_cast<int64_t>(static_cast<uint64_t>(job.region.first.y) + row)};
    const uint64_t tile_px = static_cast<uint64_t>(job.scale);
    const uint64_t left = column * CHUNK_SIZE * tile_px;
    const uint64_t top = row * CHUNK_SIZE * tile_px;

    if (job.biomes) {
        const ChunkBiomeIds ids = generate_chunk_biomes(position, job.source.seed);
        for (size_t i = 0; i < ids.size(); ++i) {
            for (size_t j = 0; j < ids[i].size(); ++j) {
                const int32_t id = ids[i][j];
                const Color c = id >= 0 && id < 4 ? job.biome_colours[static_cast<size_t>(id)]
                                                  : biome_map_colour(id);
                const uint8_t rgb[3] = {c.r, c.g, c.b};
                fill_block(job.image, left + i * tile_px, top + j * tile_px, job.scale, rgb);
            }
        }
        return;
    }

    const Chunk chunk = job.source.chunk_at(position);
    std::vector<Swatch>& swatches = job.swatches.local();
    size_t last = 0;  // neighbouring tiles mostly look alike
    for (size_t i = 0; i < chunk.tiles.size(); ++i) {
        for (size_t j = 0; j < chunk.tiles[i].size(); ++j) {
            const Tile& tile = chunk.tiles[i][j];
            if (last >= swatches.size() || !same_look(swatches[last].look, tile)) {
                last = static_cast<size_t>(
                    std::find_if(swatches.begin(), swatches.end(),
                                 [&](const Swatch& s) { return same_look(s.look, tile); }) -
                    swatches.begin());
                if (last == swatches.size()) {
                    if (swatches.size() == MAX_SWATCHES) {
                        swatches.clear();
                        last = 0;
                    }
                    Swatch& s = swatches.emplace_back();
                    s.look = tile;
                    tinted_cell(*job.atlas, tile, s.cell.data());
                    mean_colour(s.cell.data(), s.mean.data());
                }
            }
            const Swatch& swatch = swatches[last];
            const uint64_t x = left + i * tile_px;
            const uint64_t y = top + j * tile_px;
            if (job.scale == CELL) {
                copy_cell(job.image, x, y, swatch.cell.data());
            } else {
                fill_block(job.image, x, y, job.scale, swatch.mean.data());
            }
        }
    }
}

// Reports finished chunks to the progress bar.
class BarProgress : public ChunkProgress {
public:
    explicit BarProgress(ProgressBar& bar) : bar_(bar) {}
    void chunks_done(uint64_t count) override { bar_.add(count); }

private:
    ProgressBar& bar_;
};

}  // namespace

std::optional<MapSize> map_size(const Region& region, int scale, std::string& error) {
    // last >= first, so the differences fit in 64 unsigned bits.
    const uint64_t span_x =
        static_cast<uint64_t>(region.last.x) - static_cast<uint64_t>(region.first.x);
    const uint64_t span_y =
        static_cast<uint64_t>(region.last.y) - static_cast<uint64_t>(region.first.y);
    const uint64_t tile_px = static_cast<uint64_t>(CHUNK_SIZE) * static_cast<uint64_t>(scale);
    const std::string advice = "; draw fewer chunks or use a smaller --scale";
    if (span_x >= MAX_MAP_PIXELS || span_y >= MAX_MAP_PIXELS) {
        error = "the map would have more than 268435456 (2^28) pixels" + advice;
        return std::nullopt;
    }
    const uint64_t width = (span_x + 1) * tile_px;  // < 2^28 * 512
    const uint64_t height = (span_y + 1) * tile_px;
    if (width > MAX_MAP_PIXELS || height > MAX_MAP_PIXELS ||
        width * height > MAX_MAP_PIXELS) {  // both sides <= 2^28: the product fits
        error = "the map would be " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, more than 268435456 (2^28)" + advice;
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

std::optional<Atlas> load_atlas(const std::string& path, std::string& error) {
    Atlas atlas;
    if (!read_png_rgba(path, atlas.width, atlas.height, atlas.rgba, error)) {
        return std::nullopt;
    }
    if (atlas.width < MIN_ATLAS_WIDTH || atlas.height < MIN_ATLAS_HEIGHT) {
        error = "it is " + std::to_string(atlas.width) + " x " + std::to_string(atlas.height) +
                " pixels; the game's tiles need at least 416 x 48 (26 x 3 cells of 16 pixels)";
        return std::nullopt;
    }
    return atlas;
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
    for (int y = 0; y < CELL; ++y) {
        const uint64_t ay = static_cast<uint64_t>(row) * CELL + static_cast<uint64_t>(y);
        for (int x = 0; x < CELL; ++x) {
            const uint64_t ax = static_cast<uint64_t>(column) * CELL + static_cast<uint64_t>(x);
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
        // As the game loads it: a whole file is decoded as it stands; a short or unreadable one
        // is generated anew.
        if (std::optional<Chunk> chunk = read_chunk(chunk_file_path(*chunks_dir, position)).chunk) {
            return *chunk;
        }
    }
    return generate_chunk(position, seed);
}

Image render_map(const ChunkSource& source, const Region& region, const MapSize& size, int scale,
                 bool biomes, const Atlas* atlas, int threads, ChunkProgress* progress) {
    Image image;
    image.width = size.width;
    image.height = size.height;
    image.rgb = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size.width) *
                                                          size.height * 3);

    tbb::enumerable_thread_specific<std::vector<Swatch>> swatches;
    RenderJob job{source, region, size, scale, biomes, atlas, {}, image, swatches};
    for (size_t id = 0; id < job.biome_colours.size(); ++id) {
        job.biome_colours[id] = biome_map_colour(static_cast<int32_t>(id));
    }

    const int concurrency = threads > 0 ? threads : tbb::info::default_concurrency();
    // More threads than cores need the global limit raised as well as the arena's.
    std::unique_ptr<tbb::global_control> limit;
    if (concurrency > tbb::info::default_concurrency()) {
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                      concurrency);
    }
    tbb::task_arena arena(concurrency);
    const uint64_t total = size.chunks_x * size.chunks_y;
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<uint64_t>(0, total),
                          [&](const tbb::blocked_range<uint64_t>& range) {
                              for (uint64_t index = range.begin(); index != range.end(); ++index) {
                                  draw_chunk(job, index);
                              }
                              if (progress != nullptr) {
                                  progress->chunks_done(range.size());
                              }
                          });
    });
    return image;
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

    // Opened before the work, so that an unwritable output fails at once.
    AtomicOutput output;
    if (!output.open(options.output, error)) {
        return fail("cannot write " + options.output + ": " + error);
    }

    Image image;
    {
        std::optional<ProgressBar> bar;
        std::optional<BarProgress> bar_progress;
        if (err_is_terminal) {
            bar.emplace(err, "chunks", size->chunks_x * size->chunks_y);
            bar_progress.emplace(*bar);
        }
        image = render_map(source, options.region, *size, options.scale, options.biomes,
                           atlas ? &*atlas : nullptr, options.threads,
                           bar_progress ? &*bar_progress : nullptr);
        if (bar) {
            bar->finish();
        }
    }

    std::optional<ProgressBar> rows_bar;
    if (err_is_terminal) {
        rows_bar.emplace(err, "rows written", image.height);
    }
    const bool written = write_png_rgb(
        output.file(), image.width, image.height, image.rgb.get(),
        [&](uint32_t rows) {
            if (rows_bar) {
                rows_bar->set(rows);
            }
        },
        error);
    if (rows_bar) {
        rows_bar->finish();
    }
    if (!written || !output.commit(error)) {
        return fail("cannot write " + options.output + ": " + error);
    }
    return 0;
}

}  // namespace larch::map
