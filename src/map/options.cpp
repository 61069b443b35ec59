/*
 * Turns the command line into the settings of a map run, or into an exit status when there is
 * nothing to run. Options are declared on a parser that writes into one options object as it reads
 * the arguments; rules that span several options are checked afterwards, in an order where later
 * checks rely on earlier ones. The size calculation serves as one of those checks, so an oversized
 * map is refused before the atlas or the world is looked up. Only a command line that passes
 * everything hands its options back.
 */
#include "map/options.hpp"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "cli/world_name.hpp"

namespace larch::map {

namespace {

// Keeps the value of --threads well within an int, so the narrowing cast in its callback loses
// nothing.
constexpr int MAX_THREADS = 4096;

}  // namespace

// Works in unsigned 64-bit arithmetic and refuses in two stages, so that no step can wrap. The
// default region, -8 to 7 on both axes, has spans of 15, hence 16 chunks and 512 pixels a side at
// scale 1.
std::optional<MapSize> map_size(const Region& region, int scale, std::string& error) {
    // last >= first, so the differences fit in 64 unsigned bits.
    const uint64_t span_x =
        static_cast<uint64_t>(region.last.x) - static_cast<uint64_t>(region.first.x);
    const uint64_t span_y =
        static_cast<uint64_t>(region.last.y) - static_cast<uint64_t>(region.first.y);
    const uint64_t tile_px = static_cast<uint64_t>(CHUNK_SIZE) * static_cast<uint64_t>(scale);
    const std::string advice = "; draw fewer chunks or use a smaller --scale";
    // Tested before the + 1 below: a region over the whole 64-bit range has a span of 2^64 - 1,
    // and adding one would wrap it to 0 chunks. Each chunk covers at least one pixel, so a span
    // this long is too large at any scale.
    if (span_x >= MAX_MAP_PIXELS || span_y >= MAX_MAP_PIXELS) {
        error = "the map would have more than 4294967296 (2^32) pixels" + advice;
        return std::nullopt;
    }
    const uint64_t width = (span_x + 1) * tile_px;  // < 2^32 * 512
    // The product of the sides could pass 64 bits, so the test below divides instead. At scale 1,
    // 2048 x 2048 chunks give 65536 x 65536 pixels, exactly the limit, and pass; one more column
    // gives 65568, above 4294967296 / 65536 = 65536, and is refused.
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
    // Not marked as required here, because --seeds takes its place; the check after parsing
    // demands it when --seeds is absent.
    CLI::Option* output =
        app.add_option("--output", options.output, "The PNG file to write")->type_name("FILE.png");
    CLI::Option* seeds =
        app.add_option("--seeds", options.seeds,
                       "Draw a map of each seed of FILE (-: standard input), named SEED.png in "
                       "--output-dir: larch-find's lines (text or --json), or one seed a line")
            ->excludes(output)
            ->type_name("FILE|-");
    app.add_option("--output-dir", options.output_dir,
                   "Where the maps of --seeds are written (default: the working directory)")
        ->needs(seeds)
        ->type_name("DIR");
    app.add_flag("--mark-start", options.mark_start,
                 "Outline the tile where the player starts, and a square around it");
    app.add_flag("--mark-chunks", options.mark_chunks,
                 "Outline the chunks where larch-find's result for the seed (seeds --where) says "
                 "its conditions were met")
        ->needs(seeds);
    app.add_option_function<std::string>(
           "--seed",
           [&](const std::string& text) {
               // The parser runs the range check below before this callback, so the text is known
               // to be a decimal in range and the result can be dereferenced. The other numeric
               // options rely on the same order.
               options.seed = *tools::parse_decimal(text);
               // Tells an explicit --seed from the default even when both have the same value.
               options.seed_given = true;
           },
           "World seed, a 64-bit signed integer (default " + std::to_string(GAME_SEED) +
               ", the game's); with --world, the world's own from its world.json, which this "
               "must then equal")
        ->check(tools::decimal_in_range(INT64_MIN, INT64_MAX))
        ->excludes(seeds)
        ->type_name("N");
    CLI::Option* world =
        app.add_option("--world", options.world,
                       "A saved world, by its name as the game's --world takes it (looked up "
                       "where the game keeps its worlds) or by its directory: whole chunk files "
                       "are drawn from it, the other chunks generated with its seed; nothing is "
                       "written there")
            ->excludes(seeds)
            ->type_name("NAME|DIR");
    // Needed only to resolve --world further down, so it stays out of the returned options. The
    // parser writes to it by reference, so it must outlive the parse.
    std::string data_dir;
    app.add_option("--data-dir", data_dir,
                   "Look up --world's name in DIR/worlds, as the game's --data-dir does")
        ->needs(world)
        ->type_name("DIR");
    app.add_option_function<std::vector<std::string>>(
           "--chunks",
           [&](const std::vector<std::string>& texts) {
               // The four values arrive in the order X0 Y0 X1 Y1, and expected(4) guarantees that
               // all are there. Their order on each axis is checked after parsing.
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
    // Excludes --world because biome colours are generated from the seed, without reading chunk
    // files.
    app.add_flag("--biomes", options.biomes,
                 "Colour each tile by the biome its generation used instead of drawing tiles")
        ->excludes(world);
    // The range starts at 1, so 0, which stands for every core, is reached only by leaving the
    // option out.
    app.add_option_function<std::string>(
           "--threads",
           [&](const std::string& text) {
               options.threads = static_cast<int>(*tools::parse_decimal(text));
           },
           "Threads that generate and draw chunks (default: every core)")
        ->check(tools::decimal_in_range(1, MAX_THREADS))
        ->type_name("N");
    CLI::Option* atlas =
        app.add_option("--atlas", options.atlas,
                       "The tile atlas, a PNG of 16 x 16-pixel cells (default: the game's, "
                       "found as the game finds it)")
            ->type_name("FILE");

    ParsedMapCommand result;
    if (const std::optional<int> status =
            tools::parse_arguments(app, argc, argv, SYNOPSIS, out, err)) {
        result.status = *status;
        return result;
    }
    // Leaves result.options empty, which is how the caller knows to exit with the status.
    const auto usage = [&](const std::string& message) {
        err << tools::usage_error(TOOL, message, SYNOPSIS);
        result.status = tools::USAGE_STATUS;
        return result;
    };
    // The count tells a missing option from one given as an empty string, which gets its own
    // message next.
    if (!options.seeds && output->count() == 0) {
        return usage("--output is required");
    }
    if (!options.seeds && options.output.empty()) {
        return usage("--output: the file name is empty");
    }
    // The output directory starts as ".", so it is empty only when given that way.
    if (options.seeds && (options.seeds->empty() || options.output_dir.empty())) {
        return usage(options.seeds->empty() ? "--seeds: the file name is empty"
                                            : "--output-dir: the directory name is empty");
    }
    if (options.world && options.world->empty()) {
        return usage("--world: the directory name is empty");
    }
    const Region& r = options.region;
    // Must come before map_size, which subtracts as unsigned: X0 = 5 with X1 = 3 would give a span
    // of 2^64 - 2 and be reported as too large a map instead of a reversed rectangle.
    if (r.first.x > r.last.x || r.first.y > r.last.y) {
        return usage("--chunks: X0 must not exceed X1, nor Y0 exceed Y1 (got " +
                     std::to_string(r.first.x) + " " + std::to_string(r.first.y) + " " +
                     std::to_string(r.last.x) + " " + std::to_string(r.last.y) + ")");
    }
    std::string error;
    // Only the verdict is used here; the size itself is dropped.
    if (!map_size(options.region, options.scale, error)) {
        return usage(error);
    }
    // A path given with --atlas is kept as it is, with atlas_found left false.
    if (atlas->count() == 0) {
        const AtlasLocation found = find_atlas(process_location_inputs(""));
        options.atlas = found.path;
        options.atlas_found = !found.installed;
    }
    if (options.world) {
        const std::optional<std::string> directory =
            tools::world_directory_or_say(*options.world, data_dir, TOOL, err);
        if (!directory) {
            // A world that cannot be resolved is a failure of the run, not of the syntax, so the
            // status is 1 instead of the usage status.
            result.status = 1;
            return result;
        }
        // From here on the option holds a directory, even if a world's name was typed.
        options.world = *directory;
    }
    result.options = options;
    return result;
}

}  // namespace larch::map
