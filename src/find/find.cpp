/*
 * Turns the command line of the seeds and places commands into checked options and runs either
 * search on a oneTBB arena sized by a ThreadBudget. parse_find_command gives either a status to
 * exit with or the options of one command, and run_seeds and run_places rely on the checks it
 * made. run_seeds walks its shard in windows: threads fill a slot per block, then the calling
 * thread alone prints the slots in order and moves the ResumeState that read_resume loads and
 * write_resume saves. run_places settles the seed, and nearest_places then scans rings outwards,
 * filling and collecting in the same way.
 */
#include "find/find.hpp"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "cli/cli.hpp"
#include "cli/threads.hpp"
#include "cli/world_dir.hpp"
#include "cli/world_name.hpp"
#include "find/progress.hpp"
#include "fs/file_system.hpp"
#include "world/start.hpp"
#include "world/world_info.hpp"

namespace larch::find {

namespace {

constexpr const char* SEEDS_SYNOPSIS =
    "seeds --from S --count N [--start BIOME] [--near BIOME:R]... [--trees N:R] [--open] "
    "[--limit L] [--threads T] [--shard K/M] [--resume FILE] [--json]";
constexpr const char* PLACES_SYNOPSIS =
    "places (--seed S | --world NAME|DIR [--data-dir DIR]) --biome BIOME [--from X Y] [--count N] "
    "[--within R] "
    "[--threads T] [--json]";
constexpr const char* SYNOPSIS = "seeds ... | places ...  (see --help)";

using Json = nlohmann::ordered_json;

// Indented by two spaces. Bytes that are not valid UTF-8 are replaced, where dump's default would
// throw.
std::string json_text(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string biome_name(int32_t id) {
    return std::string(get_biome_from_id(id).name);
}

// A condition not given is written as null instead of left out, so the set of keys stays the same.
// `near` keeps the order of the command line, so the same --near options in another order make a
// different search for read_resume.
Json conditions_json(const Conditions& conditions) {
    Json near = Json::array();
    for (const NearCondition& n : conditions.near) {
        near.push_back({{"biome", biome_name(n.biome_id)}, {"within", n.radius}});
    }
    return {
        {"start", conditions.start_biome ? Json(biome_name(*conditions.start_biome)) : Json()},
        {"near", near},
        {"trees", conditions.trees ? Json{{"count", conditions.trees->count},
                                          {"within", conditions.trees->radius}}
                                   : Json()},
        {"open", conditions.open},
    };
}

// What identifies a search: a resume file holds the state of this search only.
Json search_json(const SeedsOptions& options) {
    // The thread count is left out, so a search may go on with another --threads. "json" is in,
    // because the saved state carries its seeds only in that mode and could not be continued in
    // the other.
    return {
        {"from", options.from},
        {"count", options.count},
        {"shard", {options.shard, options.shards}},
        {"limit", options.limit ? Json(*options.limit) : Json()},
        {"conditions", conditions_json(options.conditions)},
        {"json", options.json},
    };
}

// "BIOME:R" or "N:R" split at its last ':' into two parts.
std::optional<std::pair<std::string, std::string>> split_pair(const std::string& text) {
    // Only the last ':' separates: "a:b:3" gives "a:b" and "3". Either part may be empty; the
    // callers' biome and number checks deal with that.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

// Nothing both for text that is not a decimal and for a value outside [min, max], bounds included,
// so callers have one failure to report.
std::optional<int64_t> decimal_between(const std::string& text, int64_t min, int64_t max) {
    const std::optional<int64_t> value = tools::parse_decimal(text);
    if (!value || *value < min || *value > max) {
        return std::nullopt;
    }
    return value;
}

std::string range_text(int64_t min, int64_t max) {
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

std::string unknown_biome(const std::string& option, const std::string& name) {
    return option + ": unknown biome \"" + tools::printable(name) + "\" (" + biome_names() + ")";
}

// The state of a search after an interruption, in its resume file.
struct ResumeState {
    uint64_t next = 0;   // offsets of the shard's part done: [first, first + next)
    uint64_t found = 0;  // seeds found in them
    // Set when the part is finished or the limit is met. Running the same command again then tests
    // nothing: without --json it prints nothing more, with --json it prints the document again
    // from `seeds`.
    bool done = false;
    std::vector<int64_t> seeds;  // with --json: those seeds
};

// One line of compact JSON. read_resume needs every key written here, so a change of keys or of
// their meaning has to be made in both.
std::string resume_text(const SeedsOptions& options, const ResumeState& state) {
    Json document = {{"format", 1},        {"search", search_json(options)},
                     {"next", state.next}, {"found", state.found},
                     {"done", state.done}, {"seeds", state.seeds}};
    return document.dump() + "\n";
}

// Reads the state of this search; a missing file is a new search. Empty on success, else why.
std::string read_resume(const SeedsOptions& options, const std::string& path, ResumeState& state,
                        uint64_t part_size) {
    FileSystem& fs = file_system();
    ReadFailure failure;
    struct stat status {};
    const int fd = open_regular_file(fs, FileAt(path), failure, status);
    if (fd < 0) {
        // A missing file leaves `state` at its defaults, which is a search from offset 0. Any
        // other failure to open is reported, so an existing file that cannot be read is not taken
        // for a new search.
        return failure.missing() ? "" : failure.reason;
    }
    const Descriptor owner(fd);
    // Checked before the buffer is allocated, as the size of the file decides the size of the
    // buffer.
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > MAX_RESUME_FILE_SIZE) {
        return "larger than " + std::to_string(MAX_RESUME_FILE_SIZE) + " bytes";
    }
    std::string text(static_cast<size_t>(status.st_size), '\0');
    const std::optional<size_t> read =
        read_up_to(fs, fd, reinterpret_cast<uint8_t*>(text.data()), text.size());
    if (!read) {
        return std::strerror(errno);
    }
    // The read may give fewer bytes than the size said, and the zero bytes left at the end would
    // make the JSON invalid.
    text.resize(*read);
    // With exceptions off, a syntax error gives a discarded value. The missing keys and wrong
    // types that follow do throw, from at() and get(), and are caught below.
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return "not a larch-find state";
    }
    try {
        if (document.at("format") != 1) {
            return "not a larch-find state";
        }
        // Offsets mean something only within the same range, shard and conditions, so a state of
        // any other search is refused and its search shown to the user.
        if (document.at("search") != search_json(options)) {
            return "it holds another search: " + document.at("search").dump();
        }
        state.next = document.at("next").get<uint64_t>();
        state.found = document.at("found").get<uint64_t>();
        state.done = document.at("done").get<bool>();
        state.seeds = document.at("seeds").get<std::vector<int64_t>>();
    } catch (const Json::exception&) {
        return "not a larch-find state";
    }
    // Well-formed values must also fit this search. `next` past the part would make the unsigned
    // `part_size - next` wrap in run_seeds, `found` above the limit would do the same to the room
    // left, and with --json each seed counted must be present in the list.
    if (state.next > part_size || (options.limit && state.found > *options.limit) ||
        (options.json && state.seeds.size() != state.found)) {
        return "not a larch-find state";
    }
    return "";
}

// Empty once the state is in place, else the step that failed and the system's reason. The file is
// replaced as a whole, with the synced durability asked for.
std::string write_resume(const SeedsOptions& options, const std::string& path,
                         const ResumeState& state) {
    const std::string text = resume_text(options, state);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (const std::optional<WriteFailure> failure =
            replace_file(FileAt(path), std::span(bytes, text.size()), Durability::SYNCED)) {
        return std::string(failure->step) + ": " + std::strerror(failure->error);
    }
    return "";
}

// Decimal seeds, one a line.
std::string seed_lines(std::span<const int64_t> seeds) {
    std::string text;
    // The longest line is the lowest 64-bit seed: 19 digits, a minus sign and the newline make 21
    // characters. The same count shows that 24 bytes of `digits` hold any seed, so to_chars cannot
    // run out of room.
    text.reserve(seeds.size() * 21);
    for (const int64_t seed : seeds) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, seed).ptr;
        text.append(digits, end).push_back('\n');
    }
    return text;
}

}  // namespace

// The half-open offsets of part `shard`, counted from 1, of `shards` parts. Each part ends at the
// boundary where the next begins, so the parts neither overlap nor leave gaps. `shards` must be at
// least 1, as it divides.
ShardRange shard_range(uint64_t count, int64_t shard, int64_t shards) {
    // floor(count * k / shards) without 128-bit arithmetic: count = q * shards + r.
    const auto m = static_cast<uint64_t>(shards);
    // With count 10 and 3 shards, q is 3 and r is 1: the boundaries are 0, 3, 6 and 9 + 1 = 10,
    // giving parts of 3, 3 and 4 seeds. q * k never exceeds count, and r * k stays below shards
    // squared, which is the product that has to fit in 64 bits.
    const uint64_t q = count / m;
    const uint64_t r = count % m;
    const auto boundary = [&](uint64_t k) { return q * k + r * k / m; };
    return {boundary(static_cast<uint64_t>(shard - 1)), boundary(static_cast<uint64_t>(shard))};
}

// CLI11 checks what can be judged one option at a time; biomes, pairs and needs between options
// are checked after it, each with its own message. The result holds a status when the caller
// should exit, else the options of exactly one command.
ParsedFindCommand parse_find_command(int argc, const char* const argv[], std::ostream& out,
                                     std::ostream& err) {
    CLI::App app{
        "Finds Larch seeds whose worlds meet conditions on where the player starts and the "
        "biomes around it, and the chunks of a biome nearest to a place.",
        TOOL};
    app.set_version_flag("--version", tools::version_text(TOOL), "Print the version and exit");
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Print the options of both commands and exit");
    app.footer("Run 'larch-find seeds --help' or 'larch-find places --help' for their options.");

    // Numbers go straight into the options. The texts that name a biome or hold a pair are kept as
    // given and taken apart after parsing.
    SeedsOptions seeds;
    std::string start_text;
    std::vector<std::string> near_texts;
    std::string trees_text;
    std::string shard_text;
    CLI::App* seeds_command = app.add_subcommand(
        "seeds",
        "Print, in order, every seed of [S, S + N) (wrapping at 64 bits) whose world meets "
        "every condition given, one decimal seed per line");
    // Makes a callback that stores a number in `target`, converted to its type. The callback keeps
    // a reference, so the target has to live until parsing ends. The parsed value is dereferenced
    // unchecked because CLI11 runs the option's range check before its callback: each use needs
    // such a check beside it.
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
    // An option that fills a vector would otherwise also take the words after its first value.
    // With extra arguments off, each --near takes one value, and repeating it adds another.
    seeds_command
        ->add_option("--near", near_texts,
                     "A chunk of this biome lies within R chunks (Chebyshev, 0 to " +
                         std::to_string(MAX_NEAR_RADIUS) +
                         ") of the start chunk; may be given more than once")
        ->type_name("BIOME:R")
        ->allow_extra_args(false);
    seeds_command
        ->add_option("--trees", trees_text,
                     "At least N tree tiles in the chunks within R (0 to " +
                         std::to_string(MAX_TREES_RADIUS) +
                         ") of the start chunk: whole chunks are generated, tested last")
        ->type_name("N:R");
    seeds_command->add_flag("--open", seeds.conditions.open,
                            "The start is not enclosed: the player can walk away from it");
    seeds_command
        ->add_option_function<std::string>(
            "--limit", [&](const std::string& text) { seeds.limit = *tools::parse_decimal(text); },
            "Print at most L seeds, the first ones (default: all)")
        ->check(tools::decimal_in_range(1, INT64_MAX))
        ->type_name("L");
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
                     "Keep the search's state in FILE: on SIGINT or SIGTERM the search saves "
                     "where it was and stops; the same command again goes on from there, "
                     "printing only the seeds not printed yet (with --json: all of them)")
        ->type_name("FILE");
    seeds_command->add_flag("--json", seeds.json,
                            "Print one JSON document with the conditions and the seeds");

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
    // CLI11 refuses --world together with --seed here; that one of the two is given at all is
    // checked after parsing.
    places_command
        ->add_option("--world", places.world,
                     "World whose seed is used, by the game's name for it or its directory (its "
                     "world.json's seed, or the game's for a world made before it)")
        ->type_name("NAME|DIR")
        ->excludes(seed_option);
    // Has an effect only together with --world: run_places does not read it when the seed is given
    // directly.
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
                // expected(2) makes both texts present, and the range check has passed on each
                // before this runs.
                places.from =
                    Vec2i{*tools::parse_decimal(texts[0]), *tools::parse_decimal(texts[1])};
            },
            "Chunk position to measure from (default: the start chunk)")
        ->expected(2)
        ->check(tools::decimal_in_range(-MAX_FROM, MAX_FROM))
        ->type_name("X Y");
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

    // The usage line is needed before parsing, since parsing may be what fails, so the command is
    // read from the first argument directly. If that is anything else, such as an option, the
    // general synopsis is used.
    const bool places_named = argc > 1 && std::string_view(argv[1]) == "places";
    const bool seeds_named = argc > 1 && std::string_view(argv[1]) == "seeds";
    const char* synopsis = places_named ? PLACES_SYNOPSIS : seeds_named ? SEEDS_SYNOPSIS : SYNOPSIS;
    ParsedFindCommand result;
    if (const std::optional<int> status =
            tools::parse_arguments(app, argc, argv, synopsis, out, err)) {
        result.status = *status;
        return result;
    }
    // Prints the message and gives the result back with only its status set: `seeds` and `places`
    // are filled in just before the successful returns, so a refused command carries no options.
    const auto usage = [&](const std::string& message) {
        err << tools::usage_error(TOOL, message, synopsis);
        result.status = tools::USAGE_STATUS;
        return result;
    };

    // Exactly one subcommand is required, so when it is not places, everything below is about
    // seeds.
    if (places_command->parsed()) {
        const Biome* biome = biome_named(biome_text);
        if (biome == nullptr) {
            return usage(unknown_biome("--biome", biome_text));
        }
        places.biome_id = biome->id;
        if (!places.seed && !places.world) {
            return usage("places: --seed or --world is required");
        }
        if (places.world && places.world->empty()) {
            return usage("--world: the world's name is empty");
        }
        result.places = places;
        return result;
    }

    Conditions& conditions = seeds.conditions;
    // Asks whether the option was given, not whether its text is empty, so an empty biome name is
    // looked up and not mistaken for no condition. --trees and --shard are tested in the same way.
    if (seeds_command->count("--start") > 0) {
        const Biome* biome = biome_named(start_text);
        if (biome == nullptr) {
            return usage(unknown_biome("--start", start_text));
        }
        conditions.start_biome = biome->id;
    }
    for (const std::string& text : near_texts) {
        const auto parts = split_pair(text);
        if (!parts) {
            return usage("--near: \"" + tools::printable(text) + "\" is not BIOME:R");
        }
        const Biome* biome = biome_named(parts->first);
        if (biome == nullptr) {
            return usage(unknown_biome("--near", parts->first));
        }
        const std::optional<int64_t> radius = decimal_between(parts->second, 0, MAX_NEAR_RADIUS);
        if (!radius) {
            return usage("--near: R in \"" + tools::printable(text) + "\" is not " +
                         range_text(0, MAX_NEAR_RADIUS));
        }
        conditions.near.push_back({biome->id, *radius});
    }
    if (seeds_command->count("--trees") > 0) {
        const auto parts = split_pair(trees_text);
        if (!parts) {
            return usage("--trees: \"" + tools::printable(trees_text) + "\" is not N:R");
        }
        // Both halves are parsed before either is reported; when both are wrong, the message is
        // about N.
        const std::optional<int64_t> count = decimal_between(parts->first, 0, INT64_MAX);
        const std::optional<int64_t> radius = decimal_between(parts->second, 0, MAX_TREES_RADIUS);
        if (!count) {
            return usage("--trees: N in \"" + tools::printable(trees_text) + "\" is not " +
                         range_text(0, INT64_MAX));
        }
        if (!radius) {
            return usage("--trees: R in \"" + tools::printable(trees_text) + "\" is not " +
                         range_text(0, MAX_TREES_RADIUS));
        }
        conditions.trees = TreesCondition{*count, *radius};
    }
    if (seeds_command->count("--shard") > 0) {
        // Text without a '/' leaves both numbers unset and so fails the test below, as does "3/2",
        // where K is above M. "2/2" passes and means the second half of the range.
        const size_t slash = shard_text.find('/');
        const std::optional<int64_t> k =
            slash == std::string::npos
                ? std::nullopt
                : decimal_between(shard_text.substr(0, slash), 1, MAX_SHARDS);
        const std::optional<int64_t> m =
            slash == std::string::npos
                ? std::nullopt
                : decimal_between(shard_text.substr(slash + 1), 1, MAX_SHARDS);
        if (!k || !m || *k > *m) {
            return usage("--shard: \"" + tools::printable(shard_text) +
                         "\" is not K/M with 1 <= K <= M <= " + std::to_string(MAX_SHARDS));
        }
        seeds.shard = *k;
        seeds.shards = *m;
    }
    if (seeds.resume && seeds.resume->empty()) {
        return usage("--resume: the file name is empty");
    }
    result.seeds = seeds;
    return result;
}

// Returns 0 when the part was searched to its end or to the limit, even if no seed was found,
// INTERRUPTED_STATUS when it was stopped before that, and 1 when reading the state or writing
// anything fails.
int run_seeds(const SeedsOptions& options, std::ostream& out, std::ostream& err,
              bool err_is_terminal, const std::atomic<bool>& interrupted) {
    const ShardRange part = shard_range(options.count, options.shard, options.shards);
    const uint64_t part_size = part.end - part.first;
    // With --from 100, --count 10 and --shard 2/3 the part is [3, 6), so its first seed is 103.
    // The addition wraps, as the range may run past the largest 64-bit seed. state.next counts
    // from here, not from --from.
    const int64_t part_first = add_wrapping(options.from, static_cast<int64_t>(part.first));

    ResumeState state;
    if (options.resume) {
        const std::string problem = read_resume(options, *options.resume, state, part_size);
        if (!problem.empty()) {
            err << TOOL << ": cannot resume from " << tools::printable(*options.resume) << ": "
                << problem << "\n";
            return 1;
        }
    }
    // True also when there is no state file to write. The failure is already reported when this
    // gives false, so callers only have to return.
    const auto save = [&]() {
        if (!options.resume) {
            return true;
        }
        const std::string problem = write_resume(options, *options.resume, state);
        if (!problem.empty()) {
            err << TOOL << ": cannot write " << tools::printable(*options.resume) << ": " << problem
                << "\n";
        }
        return problem.empty();
    };
    const auto limit_reached = [&]() { return options.limit && state.found >= *options.limit; };

    // Holds the limit on oneTBB's threads for as long as it lives, so it is declared before the
    // arena and destroyed after it.
    const tools::ThreadBudget threads(TOOL, options.threads, err);
    tbb::task_arena arena(threads.count());
    // Each thread gets its own tester, made from the conditions the first time it asks for one, so
    // testers are not shared between blocks running at once.
    tbb::enumerable_thread_specific<SeedTester> testers(options.conditions);
    std::optional<Progress> bar;
    if (err_is_terminal) {
        bar.emplace(err, "seeds", part_size);
        bar->set(state.next);
    }

    // Windows of blocks: all threads test a window's blocks, then the window's finished
    // blocks are printed in order and the state moves past them. A window aims at a quarter
    // of a second, so that an interruption is answered soon and a checkpoint loses little.
    constexpr uint64_t BLOCK = 1024;  // seeds
    const auto thread_count = static_cast<uint64_t>(threads.count());
    uint64_t window_blocks = thread_count * 8;
    auto last_save = std::chrono::steady_clock::now();
    constexpr auto SAVE_INTERVAL = std::chrono::seconds(5);
    // Writing the state first means that a file that cannot be written ends the run before any
    // seed is tested or printed. A finished search is left alone here.
    if (!state.done && !save()) {
        return 1;
    }
    while (!state.done && state.next < part_size && !limit_reached()) {
        if (interrupted.load()) {
            break;
        }
        const uint64_t left = part_size - state.next;
        // Rounded up, so a short last block counts: 2500 seeds left make (2500 + 1023) / 1024 = 3
        // blocks, the last of 452 seeds.
        const uint64_t blocks = std::min(window_blocks, (left + BLOCK - 1) / BLOCK);
        std::vector<std::vector<int64_t>> found(blocks);
        std::vector<std::string> lines(blocks);  // the block's seeds as text, one a line
        // One char for each block, not a vector<bool>: that packs flags into shared words, and
        // threads setting neighbouring flags at the same time would race.
        std::vector<char> finished(blocks, 0);
        const auto started = std::chrono::steady_clock::now();
        arena.execute([&] {
            tbb::parallel_for(uint64_t{0}, blocks, [&](uint64_t b) {
                // state.next stands still while the blocks run, so every thread may read it
                // without a lock. Each block writes only to its own slots of `found`, `lines` and
                // `finished`.
                const uint64_t offset = state.next + b * BLOCK;
                const uint64_t size = std::min(BLOCK, part_size - offset);
                finished[b] = find_seeds(testers.local(),
                                         add_wrapping(part_first, static_cast<int64_t>(offset)),
                                         size, found[b], interrupted);
                if (!options.json) {
                    lines[b] = seed_lines(found[b]);
                }
            });
        });
        const auto took = std::chrono::steady_clock::now() - started;
        // Stops at the first unfinished block even when later ones are finished, because
        // state.next can only say that everything before it is done. If blocks 0, 1 and 3 finished
        // but 2 did not, the state moves by two blocks, and block 3 is tested again after a
        // resume.
        for (uint64_t b = 0; b < blocks && finished[b] && !limit_reached(); ++b) {
            const uint64_t size = std::min(BLOCK, part_size - state.next);
            // The loop's condition has just shown that the limit is not reached, so the
            // subtraction cannot wrap. With a limit of 10, 8 found and 5 in this block, 2 are
            // taken; `lines` holds all 5, so those 2 are turned into text again.
            const uint64_t room = options.limit ? *options.limit - state.found : UINT64_MAX;
            const std::span<const int64_t> taken =
                std::span(found[b]).first(std::min<uint64_t>(found[b].size(), room));
            state.found += taken.size();
            if (options.json) {
                state.seeds.insert(state.seeds.end(), taken.begin(), taken.end());
            } else if (taken.size() == found[b].size()) {
                out << lines[b];
            } else {
                out << seed_lines(taken);
            }
            state.next += size;
        }
        if (!options.json) {
            out.flush();
        }
        // Output is flushed and checked before the state is saved, so that a saved state does not
        // move past seeds that failed to be written. After a failure here the run ends without
        // another save.
        if (!out) {
            err << TOOL << ": cannot write the seeds: " << std::strerror(errno) << "\n";
            return 1;
        }
        if (bar) {
            bar->set(state.next);
        }
        // Looked at once a window, so the time between saves can exceed the interval by about the
        // length of a window.
        if (options.resume && std::chrono::steady_clock::now() - last_save >= SAVE_INTERVAL) {
            if (!save()) {
                return 1;
            }
            last_save = std::chrono::steady_clock::now();
        }
        // Between 100 and 400 ms the window keeps its size. With 8 threads it starts at 64 blocks
        // and may double up to 32768; halving gives 32, 16 and 8, then stops, so there is at least
        // one block for each thread. A window shortened by the end of the part can double the size
        // too, but no window follows it.
        if (took < std::chrono::milliseconds(100)) {
            window_blocks = std::min(window_blocks * 2, thread_count * 4096);
        } else if (took > std::chrono::milliseconds(400) && window_blocks > thread_count) {
            window_blocks /= 2;
        }
    }
    if (bar) {
        bar->finish();
    }
    // Judged by the state and not by the interrupt flag: a signal that comes after the last block
    // was taken, or after the limit was met, still ends as a finished search.
    const bool stopped = !state.done && state.next < part_size && !limit_reached();
    if (stopped) {
        // Without a state file nothing can be continued. Seeds already printed stand, but with
        // --json nothing has been printed, as the document is written only at the end.
        if (!options.resume) {
            return INTERRUPTED_STATUS;
        }
        if (!save()) {
            return 1;
        }
        err << TOOL << ": interrupted; " << tools::printable(*options.resume)
            << " holds where the search was: the same command goes on from there\n";
        return INTERRUPTED_STATUS;
    }
    // Saved before the JSON document is written, so if that output fails, the same command can
    // print the document again without searching.
    state.done = true;
    if (!save()) {
        return 1;
    }
    if (options.json) {
        Json document = search_json(options);
        // The "json" key only tells resume files apart. The rest of the search description doubles
        // as the head of the printed document.
        document.erase("json");
        document["seeds"] = state.seeds;
        out << json_text(document) << "\n" << std::flush;
        if (!out) {
            err << TOOL << ": cannot write the seeds: " << std::strerror(errno) << "\n";
            return 1;
        }
    }
    return 0;
}

// The first `count` places in order of distance, or fewer when the rings up to `within` hold
// fewer. A thread count below 1 is taken as 1.
std::vector<Place> nearest_places(int64_t seed, int32_t biome_id, Vec2i from, int64_t count,
                                  int64_t within, int threads) {
    std::vector<Place> places;
    tbb::task_arena arena(std::max(threads, 1));
    // Rings in batches, each ring's chunks found on one thread, the rings then taken in order
    // until there are enough. A batch holds about twice the chunks of the one before, from a
    // few thousand a thread (a near biome answers at once) to 2^21 (a far one keeps every
    // thread busy with many rings).
    int64_t batch_chunks = int64_t{4096} * std::max(threads, 1);
    constexpr int64_t MAX_BATCH_CHUNKS = int64_t{1} << 21;
    int64_t next = 0;
    while (next <= within && static_cast<int64_t>(places.size()) < count) {
        int64_t last = next;
        // Ring 0 is the one chunk itself, and ring d has 8 * d chunks. With one thread the first
        // batch runs until it holds 4096: rings 0 to 32 make 65 * 65 = 4225 chunks. The next aims
        // at 8192 and takes rings 33 to 56, which hold 8544.
        int64_t chunks = next == 0 ? 1 : 8 * next;
        while (last < within && chunks < batch_chunks) {
            ++last;
            chunks += 8 * last;
        }
        batch_chunks = std::min(batch_chunks * 2, MAX_BATCH_CHUNKS);
        std::vector<std::vector<Place>> rings(static_cast<size_t>(last - next + 1));
        arena.execute([&] {
            tbb::parallel_for(next, last + 1, [&](int64_t d) {
                // Each distance has its own slot, so rings may finish in any order without a lock.
                // The loop below reads the slots by distance, which keeps the answer the same for
                // any number of threads.
                find_places_in_ring(seed, biome_id, from, d, rings[static_cast<size_t>(d - next)]);
            });
        });
        for (const std::vector<Place>& ring : rings) {
            for (const Place& place : ring) {
                // A batch can find more than was asked for. The surplus comes last in the order,
                // so the places dropped are the farthest, or the later ones of the same ring.
                if (static_cast<int64_t>(places.size()) < count) {
                    places.push_back(place);
                }
            }
        }
        next = last + 1;
    }
    return places;
}

int run_places(const PlacesOptions& options, std::ostream& out, std::ostream& err) {
    int64_t seed = 0;
    if (options.world) {
        std::string error;
        const std::optional<std::string> world = tools::world_directory(
            *options.world, process_location_inputs(options.data_dir), error);
        if (!world) {
            err << TOOL << ": " << error << "\n";
            return 1;
        }
        // Only checks that the world can be listed; the path it gives is not needed. It comes
        // before the seed is asked for, so a wrong directory is reported as such.
        if (!tools::world_chunks_directory(*world, error)) {
            err << TOOL << ": " << error << "\n";
            return 1;
        }
        int status = 1;
        // No seed is passed as asked for, since --seed and --world exclude each other. On failure
        // world_seed sets both the message and the status to exit with.
        const std::optional<int64_t> world_seed =
            tools::world_seed(*world, std::nullopt, error, status);
        if (!world_seed) {
            err << TOOL << ": " << error << "\n";
            return status;
        }
        seed = *world_seed;
    } else {
        // Relies on parse_find_command having refused options with neither a seed nor a world; a
        // caller that fills in the options itself has to keep to that.
        seed = *options.seed;
    }
    const Vec2i from = options.from ? *options.from : START_CHUNK;
    const tools::ThreadBudget threads(TOOL, options.threads, err);
    const std::vector<Place> places = nearest_places(seed, options.biome_id, from, options.count,
                                                     options.within, threads.count());
    const std::string name = biome_name(options.biome_id);
    if (options.json) {
        Json list = Json::array();
        for (const Place& p : places) {
            list.push_back({{"chunk", {p.chunk.x, p.chunk.y}},
                            {"centre", {p.centre.x, p.centre.y}},
                            {"distance", p.distance}});
        }
        const Json document = {{"seed", seed},
                               {"biome", name},
                               {"from", {from.x, from.y}},
                               {"within", options.within},
                               {"count", options.count},
                               {"places", list}};
        out << json_text(document) << "\n";
    } else {
        for (const Place& p : places) {
            out << "chunk " << p.chunk.x << " " << p.chunk.y << "  centre " << p.centre.x << " "
                << p.centre.y << "  distance " << p.distance << "\n";
        }
    }
    // Flushed here so that a failed write shows in the stream's state now, while it can still
    // change the exit status.
    out.flush();
    if (!out) {
        err << TOOL << ": cannot write the places: " << std::strerror(errno) << "\n";
        return 1;
    }
    // Finding nothing is status 1 with a line on `err`. With --json the document has been printed
    // by then, with an empty list of places.
    if (places.empty()) {
        err << TOOL << ": no " << name << " chunk within " << options.within << " chunks of chunk "
            << from.x << " " << from.y << "\n";
        return 1;
    }
    return 0;
}

}  // namespace larch::find
