// larch-map's command line: the options a map is drawn with, and the limits on its size.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "world/math.hpp"
#include "world/world_info.hpp"

namespace larch::map {

inline constexpr const char* TOOL = "larch-map";
inline constexpr const char* SYNOPSIS =
    "--output FILE.png [--seed N] [--world NAME|DIR] [--data-dir DIR] [--chunks X0 Y0 X1 Y1] "
    "[--scale N] [--biomes] [--mark-start] [--threads N] [--atlas FILE]\n"
    "       larch-map --seeds FILE|- [--output-dir DIR] [--mark-chunks] [--chunks X0 Y0 X1 Y1] "
    "[--scale N] [--biomes] [--mark-start] [--threads N] [--atlas FILE]";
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
    // The atlas is the source tree's, relative to the working directory, as the game finds it
    // (no --atlas, not installed): from another directory, the source tree's this was built from.
    bool atlas_found = false;
    // A list of seeds (larch-find's output; "-": standard input) to draw a map of each, named
    // SEED.png in output_dir, instead of the one map of --output.
    std::optional<std::string> seeds;
    std::string output_dir = ".";
    bool mark_start = false;   // outline the tile where the player starts
    bool mark_chunks = false;  // outline the chunks the list names for each seed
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

}  // namespace larch::map
