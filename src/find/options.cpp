#include "find/find.hpp"
#include "find/report.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include "cli/per_thread.hpp"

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
#include "cli/progress.hpp"
#include "cli/threads.hpp"
#include "cli/world_dir.hpp"
#include "cli/world_name.hpp"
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

// "BIOME:R" or "N:R" split at its last ':' into two parts.
std::optional<std::pair<std::string, std::string>> split_pair(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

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

}  // namespace

ShardRange shard_range(uint64_t count, int64_t shard, int64_t shards) {
    // floor(count * k / shards) without 128-bit arithmetic: count = q * shards + r.
    const auto m = static_cast<uint64_t>(shards);
    const uint64_t q = count / m;
    const uint64_t r = count % m;
    const auto boundary = [&](uint64_t k) { return q * k + r * k / m; };
    return {boundary(static_cast<uint64_t>(shard - 1)), boundary(static_cast<uint64_t>(shard))};
}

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

    SeedsOptions seeds;
    std::string start_text;
    std::vector<std::string> near_texts;
    std::string trees_text;
    std::string shard_text;
    CLI::App* seeds_command = app.add_subcommand(
        "seeds",
        "Print, in order, every seed of [S, S + N) (wrapping at 64 bits) whose world meets "
        "every condition given, one decimal seed per line");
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

    const bool places_named = argc > 1 && std::string_view(argv[1]) == "places";
    const bool seeds_named = argc > 1 && std::string_view(argv[1]) == "seeds";
    const char* synopsis = places_named ? PLACES_SYNOPSIS : seeds_named ? SEEDS_SYNOPSIS : SYNOPSIS;
    ParsedFindCommand result;
    if (const std::optional<int> status =
            tools::parse_arguments(app, argc, argv, synopsis, out, err)) {
        result.status = *status;
        return result;
    }
    const auto usage = [&](const std::string& message) {
        err << tools::usage_error(TOOL, message, synopsis);
        result.status = tools::USAGE_STATUS;
        return result;
    };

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
        conditions.near_biomes.push_back({biome->id, *radius});
    }
    if (seeds_command->count("--trees") > 0) {
        const auto parts = split_pair(trees_text);
        if (!parts) {
            return usage("--trees: \"" + tools::printable(trees_text) + "\" is not N:R");
        }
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

}  // namespace larch::find
