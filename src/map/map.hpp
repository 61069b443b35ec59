// The seed map: draws a rectangle of chunks, generated from the seed or read from a world's
// chunk files, one tile per N x N pixels, as the game would show them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "world/chunk.hpp"
#include "world/math.hpp"
#include "world/terrain.hpp"
#include "world/tiles.hpp"
#include "world/world_info.hpp"

namespace larch::map {

inline constexpr uint64_t MAX_MAP_PIXELS = uint64_t{1} << 32;
inline constexpr int MAX_SCALE = 16;  // pixels per tile; an atlas cell's size
inline constexpr const char* DEFAULT_ATLAS = "assets/tiles.png";

// An inclusive rectangle of chunk positions; first.x <= last.x and first.y <= last.y.
struct Region {
    Vec2i first;  // top left
    Vec2i last;   // bottom right
};

struct MapOptions {
    std::string output;
    int64_t seed = GAME_SEED;
    bool seed_given = false;  // --seed was given: with --world, it must be the world's seed
    std::optional<std::string> world;  // world directory whose whole chunk files are drawn
    Region region{{-8, -8}, {7, 7}};
    int scale = 1;        // pixels per tile, 1..16
    bool biomes = false;  // colour by generation biome instead of drawing tiles
    int threads = 0;      // 0: every core
    std::string atlas = DEFAULT_ATLAS;
};

// The tile atlas as RGBA, 16 x 16-pixel cells.
struct Atlas {
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // pixels
    std::vector<uint8_t> rgba;
};

// Chunk columns and rows of a region, and the pixel size of its map at a scale.
struct MapSize {
    uint64_t chunks_x;
    uint64_t chunks_y;
    uint32_t width;   // pixels
    uint32_t height;  // pixels
};
// The size, or a message saying why the map is refused (over MAX_MAP_PIXELS).
std::optional<MapSize> map_size(const Region& region, int scale, std::string& error);

// The outcome of parsing a command line: options to run with, or an exit status after the
// help, the version or a usage error was printed.
struct ParsedMapCommand {
    std::optional<MapOptions> options;
    int status = 0;
};
ParsedMapCommand parse_map_command(int argc, const char* const argv[], std::ostream& out,
                                   std::ostream& err);

// Reads a PNG atlas with libpng: a regular file of at most 16 MiB, opened without blocking,
// whose header shows at least the game's atlas_size_needed and at most 4096 x 4096 pixels.
// Nothing, with the reason, when it cannot be read or is refused.
std::optional<Atlas> load_atlas(const std::string& path, std::string& error);
// The same for the file's bytes, already read.
std::optional<Atlas> decode_atlas(std::span<const uint8_t> file, std::string& error);

// One tile as the game draws it at zoom 1 over its black background: the atlas cell's pixels
// multiplied by the tint, then by their alpha, rounded to nearest (c * t * a * ta / 255^3).
// Cells outside the atlas are transparent. NOTHING tiles are black.
void tinted_cell(const Atlas& atlas, const Tile& tile, uint8_t out_rgb[16 * 16 * 3]);
// The mean of tinted_cell's 256 pixels, rounded to nearest: a tile below scale 16.
void mean_colour(const uint8_t cell_rgb[16 * 16 * 3], uint8_t out_rgb[3]);

// The colour of a biome in --biomes maps (its `color`), black for an unknown id.
Color biome_map_colour(int32_t biome_id);

// Where each chunk comes from: a world's chunk file when it is whole, else generation.
struct ChunkSource {
    int64_t seed = GAME_SEED;
    std::optional<std::string> chunks_dir;  // "WORLD/chunks"

    // The chunk the game would load at a position: a whole file's tiles, or generated ones.
    Chunk chunk_at(Vec2i position) const;
};

// What a map shows: where its chunks come from, which chunks, and how.
struct MapPicture {
    ChunkSource source;
    Region region;
    MapSize size;
    int scale = 1;                 // pixels per tile, 1..16
    bool biomes = false;           // colour by generation biome instead of drawing tiles
    const Atlas* atlas = nullptr;  // needed unless biomes
};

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

// The most bytes in one band: with a band and its compressed copy per band in flight, this
// bounds the memory a map takes whatever its size.
inline constexpr uint64_t MAX_BAND_BYTES = 8 << 20;

// The map cut into bands, in the order of the image data, each of at most max_band_bytes (or
// one chunk column of one row, when the bound is smaller). Whole chunk rows are grouped up to
// a quarter of the bound; a chunk row larger than the bound is cut into bands of rows, and a row
// larger than that into parts of whole chunk columns. A chunk is generated once for each band it
// meets: once where the bound allows it, as few times as it can otherwise.
std::vector<Band> map_bands(const MapSize& size, int scale, uint64_t max_band_bytes);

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

// Draws, compresses and writes the whole PNG into `file`, band by band on `threads` threads
// (0: every core): bands are drawn and deflated in parallel and written in order, so that the
// file is the same byte for byte for any thread count, and only a bounded number of bands is
// held at a time. on_rows, when set, is told the rows written so far (at the end, the height).
bool write_map_png(std::FILE* file, const MapPicture& picture, const std::vector<Band>& bands,
                   int threads, const std::function<void(uint64_t)>& on_rows, std::string& error);

// The whole command: checks, draws and writes the map; returns the exit status. Messages go to
// err; the progress bar too when err_is_terminal.
int run_map(const MapOptions& options, std::ostream& err, bool err_is_terminal);

}  // namespace larch::map
