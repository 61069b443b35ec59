// The world check: a verdict on every chunk file of a world from the classifier the game plays
// by, the player's changes in the files the game plays, and the repair that does to each file
// what the game does (cuts a longer one, replaces the bad tiles of a bad-field one, both after
// keeping the original aside; moves aside what the game cannot play).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "world/chunk_classifier.hpp"
#include "world/chunk_file.hpp"
#include "world/math.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace larch::check {

inline constexpr const char* TOOL = "larch-check";

enum class Verdict {
    OK,
    SHORT,       // fewer bytes than a chunk file
    LONG,        // more bytes than a chunk file: the game plays its first 23572
    UNREADABLE,  // cannot be opened or read, or is not a regular file
    MISPLACED,   // stores another position than its name says
    BAD_FIELD,   // a tile field or the biome id outside its values: the game plays the rest
};
// "ok", "short", "long", "unreadable", "misplaced", "bad-field".
std::string_view verdict_name(Verdict verdict);
// The verdict on a file of this class; UNREADABLE also for a file gone since it was listed and
// for a read that failed for a passing reason.
Verdict verdict_of(ChunkFileKind kind);

struct FileReport {
    std::string path;  // WORLD/chunks/NAME
    Vec2i named;       // the position the name stands for
    Verdict verdict = Verdict::OK;
    ChunkFileKind kind = ChunkFileKind::WHOLE;  // the classifier's, which the repair acts on
    std::string detail;                         // empty for ok
    // Tiles the player could have changed that differ from generation: in the chunk the game
    // plays from a whole, long or bad-field file (bad tiles are generation's), and in a
    // misplaced file against the position it stores. Nothing without a seed or for the others.
    std::optional<uint64_t> changed_tiles;
};

// Temporary, kept aside or other: the classifier's, which the game's clean-up acts on too.
using EntryKind = ChunksEntryKind;
std::string_view entry_kind_name(EntryKind kind);  // "temporary", "kept-aside", "other"

struct OtherEntry {
    std::string path;
    EntryKind kind = EntryKind::OTHER;
    bool stale = false;  // a temporary file whose writer is gone: removed by --repair
    std::string detail;
};

// The verdict on WORLD/world.json: "ok", "missing" (a world of a game older than the file),
// "damaged" or "unreadable"; the last two are problems.
struct WorldFileReport {
    std::string path;
    WorldInfoRead::Status status = WorldInfoRead::MISSING;
    std::string detail;  // empty for ok
};
std::string_view world_file_verdict_name(WorldInfoRead::Status status);

struct WorldReport {
    std::string world;  // as given
    // What changed tiles are counted against: world.json's seed, else --seed, else (for a world
    // without world.json) the game's. Nothing when world.json cannot be used and no --seed was
    // given: the seed is then unknown, and no tiles are counted.
    std::optional<int64_t> seed = GAME_SEED;
    WorldFileReport world_file;
    std::vector<FileReport> files;   // sorted by name
    std::vector<OtherEntry> others;  // sorted by name
};

// The verdict on one chunk file named after `named`.
FileReport check_chunk_file(const FileAt& file, Vec2i named, std::optional<int64_t> seed);

// Checks every entry of WORLD/chunks, the chunk files in parallel in the calling oneTBB arena,
// or one after another on the calling thread when not `parallel`; listed and read through
// `chunks_fd` (WORLD/chunks opened through the lock) when it is not CURRENT_DIRECTORY. Nothing,
// with the reason, when the world or its chunks directory cannot be read.
std::optional<WorldReport> check_world(const std::string& world, std::optional<int64_t> seed,
                                       std::string& error, int chunks_fd = CURRENT_DIRECTORY,
                                       bool parallel = true);

// Chunk files whose verdict is not ok, and a world.json that is damaged or unreadable.
uint64_t count_problems(const WorldReport& report);

struct Action {
    std::string path;
    // "moved-aside", "rewritten" (a long or bad-field file made to hold what the game plays),
    // "removed" or "written" (a missing world.json)
    std::string action;
    std::string to;     // the name kept as, for moved-aside and rewritten
    bool done = false;  // false: it failed (reported on stderr)
    std::string error;
};

// Does to each file what the game does, by the one policy (chunk_file_policy), so it never takes
// away what the game would play: a long file is cut to its chunk and a bad-field one has its bad
// tiles replaced by generated ones (the seed must be known), each after its original is kept as
// "X_Y.chunk.damaged"; only files the game cannot play are moved aside, under the name the game
// keeps them as ("X_Y.chunk.damaged", ".unreadable", ".misplaced"; ".SUFFIX.N" when taken, never
// overwriting). A file that could not be read for a passing reason is left alone. Stale
// temporary files are removed; whole files and every other entry are not touched. A missing
// world.json is written only with `given_seed` (--seed, which the seed rule has let through): a
// seed is never invented. A damaged one is left as it is, for its owner to look at. Every write,
// move and removal goes through `world_dir` and `chunks_dir`, the descriptors of WORLD and
// WORLD/chunks opened through the lock.
std::vector<Action> repair_world(const WorldReport& report, int world_dir, int chunks_dir,
                                 std::optional<int64_t> given_seed, std::ostream& err);

// Problems left after the actions: those neither moved aside nor rewritten.
uint64_t remaining_problems(const WorldReport& report, const std::vector<Action>& actions);

// The plain report: a line per problem file, the actions, the summary line(s).
std::string plain_report(const WorldReport& report, const std::vector<Action>* actions);
nlohmann::ordered_json json_report(const WorldReport& report, const std::vector<Action>* actions);
// The JSON report's text; names that are not UTF-8 still give valid JSON (U+FFFD).
std::string json_text(const nlohmann::ordered_json& document);

struct CheckOptions {
    std::optional<int64_t> seed;  // --seed, when given
    bool json = false;
    bool repair = false;
    // --threads: 0, every core the system lets the process use; 1, the calling thread alone,
    // with no pool of threads started
    int threads = 0;
    std::string world;  // the world directory WORLD names, not empty
};

// The outcome of parsing a command line: options to run with, or an exit status after the
// help, the version or a usage error was printed.
struct ParsedCheckCommand {
    std::optional<CheckOptions> options;
    int status = 0;
};
ParsedCheckCommand parse_check_command(int argc, const char* const argv[], std::ostream& out,
                                       std::ostream& err);

// The whole command; returns the exit status.
int run_check(int argc, const char* const argv[], std::ostream& out, std::ostream& err);

}  // namespace larch::check
