/*
 * Finds the chunks of one biome closest to a given chunk and prints them as text or as one JSON
 * document. nearest_places walks square rings outward, so its results are ordered by distance and
 * it can end once it holds enough. run_places settles the seed, from a world directory or from the
 * options, then turns the places into output and an exit status.
 */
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
    // First ring not searched yet; every ring below it is already in places.
    int64_t next = 0;
    while (next <= within && static_cast<int64_t>(places.size()) < count) {
        int64_t last = next;
        // Ring d is the border of a square of side 2d + 1, so it has 8d chunks, and ring 0 has
        // one. With one thread the first batch takes rings 0 to 32 if within allows: 65 * 65 =
        // 4225 chunks is the first total to reach 4096.
        int64_t chunks = next == 0 ? 1 : 8 * next;
        while (last < within && chunks < batch_chunks) {
            ++last;
            chunks += 8 * last;
        }
        batch_chunks = std::min(batch_chunks * 2, MAX_BATCH_CHUNKS);
        // One slot per ring, sized before the threads start: each task appends to its own slot, so
        // no lock is needed.
        std::vector<std::vector<Place>> rings(static_cast<size_t>(last - next + 1));
        arena.execute([&] {
            tbb::parallel_for(next, last + 1, [&](int64_t d) {
                find_places_in_ring(seed, biome_id, from, d, rings[static_cast<size_t>(d - next)]);
            });
        });
        // Taking the slots by index restores the distance order whichever thread finished first.
        // What the last batch found beyond count is dropped, so the answer does not depend on the
        // number of threads.
        for (const std::vector<Place>& ring : rings) {
            for (const Place& place : ring) {
                if (static_cast<int64_t>(places.size()) < count) {
                    places.push_back(place);
                }
            }
        }
        next = last + 1;
    }
    return places;
}

// Returns 0 when at least one place was found and written, even if fewer than count.
int run_places(const PlacesOptions& options, std::ostream& out, std::ostream& err) {
    int64_t seed = 0;
    if (options.world) {
        const std::optional<std::string> world =
            tools::world_directory_or_say(*options.world, options.data_dir, TOOL, err);
        if (!world) {
            return 1;
        }
        std::string error;
        // Used only as a check: the search works from the seed alone.
        if (!tools::world_chunks_directory(*world, error)) {
            err << TOOL << ": " << error << "\n";
            return 1;
        }
        int status = 1;
        const std::optional<int64_t> world_seed =
            tools::world_seed(*world, std::nullopt, error, status);
        if (!world_seed) {
            err << TOOL << ": " << error << "\n";
            return status;
        }
        seed = *world_seed;
    } else {
        // Without a world the seed must be set, as it is dereferenced unchecked.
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
    // Flushing first brings a failed buffered write to light while the status can still report it.
    out.flush();
    if (!out) {
        err << TOOL << ": cannot write the places: " << std::strerror(errno) << "\n";
        return 1;
    }
    // Comes after the output, so with JSON a document with an empty list is still printed.
    if (places.empty()) {
        err << TOOL << ": no " << name << " chunk within " << options.within << " chunks of chunk "
            << from.x << " " << from.y << "\n";
        return 1;
    }
    return 0;
}

}  // namespace larch::find
