// larch-map's command line from fuzzed arguments: it either gives options that hold every
// bound the map relies on, or stops with status 0 (help, version) or 2 and a usage error.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "map/map.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const larch::fuzz::Arguments args("larch-map", data, size);
    std::ostringstream out;
    std::ostringstream err;
    const larch::map::ParsedMapCommand command =
        larch::map::parse_map_command(args.argc(), args.argv(), out, err);
    if (!command.options) {
        FUZZ_REQUIRE(command.status == 0 || command.status == 2);
        FUZZ_REQUIRE(command.status != 2 || larch::fuzz::is_usage_error(err.str(), "larch-map"));
        FUZZ_REQUIRE(command.status != 0 || (!out.str().empty() && err.str().empty()));
        return 0;
    }
    const larch::map::MapOptions& o = *command.options;
    FUZZ_REQUIRE(err.str().empty() && out.str().empty());
    FUZZ_REQUIRE(!o.output.empty());
    FUZZ_REQUIRE(!o.world || !o.world->empty());
    FUZZ_REQUIRE(!(o.world && o.biomes));
    FUZZ_REQUIRE(o.scale >= 1 && o.scale <= larch::map::MAX_SCALE);
    FUZZ_REQUIRE(o.threads >= 0);
    FUZZ_REQUIRE(o.region.first.x <= o.region.last.x && o.region.first.y <= o.region.last.y);
    std::string error;
    FUZZ_REQUIRE(larch::map::map_size(o.region, o.scale, error).has_value());
    return 0;
}
