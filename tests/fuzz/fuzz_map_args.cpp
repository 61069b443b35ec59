// larch-map's command line from fuzzed arguments: it either gives options that hold every
// bound the map relies on, or stops as the tools stop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "map/map.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto options =
        larch::fuzz::parse_fuzzed_command("larch-map", data, size, larch::map::parse_map_command);
    if (!options) {
        return 0;
    }
    const larch::map::MapOptions& o = *options;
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
