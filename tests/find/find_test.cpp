/*
 * Checks the seed search and the place search against answers worked out the slow way, by
 * generating chunks whole. World holds those answers for one seed and keeps its chunks, and the
 * table test holds SeedTester to them; the tests of the printed seeds then use SeedTester as their
 * reference, so they are only as good as that table. Command-line tests go through run, which
 * parses the arguments, calls the seed or place command in this process and returns its status and
 * both outputs. The resume tests make several runs on one state file, so the order of their runs
 * matters.
 */
#include "find/find.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "find/search.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk.hpp"
#include "world/start.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace larch::find {
namespace {

// What full generation says of a seed's world: the start, and the chunks around it generated
// whole.
struct World {
    // start must stay declared before start_chunk: members are initialised in declaration order,
    // and start_chunk is computed from start.grid.
    StartPlace start;
    Vec2i start_chunk;
    std::map<std::pair<int64_t, int64_t>, Chunk> chunks;
    int64_t seed;

    explicit World(int64_t s)
        : start(find_start(s)), start_chunk(chunk_of_grid(start.grid)), seed(s) {}

    // Generates a chunk at its first request and keeps it. The reference stays valid while further
    // chunks are added, since inserting into a std::map does not move its entries. Filling the map
    // is also why this and the methods below are not const.
    const Chunk& chunk(Vec2i c) {
        auto found = chunks.find({c.x, c.y});
        if (found == chunks.end()) {
            found = chunks.emplace(std::pair{c.x, c.y}, generate_chunk(c, seed)).first;
        }
        return found->second;
    }
    // Looks at the (2r + 1)^2 chunks around the seed's own start chunk and stops at the first
    // match, so chunks after it may stay ungenerated.
    bool near_to(int32_t biome, int64_t r) {
        for (int64_t x = start_chunk.x - r; x <= start_chunk.x + r; ++x) {
            for (int64_t y = start_chunk.y - r; y <= start_chunk.y + r; ++y) {
                if (chunk({x, y}).biome_id == biome) {
                    return true;
                }
            }
        }
        return false;
    }
    int64_t trees(int64_t r) {
        int64_t n = 0;
        for (int64_t x = start_chunk.x - r; x <= start_chunk.x + r; ++x) {
            for (int64_t y = start_chunk.y - r; y <= start_chunk.y + r; ++y) {
                for (const auto& column : chunk({x, y}).tiles) {
                    for (const Tile& t : column) {
                        n += t.interaction == TREE;
                    }
                }
            }
        }
        return n;
    }
};

std::vector<int64_t> table_seeds() {
    std::vector<int64_t> seeds;
    for (int64_t s = 0; s < 60; ++s) {
        seeds.push_back(s);
    }
    for (const int64_t s :
         {int64_t{248}, int64_t{294}, GAME_SEED, int64_t{-1}, int64_t{-123456789},
          std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
        seeds.push_back(s);
    }
    return seeds;
}

TEST(SeedTester, EveryConditionAgreesWithFullGeneration) {
    struct Case {
        Conditions conditions;
        std::function<bool(World&)> expected;
        bool both = false;  // the table holds seeds that meet it and seeds that do not
    };
    std::vector<Case> cases;
    for (const Biome& b : biome_list) {
        const int32_t id = b.id;
        cases.push_back({{.start_biome = id},
                         [id](World& w) { return w.chunk(w.start_chunk).biome_id == id; },
                         true});
        // Only radius 0 has to show both answers. A wider square makes a match likelier, so at 1
        // and 2 the table may hold no seed that fails.
        for (const int64_t r : {0, 1, 2}) {
            cases.push_back({{.near_biomes = {{id, r}}},
                             [id, r](World& w) { return w.near_to(id, r); },
                             r == 0});
        }
    }
    cases.push_back({{.open = true}, [](World& w) { return w.start.open; }});
    // Zero trees is met by every seed, the edge where a count compares as at least 0. Only 40 in
    // the start chunk has to split the table. The lambdas copy n and r, which are gone by the time
    // they are called.
    for (const auto& [n, r] :
         {std::pair{0, 0}, std::pair{1, 0}, std::pair{40, 0}, std::pair{150, 1}}) {
        cases.push_back({{.trees = TreesCondition{n, r}},
                         [n = n, r = r](World& w) { return w.trees(r) >= n; },
                         n == 40});
    }
    cases.push_back({{.start_biome = lake_biome.id, .near_biomes = {{desert_biome.id, 2}}},
                     [](World& w) {
                         return w.chunk(w.start_chunk).biome_id == lake_biome.id &&
                                w.near_to(desert_biome.id, 2);
                     },
                     true});
    cases.push_back({{.start_biome = forest_biome.id,
                      .near_biomes = {{lake_biome.id, 1}, {grasslands_biome.id, 1}},
                      .trees = TreesCondition{30, 0},
                      .open = true},
                     [](World& w) {
                         return w.chunk(w.start_chunk).biome_id == forest_biome.id &&
                                w.near_to(lake_biome.id, 1) && w.near_to(grasslands_biome.id, 1) &&
                                w.trees(0) >= 30 && w.start.open;
                     },
                     true});

    // Built once and shared by the cases, so chunks generated for one serve the next. The widest
    // radius is 2, or 25 chunks, so the 67 seeds generate at most 67 * 25 = 1675 chunks however
    // many cases there are.
    std::vector<World> worlds;
    for (const int64_t seed : table_seeds()) {
        worlds.emplace_back(seed);
    }
    for (size_t c = 0; c < cases.size(); ++c) {
        SeedTester tester(cases[c].conditions);
        int yes = 0;
        for (World& world : worlds) {
            const bool expected = cases[c].expected(world);
            ASSERT_EQ(tester.matches(world.seed), expected)
                << "case " << c << " seed " << world.seed;
            yes += expected;
        }
        if (cases[c].both) {
            EXPECT_GT(yes, 0) << "case " << c;
            EXPECT_LT(yes, static_cast<int>(worlds.size())) << "case " << c;
        }
    }
}

struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Output that, with a flag, raises it at its first write: an interruption right after the
// first seeds a search prints.
class TrippingBuffer : public std::stringbuf {
public:
    explicit TrippingBuffer(std::atomic<bool>* trip) : trip_(trip) {}

protected:
    // A stream hands strings to xsputn, and single characters to overflow when the buffer has no
    // room, so both are overridden to catch the first write whichever way it comes. The flag goes
    // up before the text is stored, but the text is still kept and shows in str().
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        raise();
        return std::stringbuf::xsputn(text, n);
    }
    int_type overflow(int_type c) override {
        raise();
        return std::stringbuf::overflow(c);
    }

private:
    // Runs at every write, not just the first; setting the flag again changes nothing. A null
    // pointer makes this a plain string buffer.
    void raise() {
        if (trip_ != nullptr) {
            *trip_ = true;
        }
    }
    // Not owned: the flag must outlive the buffer.
    std::atomic<bool>* trip_;
};

// Runs the command line; `interrupted` stops the search when it becomes true, and with
// `trip_on_output` the first seed printed makes it true.
Ran run(const std::vector<std::string>& args, const std::atomic<bool>* interrupted = nullptr,
        std::atomic<bool>* trip_on_output = nullptr) {
    std::vector<const char*> argv{"larch-find"};
    for (const std::string& a : args) {
        // argv borrows the characters of args, which stays unchanged until the command has run.
        argv.push_back(a.c_str());
    }
    TrippingBuffer out_buffer(trip_on_output);
    std::ostream out(&out_buffer);
    std::ostringstream err;
    const ParsedFindCommand command =
        parse_find_command(static_cast<int>(argv.size()), argv.data(), out, err);
    // Stands as the result when parsing yields neither command, as with a usage error.
    int status = command.status;
    static const std::atomic<bool> never{false};
    // The flag the output raises and the flag the search reads must be the same object, so
    // trip_on_output replaces any interrupted passed with it.
    if (trip_on_output != nullptr) {
        interrupted = trip_on_output;
    }
    if (command.seeds) {
        status = run_seeds(*command.seeds, out, err, false, interrupted ? *interrupted : never);
    } else if (command.places) {
        status = run_places(*command.places, out, err);
    }
    return {status, out_buffer.str(), err.str()};
}

std::vector<std::string> seeds_args(std::vector<std::string> extra) {
    // Covers seeds -3000 to 5999. Extra options go at the end, so the search itself stays the same
    // from test to test unless an extra option narrows it.
    std::vector<std::string> args{"seeds",   "--from", "-3000",  "--count", "9000",
                                  "--start", "LAKE",   "--near", "desert:2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(RunSeeds, PrintsTheMatchingSeedsInOrder) {
    const Ran ran = run(seeds_args({"--threads", "1"}));
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::ostringstream expected;
    SeedTester tester({.start_biome = lake_biome.id, .near_biomes = {{desert_biome.id, 2}}});
    int n = 0;
    for (int64_t seed = -3000; seed < 6000; ++seed) {
        if (tester.matches(seed)) {
            expected << seed << "\n";
            ++n;
        }
    }
    // Keeps the comparison from passing on an empty or nearly empty answer.
    EXPECT_GT(n, 10);
    EXPECT_EQ(ran.out, expected.str());
}

TEST(RunSeeds, EveryThreadCountAndShardSplitGivesTheSameSeeds) {
    const std::string whole = run(seeds_args({"--threads", "1"})).out;
    for (const char* threads : {"2", "3", "8"}) {
        EXPECT_EQ(run(seeds_args({"--threads", threads})).out, whole) << threads;
    }
    for (const int shards : {2, 3, 4, 7}) {
        std::string joined;
        // Shards are numbered from 1. Their outputs are joined in that order with no sorting, so
        // each part must be a contiguous stretch of the range. 9000 seeds do not divide by 7,
        // which also tests uneven parts.
        for (int k = 1; k <= shards; ++k) {
            const Ran part = run(seeds_args(
                {"--shard", std::to_string(k) + "/" + std::to_string(shards), "--threads", "3"}));
            ASSERT_EQ(part.status, 0) << part.err;
            joined += part.out;
        }
        EXPECT_EQ(joined, whole) << shards << " shards";
    }
}

TEST(ShardRange, PartsAreContiguousDisjointAndCoverTheRange) {
    // Counts of 0, 1 and 5 are below some of the shard numbers and force empty parts, which are
    // allowed. The largest count would overflow 64 bits if simply multiplied by k from 3 on.
    for (const uint64_t count : {uint64_t{0}, uint64_t{1}, uint64_t{5}, uint64_t{1000},
                                 uint64_t{std::numeric_limits<int64_t>::max()}}) {
        for (const int64_t shards : {int64_t{1}, int64_t{3}, int64_t{7}, MAX_SHARDS}) {
            uint64_t at = 0;
            // at carries the end of the previous part, so equality with the next first rules out
            // both gaps and overlaps. Only the first 50 parts are walked; the end of the last is
            // checked separately below.
            for (int64_t k = 1; k <= std::min<int64_t>(shards, 50); ++k) {
                const ShardRange part = shard_range(count, k, shards);
                EXPECT_EQ(part.first, at);
                EXPECT_LE(part.first, part.end);
                at = part.end;
            }
            EXPECT_EQ(shard_range(count, shards, shards).end, count);
        }
    }
}

TEST(RunSeeds, RangeWrapsAtSixtyFourBitsAndLimitTakesTheFirst) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    // From max - 20, 21 seeds run up to max and the other 19 start again at the minimum. Output
    // follows the range, so the large positive seeds come before the negative ones.
    const Ran ran =
        run({"seeds", "--from", std::to_string(max - 20), "--count", "40", "--near", "lake:0"});
    ASSERT_EQ(ran.status, 0);
    std::ostringstream expected;
    SeedTester tester({.near_biomes = {{lake_biome.id, 0}}});
    std::vector<int64_t> seeds;
    for (int64_t i = 0; i < 40; ++i) {
        const int64_t seed = add_wrapping(max - 20, i);
        if (tester.matches(seed)) {
            expected << seed << "\n";
            seeds.push_back(seed);
        }
    }
    EXPECT_EQ(ran.out, expected.str());
    // More than three matches are needed both to index seeds[2] and for --limit 3 to cut anything
    // off.
    ASSERT_GT(seeds.size(), 3u);
    const Ran limited = run({"seeds", "--from", std::to_string(max - 20), "--count", "40", "--near",
                             "lake:0", "--limit", "3"});
    EXPECT_EQ(limited.out, std::to_string(seeds[0]) + "\n" + std::to_string(seeds[1]) + "\n" +
                               std::to_string(seeds[2]) + "\n");
}

TEST(RunSeeds, JsonHoldsTheConditionsAndTheSeeds) {
    const Ran ran = run({"seeds", "--from", "0", "--count", "10", "--start", "forest", "--near",
                         "Lake:1", "--trees", "5:0", "--open", "--json"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto doc = nlohmann::json::parse(ran.out);
    // The biomes were typed as forest and Lake; the document gives their proper names whatever the
    // case typed.
    EXPECT_EQ(doc["conditions"]["start"], "Forest");
    EXPECT_EQ(doc["conditions"]["near"][0]["biome"], "Lake");
    EXPECT_EQ(doc["conditions"]["near"][0]["within"], 1);
    EXPECT_EQ(doc["conditions"]["trees"]["count"], 5);
    EXPECT_EQ(doc["conditions"]["open"], true);
    SeedTester tester({.start_biome = forest_biome.id,
                       .near_biomes = {{lake_biome.id, 1}},
                       .trees = TreesCondition{5, 0},
                       .open = true});
    std::vector<int64_t> expected;
    for (int64_t s = 0; s < 10; ++s) {
        if (tester.matches(s)) {
            expected.push_back(s);
        }
    }
    EXPECT_EQ(doc["seeds"].get<std::vector<int64_t>>(), expected);
}

TEST(RunSeeds, ResumeAfterAnInterruptionPrintsTheRest) {
    const testing::TempDir dir;
    const std::string state = (dir.path() / "state.json").string();
    // One thread, so that the first window of seeds (8 blocks of 1024) is a part of the range.
    const std::vector<std::string> args = {"seeds",   "--from",    "-3000",  "--count",  "40000",
                                           "--start", "LAKE",      "--near", "desert:2", "--resume",
                                           state,     "--threads", "1"};
    // The first nine arguments are the search alone, without --resume, the state file and the
    // thread count.
    std::vector<std::string> plain(args.begin(), args.begin() + 9);
    const std::string whole = run(plain).out;

    // Stopped before it starts: nothing printed, the state at the beginning.
    const std::atomic<bool> stop{true};
    const Ran first = run(args, &stop);
    EXPECT_EQ(first.status, INTERRUPTED_STATUS);
    EXPECT_EQ(first.out, "");
    EXPECT_NE(first.err.find("interrupted"), std::string::npos) << first.err;
    // Stopped right after its first seeds, then stopped again: what the runs printed, joined,
    // is the whole answer, each seed once.
    std::atomic<bool> tripped{false};
    // The flag goes up at the first seed printed. The output must be shorter than the whole, or
    // the run would have finished and left nothing to resume.
    const Ran second = run(args, nullptr, &tripped);
    EXPECT_EQ(second.status, INTERRUPTED_STATUS);
    ASSERT_FALSE(second.out.empty());
    ASSERT_LT(second.out.size(), whole.size());
    // Has to be lowered again, or the third run would start out interrupted and print nothing,
    // like the first one.
    tripped = false;
    const Ran third = run(args, nullptr, &tripped);
    EXPECT_EQ(third.status, INTERRUPTED_STATUS);
    ASSERT_FALSE(third.out.empty());
    const Ran fourth = run(args);
    EXPECT_EQ(fourth.status, 0) << fourth.err;
    // Fails if a resumed run repeats a seed already printed or skips one that was found but not
    // printed before the stop.
    EXPECT_EQ(second.out + third.out + fourth.out, whole);
    // A finished search prints nothing more.
    EXPECT_EQ(run(args).out, "");

    // The state of another search is refused, not continued.
    const Ran other = run(seeds_args({"--resume", state, "--limit", "5"}));
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("holds another search"), std::string::npos) << other.err;
    // The temporary stream closes at the end of the statement, so the broken text is on disk
    // before the next run reads it. That run must fail, not start over.
    std::ofstream(state) << "not json";
    EXPECT_EQ(run(args).status, 1);
}

TEST(RunSeeds, ResumeWithJsonPrintsTheWholeDocument) {
    const testing::TempDir dir;
    const std::string state = (dir.path() / "state.json").string();
    const std::vector<std::string> args = seeds_args({"--resume", state, "--json"});
    const std::string whole = run(seeds_args({"--json"})).out;
    const std::atomic<bool> stop{true};
    // Unlike the plain listing, where each run prints only what is new, the resumed run has to
    // give one complete document, equal to that of an uninterrupted search.
    EXPECT_EQ(run(args, &stop).status, INTERRUPTED_STATUS);
    EXPECT_EQ(run(args).out, whole);
}

// The nearest chunks by brute force: every chunk within the distance generated whole.
std::vector<Place> brute_force_places(int64_t seed, int32_t biome, Vec2i from, int64_t count,
                                      int64_t within) {
    std::vector<Place> all;
    // The order of the loops sets the order among equals: the stable sort below keeps chunks at
    // the same distance by y, then by x, and nearest_places must break ties in the same way.
    for (int64_t y = from.y - within; y <= from.y + within; ++y) {
        for (int64_t x = from.x - within; x <= from.x + within; ++x) {
            if (generate_chunk({x, y}, seed).biome_id == biome) {
                // A chunk is 32 tiles wide, so chunk 0 has its centre at 16 and chunk -5 at -160 +
                // 16 = -144. Distance is the larger of the two offsets: a chunk 3 across and 2 up
                // is 3 away.
                all.push_back({{x, y},
                               {x * 32 + 16, y * 32 + 16},
                               std::max(std::abs(x - from.x), std::abs(y - from.y))});
            }
        }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Place& a, const Place& b) { return a.distance < b.distance; });
    all.resize(std::min<size_t>(all.size(), static_cast<size_t>(count)));
    return all;
}

TEST(NearestPlaces, MatchABruteForceScan) {
    for (const auto& [seed, from] :
         {std::pair{GAME_SEED, Vec2i{0, 0}}, std::pair{int64_t{7}, Vec2i{-5, 3}},
          std::pair{int64_t{-99}, Vec2i{100, -100}}}) {
        for (const Biome& biome : biome_list) {
            const std::vector<Place> expected = brute_force_places(seed, biome.id, from, 12, 8);
            for (const int threads : {1, 4}) {
                const std::vector<Place> got = nearest_places(seed, biome.id, from, 12, 8, threads);
                // Ends the test on a length mismatch, before the loop below could read past the
                // shorter list.
                ASSERT_EQ(got.size(), expected.size()) << seed << " " << biome.name;
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].chunk, expected[i].chunk) << seed << " " << biome.name << i;
                    EXPECT_EQ(got[i].centre, expected[i].centre);
                    EXPECT_EQ(got[i].distance, expected[i].distance);
                }
            }
        }
    }
}

TEST(RunPlaces, PrintsChunkCentreAndDistanceFromTheStartChunk) {
    const Ran ran = run({"places", "--seed", "10172020", "--biome", "DESERT", "--count", "2"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // No --from is given, so the search must start from chunk (0, 0). The scan stops at distance
    // 8, which is enough once two places are found: any chunk beyond it is farther than both.
    const std::vector<Place> expected =
        brute_force_places(GAME_SEED, desert_biome.id, {0, 0}, 2, 8);
    ASSERT_EQ(expected.size(), 2u);
    std::ostringstream text;
    for (const Place& p : expected) {
        text << "chunk " << p.chunk.x << " " << p.chunk.y << "  centre " << p.centre.x << " "
             << p.centre.y << "  distance " << p.distance << "\n";
    }
    EXPECT_EQ(ran.out, text.str());
}

TEST(RunPlaces, NoneWithinTheDistanceIsStatusOneWithOneLine) {
    // Seed 1: chunk (0, 0) is not a lake (checked here), and --within 0 looks at it alone.
    ASSERT_NE(get_chunk_biome({0, 0}, 1).id, lake_biome.id);
    const Ran ran =
        run({"places", "--seed", "1", "--biome", "lake", "--from", "0", "0", "--within", "0"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    // The message uses the biome's proper name, Lake, although lake was typed.
    EXPECT_EQ(ran.err, "larch-find: no Lake chunk within 0 chunks of chunk 0 0\n");
}

TEST(RunPlaces, WorldGivesItsSeed) {
    const testing::TempDir dir;
    const std::string world = (dir.path() / "w").string();
    // Creates the world directory along with chunks inside it, so write_world_info has a place to
    // write.
    std::filesystem::create_directories(world + "/chunks");
    ASSERT_EQ(write_world_info(world, {"w", 7}), "");
    const Ran by_world = run({"places", "--world", world, "--biome", "forest", "--count", "3"});
    const Ran by_seed = run({"places", "--seed", "7", "--biome", "forest", "--count", "3"});
    ASSERT_EQ(by_world.status, 0) << by_world.err;
    EXPECT_EQ(by_world.out, by_seed.out);
    const Ran missing = run({"places", "--world", world + "-none", "--biome", "forest"});
    EXPECT_NE(missing.status, 0);
}

TEST(RunPlaces, WorldByTheGamesNameInTheDataDirectory) {
    const testing::TempDir dir;
    const std::string data = (dir.path() / "data").string();
    std::filesystem::create_directories(data + "/worlds/Home Land/chunks");
    ASSERT_EQ(write_world_info(data + "/worlds/Home Land", {"Home Land", 9}), "");
    // The name holds a space but arrives as one argument. It is looked up under worlds in the data
    // directory, so the result must equal that of the seed 9 stored there.
    const Ran by_name = run({"places", "--world", "Home Land", "--data-dir", data, "--biome",
                             "forest", "--count", "2"});
    const Ran by_seed = run({"places", "--seed", "9", "--biome", "forest", "--count", "2"});
    ASSERT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_EQ(by_name.out, by_seed.out);
}

TEST(ParseFindCommand, UsageErrorsNameTheirOption) {
    // Each case pairs arguments with a fragment the message must contain. Most break a single
    // thing in an otherwise complete command, so the fragment shows that the right option was
    // blamed; 257 and 17 are radii over the limits of --near and --trees.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "subcommand"},
        {{"hunt"}, "subcommand"},
        {{"seeds", "--count", "5"}, "--from"},
        {{"seeds", "--from", "0"}, "--count"},
        {{"seeds", "--from", "x", "--count", "5"}, "--from"},
        {{"seeds", "--from", "0", "--count", "-1"}, "--count"},
        {{"seeds", "--from", "0", "--count", "5", "--start", "jungle"},
         "--start: unknown biome \"jungle\""},
        {{"seeds", "--from", "0", "--count", "5", "--near", "desert"},
         "--near: \"desert\" is not BIOME:R"},
        {{"seeds", "--from", "0", "--count", "5", "--near", "sea:2"},
         "--near: unknown biome \"sea\""},
        {{"seeds", "--from", "0", "--count", "5", "--near", "desert:-1"}, "--near: R"},
        {{"seeds", "--from", "0", "--count", "5", "--near", "desert:257"}, "--near: R"},
        {{"seeds", "--from", "0", "--count", "5", "--trees", "5"}, "--trees: \"5\" is not N:R"},
        {{"seeds", "--from", "0", "--count", "5", "--trees", "x:1"}, "--trees: N"},
        {{"seeds", "--from", "0", "--count", "5", "--trees", "5:17"}, "--trees: R"},
        {{"seeds", "--from", "0", "--count", "5", "--shard", "0/4"}, "--shard"},
        {{"seeds", "--from", "0", "--count", "5", "--shard", "5/4"}, "--shard"},
        {{"seeds", "--from", "0", "--count", "5", "--shard", "4"}, "--shard"},
        {{"seeds", "--from", "0", "--count", "5", "--limit", "0"}, "--limit"},
        {{"seeds", "--from", "0", "--count", "5", "--threads", "0"}, "--threads"},
        {{"seeds", "--from", "0", "--count", "5", "--resume", ""}, "--resume"},
        {{"places", "--biome", "lake"}, "--seed or --world"},
        {{"places", "--seed", "1"}, "--biome"},
        {{"places", "--seed", "1", "--biome", "tundra"}, "--biome: unknown biome \"tundra\""},
        {{"places", "--seed", "1", "--world", "w", "--biome", "lake"}, "--seed"},
        {{"places", "--seed", "1", "--biome", "lake", "--count", "0"}, "--count"},
        {{"places", "--seed", "1", "--biome", "lake", "--within", "-1"}, "--within"},
        {{"places", "--seed", "1", "--biome", "lake", "--from", "1"}, "--from"},
    };
    for (const auto& [args, expected] : cases) {
        const Ran ran = run(args);
        std::string joined;
        for (const std::string& a : args) {
            joined += a + " ";
        }
        // Usage errors give 2, apart from the 1 of a search that finds nothing or a state file
        // that is refused, and leave standard output empty.
        EXPECT_EQ(ran.status, 2) << joined;
        EXPECT_EQ(ran.out, "") << joined;
        EXPECT_NE(ran.err.find(expected), std::string::npos) << joined << "\n" << ran.err;
        EXPECT_TRUE(ran.err.starts_with("larch-find: ")) << joined;
    }
}

}  // namespace
}  // namespace larch::find
