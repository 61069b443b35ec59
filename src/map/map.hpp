// The seed map: draws a rectangle of chunks, generated from the seed or read from a world's
// chunk files, one tile per N x N pixels, as the game would show them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "game/chunk.hpp"
#include "game/math.hpp"
#include "game/terrain.hpp"
#include "game/tiles.hpp"

namespace larch::map {

inline constexpr uint64_t MAX_MAP_PIXELS = uint64_t{1} << 28;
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

// An opaque 8-bit RGB image, row-major, top row first. Left uninitialised when made: the
// drawing threads write every pixel, and so also take the page faults in parallel.
struct Image {
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // pixels
    std::unique_ptr<uint8_t[]> rgb;
};

// The tile atlas as RGBA, 16 x 16-pixel cells.
struct Atlas {
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // pixels
    std::vector<uint8_t> rgba;
};

// The game needs cells up to column 25 and row 2.
inline constexpr uint32_t MIN_ATLAS_WIDTH = 416;
inline constexpr uint32_t MIN_ATLAS_HEIGHT = 48;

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

// Reads a PNG atlas with libpng; nothing, with the reason, when it cannot be read or is smaller
// than the game needs.
std::optional<Atlas> load_atlas(const std::string& path, std::string& error);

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

// Called from worker threads with the number of chunks finished since the last call.
class ChunkProgress {
public:
    virtual ~ChunkProgress() = default;
    virtual void chunks_done(uint64_t count) = 0;
};

// Draws the map: chunks in parallel on `threads` threads (0: every core). The atlas is needed
// unless `biomes`; the size must come from map_size.
Image render_map(const ChunkSource& source, const Region& region, const MapSize& size, int scale,
                 bool biomes, const Atlas* atlas, int threads, ChunkProgress* progress);

// The whole command: checks, draws and writes the map; returns the exit status. Messages go to
// err; the progress bar too when err_is_terminal.
int run_map(const MapOptions& options, std::ostream& err, bool err_is_terminal);

}  // namespace larch::map
