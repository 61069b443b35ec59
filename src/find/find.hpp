// larch-find: seeds whose worlds meet conditions on the start and the biomes around it, and
// the chunks of a biome nearest to a place. The command line, the oneTBB driver over the plain
// search of find/search.hpp, sharding and resuming.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "find/search.hpp"
#include "world/math.hpp"

namespace larch::find {

inline constexpr const char* TOOL = "larch-find";
inline constexpr int MAX_THREADS = 4096;
inline constexpr int64_t MAX_SHARDS = 1'000'000;
inline constexpr int64_t MAX_PLACES = 100'000;         // --count of places
inline constexpr int64_t MAX_WITHIN = 1'000'000;       // --within, chunks
inline constexpr int64_t MAX_FROM = int64_t{1} << 52;  // |X|, |Y| of --from, chunks
inline constexpr int64_t DEFAULT_WITHIN = 1000;        // chunks
// Exit status of a search stopped by SIGINT (SIGTERM: 143), its state saved.
inline constexpr int INTERRUPTED_STATUS = 130;
// A resume file larger than this is not read: a state holds a few numbers and the conditions.
inline constexpr size_t MAX_RESUME_FILE_SIZE = size_t{1} << 20;  // bytes

struct SeedsOptions {
    int64_t from = 0;
    uint64_t count = 0;  // seeds, 0..2^63 - 1
    Conditions conditions;
    std::optional<uint64_t> limit;  // at most this many seeds
    int threads = 0;                // 0: every core
    int64_t shard = 1;              // this part, 1..shards
    int64_t shards = 1;
    std::optional<std::string> resume;  // state file
    bool json = false;
    // After each seed, the chunk where each condition was met: found again for each seed
    // printed, which can cost more than the search.
    bool where = false;
};

struct PlacesOptions {
    std::optional<int64_t> seed;
    std::optional<std::string> world;  // world name or directory whose seed is used
    std::string data_dir;              // --data-dir: where a world name is looked up
    int32_t biome_id = 0;
    std::optional<Vec2i> from;  // chunk; default the start chunk
    int64_t count = 1;
    int64_t within = DEFAULT_WITHIN;  // chunks, Chebyshev
    int threads = 0;
    bool json = false;
};

struct ParsedFindCommand {
    std::optional<SeedsOptions> seeds;
    std::optional<PlacesOptions> places;
    int status = 0;  // when neither: the exit status, help, version or usage error printed
};
ParsedFindCommand parse_find_command(int argc, const char* const argv[], std::ostream& out,
                                     std::ostream& err);

// The part [first, end) of offsets into [0, count) that shard K of M covers: contiguous, in
// order, disjoint, together the whole range.
struct ShardRange {
    uint64_t first;
    uint64_t end;
};
ShardRange shard_range(uint64_t count, int64_t shard, int64_t shards);

class SeedOutput;

// Prints the seeds, one line each (text or JSON Lines) in order as they are found, and returns
// the exit status. With a resume file, a checkpoint at least every second records how far the
// search and the output got. When `interrupted` becomes true the search stops, saves where it
// was and returns INTERRUPTED_STATUS. Run again with the same arguments, from an interruption
// or a crash, it prints the rest: when the output is the same regular file, it first cuts the
// lines printed after the last checkpoint, so that the file ends as one uninterrupted run's
// would; to a pipe or another file, those lines are printed again.
int run_seeds(const SeedsOptions& options, SeedOutput& out, std::ostream& err, bool err_is_terminal,
              const std::atomic<bool>& interrupted);
// The same, to a stream, which is never a regular file.
int run_seeds(const SeedsOptions& options, std::ostream& out, std::ostream& err,
              bool err_is_terminal, const std::atomic<bool>& interrupted);

// Prints the places and returns the exit status: 1 when there is none within the distance.
int run_places(const PlacesOptions& options, std::ostream& out, std::ostream& err);

// The nearest `count` chunks of the biome within `within` of `from`, nearest first, ties in
// ring order, evaluated on `threads` threads (0: every core).
std::vector<Place> nearest_places(int64_t seed, int32_t biome_id, Vec2i from, int64_t count,
                                  int64_t within, int threads);

}  // namespace larch::find
