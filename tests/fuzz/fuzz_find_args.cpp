// larch-find's command line from fuzzed arguments: it either gives one command whose options
// hold every bound the search relies on, or stops as the tools stop.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>

#include "find/find.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

// The parse in the shape the shared fuzzing helper reads: options when a command was given.
struct Parsed {
    std::optional<larch::find::ParsedFindCommand> options;
    int status = 0;
};

Parsed parse(int argc, const char* const argv[], std::ostream& out, std::ostream& err) {
    larch::find::ParsedFindCommand command = larch::find::parse_find_command(argc, argv, out, err);
    Parsed parsed;
    parsed.status = command.status;
    if (command.seeds || command.places) {
        parsed.options = std::move(command);
    }
    return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace larch::find;
    const auto command = larch::fuzz::parse_fuzzed_command("larch-find", data, size, parse);
    if (!command) {
        return 0;
    }
    FUZZ_REQUIRE(command->seeds.has_value() != command->places.has_value());
    if (const auto& s = command->seeds) {
        FUZZ_REQUIRE(s->shards >= 1 && s->shards <= MAX_SHARDS);
        FUZZ_REQUIRE(s->shard >= 1 && s->shard <= s->shards);
        FUZZ_REQUIRE(s->threads >= 0 && s->threads <= MAX_THREADS);
        FUZZ_REQUIRE(s->count <= uint64_t{INT64_MAX});
        FUZZ_REQUIRE(!s->resume || !s->resume->empty());
        const ShardRange range = shard_range(s->count, s->shard, s->shards);
        FUZZ_REQUIRE(range.first <= range.end && range.end <= s->count);
    } else {
        const PlacesOptions& p = *command->places;
        FUZZ_REQUIRE(p.seed.has_value() != p.world.has_value());
        FUZZ_REQUIRE(!p.world || !p.world->empty());
        FUZZ_REQUIRE(p.count >= 1 && p.count <= MAX_PLACES);
        FUZZ_REQUIRE(p.within >= 0 && p.within <= MAX_WITHIN);
        FUZZ_REQUIRE(p.threads >= 0 && p.threads <= MAX_THREADS);
        FUZZ_REQUIRE(!p.from || (p.from->x >= -MAX_FROM && p.from->x <= MAX_FROM &&
                                 p.from->y >= -MAX_FROM && p.from->y <= MAX_FROM));
    }
    return 0;
}
