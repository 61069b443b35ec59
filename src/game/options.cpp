/*
 * Builds a CLI11 parser whose options write into one local GameOptions, then lets
 * tools::parse_arguments run it over the command line. Value checks and exclusions are declared
 * beside each option, so a refused combination or value ends the parse there. The caller gets
 * either the filled options or an exit status.
 */
#include "game/options.hpp"

#include <CLI/CLI.hpp>

#include "cli/cli.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace larch {

namespace {

constexpr const char* PROGRAM = "larch";
constexpr const char* SYNOPSIS =
    "[--world NAME] [--seed N] [--choose-world] [--data-dir DIR] [--list-worlds] [--controls] "
    "[--fullscreen] [--help] [--version]";

}  // namespace

ParsedGameCommand parse_game_command(int argc, const char* const argv[], std::ostream& out,
                                     std::ostream& err) {
    GameOptions options;
    CLI::App app{
        "Larch game: walk an endless tile world grown from a seed. Every change is saved at "
        "once; quit with Esc.",
        PROGRAM};
    app.set_version_flag("--version", tools::version_text(PROGRAM), "Print the version and exit");
    // The validator returns an empty string for a good name and the complaint otherwise. The
    // pointer is kept because later options exclude this one.
    CLI::Option* world =
        app.add_option("--world", options.world_name,
                       std::string("The world to play, made when it does not exist (default ") +
                           DEFAULT_WORLD_NAME +
                           "); 1 to 64 letters, digits, '_', '-', '.' "
                           "or spaces")
            ->check(CLI::Validator([](std::string& name) { return world_name_message(name); }, ""))
            ->type_name("NAME");
    // Taken as text, so that tools::parse_decimal converts it. The dereference relies on the check
    // below, which CLI11 runs before the callback. Without --seed the callback does not run and
    // the seed stays empty, which differs from asking for 0.
    CLI::Option* seed =
        app.add_option_function<std::string>(
               "--seed",
               [&](const std::string& text) { options.seed = *tools::parse_decimal(text); },
               "Seed of a new world, a 64-bit signed integer (default " +
                   std::to_string(GAME_SEED) +
                   "); an existing world keeps its own, and another one is refused")
            ->check(tools::decimal_in_range(INT64_MIN, INT64_MAX))
            ->type_name("N");
    app.add_option("--data-dir", options.data_dir,
                   "Keep the worlds in DIR/worlds, instead of data/worlds in the source tree or "
                   "$XDG_DATA_HOME/larch/worlds when installed")
        ->check(CLI::Validator(
            [](std::string& dir) {
                // An empty data_dir means the option was not given, so an empty argument is
                // refused here, not silently taken as the default place.
                return dir.empty() ? std::string("the directory name is empty") : std::string();
            },
            ""))
        ->type_name("DIR");
    CLI::Option* list =
        app.add_flag("--list-worlds", options.list_worlds,
                     "List the worlds: name, seed, chunk files, size on disk, last change")
            ->excludes(world)
            ->excludes(seed);
    // The screen settles the name and the seed itself, so neither may be given too. CLI11 applies
    // an exclusion both ways, whichever option comes first.
    app.add_flag("--choose-world", options.choose_world,
                 "Choose a world, or make one with a name and a seed, on a screen before "
                 "playing (Esc quits)")
        ->excludes(world)
        ->excludes(seed)
        ->excludes(list);
    app.add_flag("--controls", options.show_controls,
                 "Print the keys of every action and where they came from "
                 "($XDG_CONFIG_HOME/larch/controls.toml or the defaults), then exit");
    app.add_flag("--fullscreen", options.fullscreen,
                 "Start in full screen (F11 switches between full screen and the window)");

    ParsedGameCommand result;
    // A status means stop, even when it is 0 as after --help. The options stay empty then, so
    // callers test them and not the status.
    if (const std::optional<int> status =
            tools::parse_arguments(app, argc, argv, SYNOPSIS, out, err)) {
        result.status = *status;
        return result;
    }
    result.options = options;
    return result;
}

}  // namespace larch
