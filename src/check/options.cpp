// larch-check's command line: its options, checked, and the world directory WORLD names.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "check/check.hpp"
#include "cli/cli.hpp"
#include "cli/threads.hpp"
#include "cli/world_name.hpp"

namespace larch::check {

namespace {

// Turns the argument list into CheckOptions, or into an exit status when the run has to end here.
// CLI11 fills a local options object through lambdas and references while it parses; the world's
// name is then resolved to a directory, and only after that are the options copied into the
// result. A result without options therefore means "stop with this status", which run_check
// returns at once. The synopsis is shared by the parser's errors and the check for an empty name.
constexpr const char* SYNOPSIS =
    "[--seed N] [--json] [--repair] [--threads N] [--data-dir DIR] WORLD";

}  // namespace

ParsedCheckCommand parse_check_command(int argc, const char* const argv[], std::ostream& out,
                                       std::ostream& err) {
    CheckOptions options;
    CLI::App app{
        "Checks that every chunk file of a Larch world is whole: one verdict per file, and the "
        "tiles the player changed in the whole ones. Writes nothing unless --repair is given.",
        TOOL};
    app.set_version_flag("--version", tools::version_text(TOOL), "Print the version and exit");
    // CLI11 runs the range check before this callback, which is why the parsed value is
    // dereferenced without a test. Without --seed the callback does not run and the seed stays
    // empty, which the seed rule treats differently from any number, 0 included.
    app.add_option_function<std::string>(
           "--seed", [&](const std::string& text) { options.seed = *tools::parse_decimal(text); },
           "World seed the changed tiles are counted against: the world's own from its "
           "world.json, which this must then equal (" +
               std::to_string(GAME_SEED) +
               ", the game's, for a world with chunk files and no world.json); for a new, empty "
               "world, this one (the game's when not given)")
        ->check(tools::decimal_in_range(INT64_MIN, INT64_MAX))
        ->type_name("N");
    app.add_flag("--json", options.json, "Print one JSON document instead of lines");
    app.add_flag("--repair", options.repair,
                 "Do what the game does with each problem file: cut a longer one to its chunk and "
                 "replace the bad tiles of a bad-field one with generated ones (the original kept "
                 "as X_Y.chunk.damaged); move a file it cannot play aside under the game's name "
                 "for it (a short one as X_Y.chunk.damaged, an unreadable one as "
                 "X_Y.chunk.unreadable, a misplaced one as X_Y.chunk.misplaced), so that it is "
                 "generated anew; remove temporary files of dead writers; with --seed, write a "
                 "missing world.json");
    app.add_option_function<std::string>(
           "--threads",
           [&](const std::string& text) {
               options.threads = static_cast<int>(*tools::parse_decimal(text));
           },
           "Threads that read and check chunk files (default: every core)")
        ->check(tools::decimal_in_range(1, tools::MAX_THREADS))
        ->type_name("N");
    std::string data_dir;
    app.add_option("--data-dir", data_dir,
                   "Look up WORLD's name in DIR/worlds, as the game's --data-dir does")
        ->type_name("DIR");
    app.add_option("WORLD", options.world,
                   "The world: its name as the game's --world takes it (looked up where the game "
                   "keeps its worlds), or its directory")
        ->required()
        ->type_name("");
    ParsedCheckCommand result;
    // A status here ends the run with no options set, whatever its value.
    if (const std::optional<int> status =
            tools::parse_arguments(app, argc, argv, SYNOPSIS, out, err)) {
        result.status = *status;
        return result;
    }
    // required() asks that WORLD be given, not that it has characters, so an argument of "" has to
    // be refused here.
    if (options.world.empty()) {
        err << tools::usage_error(TOOL, "WORLD: the world's name is empty", SYNOPSIS);
        result.status = tools::USAGE_STATUS;
        return result;
    }
    const std::optional<std::string> directory =
        tools::world_directory_or_say(options.world, data_dir, TOOL, err);
    if (!directory) {
        result.status = 1;
        return result;
    }
    // Must come before the copy below: the check, the lock and the repair take this field as a
    // directory path, not as a name to look up.
    options.world = *directory;
    result.options = options;
    return result;
}

}  // namespace larch::check
