/*
 * Turns the command line into a checked SeedsOptions or PlacesOptions, and works out which part of
 * a seed range a shard covers. Parsing has two stages. CLI11 first recognises the options and
 * range-checks the plain numbers, while values made of several fields are kept as raw text. Once
 * the parse has succeeded, those texts are split, their biome and tile names looked up, and their
 * numbers checked one by one. The first problem found ends the work with a usage message and a
 * status, so a result that holds options has passed every check here.
 */
#include "find/find.hpp"
#include "find/report.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <span>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <unistd.h>

#include "cli/cli.hpp"
#include "cli/progress.hpp"
#include "cli/threads.hpp"
#include "cli/world_dir.hpp"
#include "cli/world_name.hpp"
#include "fs/file_system.hpp"
#include "world/start.hpp"
#include "world/world_info.hpp"

namespace larch::find {

namespace {

// The synopses are written by hand and are shown with usage errors, so an option added or changed
// below has to be changed here too. The hidden --open is left out.
constexpr const char* SEEDS_SYNOPSIS =
    "seeds --from S --count N [--start BIOME] [--biome-at CX,CY:BIOME]... [--near BIOME:R]... "
    "[--not-near BIOME:R]... [--chunks BIOME:K:R]... [--start-at X,Y] [--start-moved] "
    "[--tiles KIND:N:R]... [--trees N:R] [--limit L] [--threads T] [--shard K/M] [--resume FILE] "
    "[--json] [--where]";
constexpr const char* PLACES_SYNOPSIS =
    "places (--seed S | --world NAME|DIR [--data-dir DIR]) --biome BIOME [--from X Y] [--count N] "
    "[--within R] "
    "[--threads T] [--json]";
// Used when the first argument names neither command, so that no command's own options can be
// shown.
constexpr const char* SYNOPSIS = "seeds ... | places ...  (see --help)";

// "BIOME:R" or "N:R" split at its last ':' into two parts.
std::optional<std::pair<std::string, std::string>> split_pair(const std::string& text) {
    // Taking the last ':' lets a text of three fields be read by splitting twice: "B:5:2" gives
    // "B:5" and "2", then "B:5" gives "B" and "5". Either part may be empty; the callers' lookups
    // and number checks deal with that.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

// "X,Y" split at its only ','.
std::optional<std::pair<std::string, std::string>> split_at(const std::string& text, char mark) {
    // The mark has to occur exactly once: "3,4" gives "3" and "4", while "34" and "3,4,5" both
    // give nothing. Empty parts are passed on to the caller.
    const size_t at = text.find(mark);
    if (at == std::string::npos || text.find(mark, at + 1) != std::string::npos) {
        return std::nullopt;
    }
    return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// Both bounds are included. Text that does not parse and a number outside the bounds give the same
// empty result, so callers print one message that covers both.
std::optional<int64_t> decimal_between(const std::string& text, int64_t min, int64_t max) {
    const std::optional<int64_t> value = tools::parse_decimal(text);
    if (!value || *value < min || *value > max) {
        return std::nullopt;
    }
    return value;
}

// Words the inclusive bounds of decimal_between; callers pass the same two numbers to both, so the
// message agrees with the check.
std::string range_text(int64_t min, int64_t max) {
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

// The shared message for a failed biome lookup. It lists the accepted names, so the user can
// correct the option without opening the help.
std::string unknown_biome(const std::string& option, const std::string& name) {
    return option + ": unknown biome \"" + tools::printable(name) + "\" (" + biome_names() + ")";
}

}  // namespace

// Both ends come from one boundary function, so the end of part K is exactly the first of part K +
// 1, and no seed is lost or tested twice between processes. For count 10 in 3 parts the boundaries
// are 0, 3, 6 and 10, which gives parts of 3, 3 and 4 seeds. With fewer seeds than parts some
// parts are empty: 2 seeds in 3 parts give boundaries 0, 0, 1 and 2. Requires 1 <= shard <=
// shards, which the --shard checks ensure.
ShardRange shard_range(uint64_t count, int64_t shard, int64_t shards) {
    // floor(count * k / shards) without 128-bit arithmetic: count = q * shards + r.
    const auto m = static_cast<uint64_t>(shards);
    // Divides by the number of parts, so it must not be zero.
    const uint64_t q = count / m;
    const uint64_t r = count % m;
    // Neither product overflows: q * k is at most count, because k <= m, and r * k stays below
    // MAX_SHARDS squared, 10^12, because r < m. Only the remainder term is rounded down. At k = m
    // the sum is q * m + r, which is count itself, so the last part reaches the end of the range.
    const auto boundary = [&](uint64_t k) { return q * k + r * k / m; };
    return {boundary(static_cast<uint64_t>(shard - 1)), boundary(static_cast<uint64_t>(shard))};
}

// Exactly one of three outcomes is returned: places set, seeds set, or neither with the exit
// status to use. The options structs and raw texts are locals that CLI11 writes into through
// references during the parse, and the chosen struct is copied into the result at the end.
ParsedFindCommand parse_find_command(int argc, const char* const argv[], std::ostream& out,
                                     std::ostream& err) {
    CLI::App app{
        "Finds Larch seeds whose worlds meet conditions on where the player starts and the "
        "biomes around it, and the chunks of a biome nearest to a place.",
        TOOL};
    app.set_version_flag("--version", tools::version_text(TOOL), "Print the version and exit");
    // Exactly one subcommand is needed, so after a successful parse the code can take it that the
    // command is seeds whenever it is not places.
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Print the options of both commands and exit");
    app.footer("Run 'larch-find seeds --help' or 'larch-find places --help' for their options.");

    // These locals are bound to the options by reference, so they must stay alive and in place
    // until the parse is done. The ones ending in _text or _texts hold values that are taken apart
    // only after it.
    SeedsOptions seeds;
    std::string start_text;
    std::vector<std::string> near_texts;
    std::vector<std::string> not_near_texts;
    std::vector<std::string> biome_at_texts;
    std::vector<std::string> chunks_texts;
    std::vector<std::string> tiles_texts;
    std::string start_at_text;
    std::string trees_text;
    bool open_given = false;
    std::string shard_text;
    CLI::App* seeds_command = app.add_subcommand(
        "seeds",
        "Print, in order, every seed of [S, S + N) (wrapping at 64 bits) whose world meets "
        "every condition given, one decimal seed a line");
    // Builds a callback that stores a decimal in a field of any integer type. It dereferences the
    // parsed value without testing it, which relies on the option also having a decimal_in_range
    // check: CLI11 runs validators before the callback. That check's bounds must also fit the
    // field's type, since the cast would silently change a larger value.
    const auto decimal_into = [](auto& target) {
        return [&target](const std::string& text) {
            target =
                static_cast<std::remove_reference_t<decltype(target)>>(*tools::parse_decimal(text));
        };
    };
    seeds_command
        ->add_option_function<std::string>("--from", decimal_into(seeds.from),
                                           "First seed, a 64-bit signed integer")
        ->required()
        ->check(tools::decimal_in_range(INT64_MIN, INT64_MAX))
        ->type_name("S");
    // Zero is accepted and means an empty range. The upper bound is INT64_MAX although the field
    // is unsigned, so the conversion never changes the value.
    seeds_command
        ->add_option_function<std::string>("--count", decimal_into(seeds.count),
                                           "Number of seeds to test")
        ->required()
        ->check(tools::decimal_in_range(0, INT64_MAX))
        ->type_name("N");
    seeds_command
        ->add_option("--start", start_text,
                     "The start chunk (where the player starts) is of this biome: " +
                         biome_names() + ", in any case")
        ->type_name("BIOME");
    // Without allow_extra_args(false) a vector option would go on taking the arguments that follow
    // it. With it, each --biome-at takes one value and repeated uses add up in the vector. The
    // other repeatable conditions do the same.
    seeds_command
        ->add_option("--biome-at", biome_at_texts,
                     "The chunk at chunk position (CX, CY) is of this biome; may be given more "
                     "than once")
        ->type_name("CX,CY:BIOME")
        ->allow_extra_args(false);
    seeds_command
        ->add_option("--near", near_texts,
                     "A chunk of this biome lies within R chunks (Chebyshev, 0 to " +
                         std::to_string(MAX_NEAR_RADIUS) +
                         ") of the start chunk; may be given more than once")
        ->type_name("BIOME:R")
        ->allow_extra_args(false);
    seeds_command
        ->add_option("--not-near", not_near_texts,
                     "No chunk of this biome lies within R chunks (0 to " +
                         std::to_string(MAX_NEAR_RADIUS) +
                         ") of the start chunk; may be given more than once")
        ->type_name("BIOME:R")
        ->allow_extra_args(false);
    seeds_command
        ->add_option("--chunks", chunks_texts,
                     "At least K chunks of this biome lie within R chunks (0 to " +
                         std::to_string(MAX_NEAR_RADIUS) +
                         ") of the start chunk; may be given more than once")
        ->type_name("BIOME:K:R")
        ->allow_extra_args(false);
    // The bounds in the help text come from the same grid_coordinate calls as the check after the
    // parse, so a change to the chunk size or the start chunk reaches both.
    seeds_command
        ->add_option("--start-at", start_at_text,
                     "The player starts at grid tile (X, Y), which lies in the start chunk: "
                     "each from " +
                         std::to_string(grid_coordinate(START_CHUNK.x, 0)) + " to " +
                         std::to_string(grid_coordinate(START_CHUNK.x, CHUNK_SIZE - 1)) +
                         " (a start that is free is (" + std::to_string(DEFAULT_START.x) + ", " +
                         std::to_string(DEFAULT_START.y) + "))")
        ->type_name("X,Y");
    // Written straight into the conditions, so this flag needs no step after the parse.
    seeds_command->add_flag("--start-moved", seeds.conditions.start_moved,
                            "The start was moved: (" + std::to_string(DEFAULT_START.x) + ", " +
                                std::to_string(DEFAULT_START.y) +
                                ") is walled in or blocked, so the player starts elsewhere");
    seeds_command
        ->add_option("--tiles", tiles_texts,
                     "At least N tiles of this kind (" + tile_kind_names_text() +
                         ") in the chunks within R (0 to " + std::to_string(MAX_TREES_RADIUS) +
                         ") of the start chunk; may be given more than once")
        ->type_name("KIND:N:R")
        ->allow_extra_args(false);
    seeds_command
        ->add_option("--trees", trees_text,
                     "At least N tree tiles in the chunks within R of the start chunk: the same "
                     "as --tiles tree:N:R")
        ->type_name("N:R");
    // Gone: since the start rule moves a walled-in start, every start is open.
    seeds_command->add_flag("--open", open_given, "")->group("");
    // Left unset unless the option is given, which is how "no limit" is told from a number; zero
    // is refused.
    seeds_command
        ->add_option_function<std::string>(
            "--limit", [&](const std::string& text) { seeds.limit = *tools::parse_decimal(text); },
            "Print at most L seeds, the first ones (default: all)")
        ->check(tools::decimal_in_range(1, INT64_MAX))
        ->type_name("L");
    // An explicit 0 is refused. Leaving the option out keeps the field's 0, which stands for every
    // core.
    seeds_command
        ->add_option_function<std::string>("--threads", decimal_into(seeds.threads),
                                           "Threads that test seeds (default: every core)")
        ->check(tools::decimal_in_range(1, MAX_THREADS))
        ->type_name("T");
    seeds_command
        ->add_option("--shard", shard_text,
                     "Test only the K-th of M contiguous parts of the range (1 <= K <= M), so "
                     "that M processes give disjoint outputs whose merged union is the whole "
                     "answer")
        ->type_name("K/M");
    seeds_command
        ->add_option("--resume", seeds.resume,
                     "Keep the search's state in FILE, a checkpoint every second: on SIGINT or "
                     "SIGTERM the search saves where it was and stops; after those or a crash "
                     "the same command goes on from there. Appended (>>) to the same regular "
                     "file, the output then ends as one uninterrupted run's would; to a pipe, "
                     "the lines since the last checkpoint are printed again")
        ->type_name("FILE");
    seeds_command->add_flag("--json", seeds.json,
                            "Print JSON Lines: one object a line as seeds are found, with the "
                            "seed as a number and as a string");
    seeds_command->add_flag("--where", seeds.where,
                            "After each seed, each condition and the chunk where it was met "
                            "(with --json: \"matched\"), found again for each seed printed");

    // Its defaults apply to each option left out: one chunk, DEFAULT_WITHIN, every core, and an
    // empty from, meaning the start chunk.
    PlacesOptions places;
    std::string biome_text;
    CLI::App* places_command = app.add_subcommand(
        "places",
        "Print the chunks of a biome nearest to a chunk, nearest first by Chebyshev distance; "
        "at the same distance, by row from the top, then from the left");
    CLI::Option* seed_option =
        places_command
            ->add_option_function<std::string>(
                "--seed",
                [&](const std::string& text) { places.seed = *tools::parse_decimal(text); },
                "World seed, a 64-bit signed integer")
            ->check(tools::decimal_in_range(INT64_MIN, INT64_MAX))
            ->type_name("S");
    // The exclusion makes --seed together with --world a parse error. CLI11 does not demand that
    // one of them be given, so that is tested after the parse.
    places_command
        ->add_option("--world", places.world,
                     "World whose seed is used, by the game's name for it or its directory (its "
                     "world.json's seed, or the game's for a world made before it)")
        ->type_name("NAME|DIR")
        ->excludes(seed_option);
    places_command->add_option(
        "--data-dir", places.data_dir,
        "Look up --world's name in DIR/worlds, as the game's --data-dir does");
    places_command->add_option("--biome", biome_text, "The biome: " + biome_names())
        ->required()
        ->type_name("BIOME");
    places_command
        ->add_option_function<std::vector<std::string>>(
            "--from",
            [&](const std::vector<std::string>& texts) {
                // Indexing both texts is sound because expected(2) makes CLI11 insist on exactly
                // two values, and the range check is applied to each of them before this runs.
                places.from =
                    Vec2i{*tools::parse_decimal(texts[0]), *tools::parse_decimal(texts[1])};
            },
            "Chunk position to measure from (default: the start chunk)")
        ->expected(2)
        ->check(tools::decimal_in_range(-MAX_FROM, MAX_FROM))
        ->type_name("X Y");
    // The cap bounds how many places one run can be asked for, unlike the --count of seeds, which
    // may go up to INT64_MAX.
    places_command
        ->add_option_function<std::string>("--count", decimal_into(places.count),
                                           "How many chunks (default 1)")
        ->check(tools::decimal_in_range(1, MAX_PLACES))
        ->type_name("N");
    places_command
        ->add_option_function<std::string>(
            "--within", decimal_into(places.within),
            "Look no further than R chunks (default " + std::to_string(DEFAULT_WITHIN) + ")")
        ->check(tools::decimal_in_range(0, MAX_WITHIN))
        ->type_name("R");
    places_command
        ->add_option_function<std::string>("--threads", decimal_into(places.threads),
                                           "Threads that test chunks (default: every core)")
        ->check(tools::decimal_in_range(1, MAX_THREADS))
        ->type_name("T");
    places_command->add_flag("--json", places.json, "Print one JSON document");

    // The synopsis has to be chosen before the parse, because a failed parse prints it too. Only
    // the first argument is looked at, so if anything comes before the command name the general
    // synopsis is used.
    const bool places_named = argc > 1 && std::string_view(argv[1]) == "places";
    const bool seeds_named = argc > 1 && std::string_view(argv[1]) == "seeds";
    const char* synopsis = places_named ? PLACES_SYNOPSIS : seeds_named ? SEEDS_SYNOPSIS : SYNOPSIS;
    ParsedFindCommand result;
    // A status here means the command has already ended, with help, the version or an error
    // printed. The result goes back with neither command set, which tells main to exit with that
    // status.
    if (const std::optional<int> status =
            tools::parse_arguments(app, argc, argv, synopsis, out, err)) {
        result.status = *status;
        return result;
    }
    // Used as "return usage(...)" by the checks below. It returns a copy of result while neither
    // command has been stored in it, so the caller sees only the status; for that to hold,
    // result.places and result.seeds must be set after the last check.
    const auto usage = [&](const std::string& message) {
        err << tools::usage_error(TOOL, message, synopsis);
        result.status = tools::USAGE_STATUS;
        return result;
    };

    // Handled completely here and returned, so everything after this block concerns seeds alone.
    if (places_command->parsed()) {
        const Biome* biome = biome_named(biome_text);
        if (biome == nullptr) {
            return usage(unknown_biome("--biome", biome_text));
        }
        places.biome_id = biome->id;
        if (!places.seed && !places.world) {
            return usage("places: --seed or --world is required");
        }
        // An empty name passes the test above, since the optional is set, and so needs its own
        // message.
        if (places.world && places.world->empty()) {
            return usage("--world: the world's name is empty");
        }
        result.places = places;
        return result;
    }

    Conditions& conditions = seeds.conditions;
    // Asks whether the option was given and does not look at the text, so that an empty --start
    // value is looked up as a name and not taken for a missing condition.
    if (seeds_command->count("--start") > 0) {
        const Biome* biome = biome_named(start_text);
        if (biome == nullptr) {
            return usage(unknown_biome("--start", start_text));
        }
        conditions.start_biome = biome->id;
    }
    // The flag is still registered, in an unnamed group that keeps it out of the help, so that an
    // old command line gets this explanation and not a report of an unknown option.
    if (open_given) {
        return usage(
            "--open was removed: the start rule moves a start that is walled in, so every "
            "world's start is open; --start-moved asks for the worlds whose start was moved");
    }
    // BIOME:R of --near and --not-near.
    const auto biome_radius =
        [&](const std::string& option,
            const std::string& text) -> std::variant<NearCondition, std::string> {
        // Returns either the condition or the text of the problem, leaving it to the loop below to
        // end the parse. The checks go from the form to the biome to the radius, so the message
        // names the first part that fails.
        const auto parts = split_pair(text);
        if (!parts) {
            return option + ": \"" + tools::printable(text) + "\" is not BIOME:R";
        }
        const Biome* biome = biome_named(parts->first);
        if (biome == nullptr) {
            return unknown_biome(option, parts->first);
        }
        const std::optional<int64_t> radius = decimal_between(parts->second, 0, MAX_NEAR_RADIUS);
        if (!radius) {
            return option + ": R in \"" + tools::printable(text) + "\" is not " +
                   range_text(0, MAX_NEAR_RADIUS);
        }
        return NearCondition{biome->id, *radius};
    };
    // Both options share a syntax and a condition type, so one loop serves them, with pointers
    // leading to each one's texts and destination. Every --near is checked before the first
    // --not-near, whatever their order on the command line.
    for (const auto& [option, texts, into] :
         {std::tuple{"--near", &near_texts, &conditions.near_biomes},
          std::tuple{"--not-near", &not_near_texts, &conditions.not_near}}) {
        for (const std::string& text : *texts) {
            auto parsed = biome_radius(option, text);
            if (const std::string* problem = std::get_if<std::string>(&parsed)) {
                return usage(*problem);
            }
            into->push_back(std::get<NearCondition>(parsed));
        }
    }
    for (const std::string& text : biome_at_texts) {
        const auto parts = split_pair(text);
        // Each step passes an empty optional on to the next, so a missing ':', a missing or
        // repeated ',' and a bad number all end in the one test of x and y. For "3,-4:B" the parts
        // are "3,-4" and "B", and the position is 3 and -4.
        const auto position = parts ? split_at(parts->first, ',') : std::nullopt;
        const std::optional<int64_t> x =
            position ? decimal_between(position->first, INT64_MIN, INT64_MAX) : std::nullopt;
        const std::optional<int64_t> y =
            position ? decimal_between(position->second, INT64_MIN, INT64_MAX) : std::nullopt;
        if (!x || !y) {
            return usage("--biome-at: \"" + tools::printable(text) +
                         "\" is not CX,CY:BIOME with CX and CY 64-bit signed integers");
        }
        // parts can be dereferenced here because x and y are set only when the split at ':'
        // succeeded.
        const Biome* biome = biome_named(parts->second);
        if (biome == nullptr) {
            return usage(unknown_biome("--biome-at", parts->second));
        }
        conditions.biome_at.push_back({{*x, *y}, biome->id});
    }
    for (const std::string& text : chunks_texts) {
        // The first split takes R off the end and the second parts BIOME from K. If the first
        // fails, the second is skipped and the single test of first covers both.
        const auto last = split_pair(text);
        const auto first = last ? split_pair(last->first) : std::nullopt;
        if (!first) {
            return usage("--chunks: \"" + tools::printable(text) + "\" is not BIOME:K:R");
        }
        const Biome* biome = biome_named(first->first);
        if (biome == nullptr) {
            return usage(unknown_biome("--chunks", first->first));
        }
        // R is checked before K, although it comes later in the text, because the largest allowed
        // K is computed from it.
        const std::optional<int64_t> radius = decimal_between(last->second, 0, MAX_NEAR_RADIUS);
        if (!radius) {
            return usage("--chunks: R in \"" + tools::printable(text) + "\" is not " +
                         range_text(0, MAX_NEAR_RADIUS));
        }
        // The chunks within Chebyshev distance R form a square of side 2R + 1. For R = 2 that is 5
        // * 5 = 25, so K may be 0 to 25; for R = 0 it is the start chunk alone, so K may be 0 or
        // 1. A larger K could never be met and is refused before any search.
        const int64_t within = (2 * *radius + 1) * (2 * *radius + 1);
        const std::optional<int64_t> count = decimal_between(first->second, 0, within);
        if (!count) {
            return usage("--chunks: K in \"" + tools::printable(text) + "\" is not " +
                         range_text(0, within) + ", the chunks within R");
        }
        conditions.chunks.push_back({biome->id, *count, *radius});
    }
    if (seeds_command->count("--start-at") > 0) {
        const auto position = split_at(start_at_text, ',');
        // The first and last grid tile of the start chunk, both included, computed from
        // START_CHUNK.x and used for both X and Y. A position outside them could match no seed, so
        // it is a usage error.
        const int64_t low = grid_coordinate(START_CHUNK.x, 0);
        const int64_t high = grid_coordinate(START_CHUNK.x, CHUNK_SIZE - 1);
        const std::optional<int64_t> x =
            position ? decimal_between(position->first, low, high) : std::nullopt;
        const std::optional<int64_t> y =
            position ? decimal_between(position->second, low, high) : std::nullopt;
        if (!x || !y) {
            return usage("--start-at: \"" + tools::printable(start_at_text) +
                         "\" is not X,Y with X and Y " + range_text(low, high) +
                         ": every start lies in the start chunk");
        }
        conditions.start_at = Vec2i{*x, *y};
    }
    // KIND:N:R of --tiles; N:R of --trees is tree:N:R.
    std::vector<std::pair<std::string, std::string>> tile_texts;
    // Both spellings go into one list together with the option's name, so the loop below checks
    // them alike while its messages still name the option the user typed.
    for (const std::string& text : tiles_texts) {
        tile_texts.emplace_back("--tiles", text);
    }
    if (seeds_command->count("--trees") > 0) {
        // The "tree:" put in front makes "10:3" into "tree:10:3", the three fields the loop
        // expects. The kind tree must therefore remain a name that tile_kind_named knows.
        tile_texts.emplace_back("--trees", "tree:" + trees_text);
    }
    for (const auto& [option, text] : tile_texts) {
        // Drops the 5 characters of "tree:" so that the message quotes what the user typed; the
        // number must change if the prefix does. A --trees value of "10" becomes "tree:10", fails
        // the second split and is reported as "10" is not N:R.
        const std::string shown = option == "--trees" ? text.substr(5) : text;
        const std::string form = option == "--trees" ? "N:R" : "KIND:N:R";
        const auto last = split_pair(text);
        const auto first = last ? split_pair(last->first) : std::nullopt;
        if (!first) {
            return usage(option + ": \"" + tools::printable(shown) + "\" is not " + form);
        }
        const std::optional<TileKind> kind = tile_kind_named(first->first);
        if (!kind) {
            return usage(option + ": unknown kind of tile \"" + tools::printable(first->first) +
                         "\" (" + tile_kind_names_text() + ")");
        }
        const std::optional<int64_t> radius = decimal_between(last->second, 0, MAX_TREES_RADIUS);
        // N is limited only by its type, where K of --chunks is limited by the area within R, so a
        // number of tiles too large for the radius is accepted here.
        const std::optional<int64_t> count = decimal_between(first->second, 0, INT64_MAX);
        if (!count) {
            return usage(option + ": N in \"" + tools::printable(shown) + "\" is not " +
                         range_text(0, INT64_MAX));
        }
        if (!radius) {
            return usage(option + ": R in \"" + tools::printable(shown) + "\" is not " +
                         range_text(0, MAX_TREES_RADIUS));
        }
        // Conditions from --tiles come first, in the order given, and the one from --trees is
        // last.
        conditions.tiles.push_back({*kind, *count, *radius});
    }
    if (seeds_command->count("--shard") > 0) {
        // Without a '/' both numbers stay empty and fail the test below, so substr is never called
        // with npos.
        const size_t slash = shard_text.find('/');
        const std::optional<int64_t> k =
            slash == std::string::npos
                ? std::nullopt
                : decimal_between(shard_text.substr(0, slash), 1, MAX_SHARDS);
        const std::optional<int64_t> m =
            slash == std::string::npos
                ? std::nullopt
                : decimal_between(shard_text.substr(slash + 1), 1, MAX_SHARDS);
        // This test is what shard_range relies on: M is at least 1, so its division is defined,
        // and K is from 1 to M. "3/3" is accepted, "4/3" and "0/3" are not. Without --shard the
        // defaults 1 and 1 cover the whole range.
        if (!k || !m || *k > *m) {
            return usage("--shard: \"" + tools::printable(shard_text) +
                         "\" is not K/M with 1 <= K <= M <= " + std::to_string(MAX_SHARDS));
        }
        seeds.shard = *k;
        seeds.shards = *m;
    }
    // An empty optional means no state file, while an empty name means the option was given
    // without a usable value, as an unset shell variable in quotes would do.
    if (seeds.resume && seeds.resume->empty()) {
        return usage("--resume: the file name is empty");
    }
    // Stored only now, after the last check, so that no earlier return can carry half-checked
    // options.
    result.seeds = seeds;
    return result;
}

}  // namespace larch::find
