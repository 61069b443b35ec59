// The game's command line from fuzzed arguments: options naming a world the game may open, or
// a stop as the tools stop.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.hpp"
#include "game/options.hpp"
#include "world/world_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto options =
        larch::fuzz::parse_fuzzed_command("larch", data, size, larch::parse_game_command);
    FUZZ_REQUIRE(!options || larch::world_name_error(options->world_name).empty());
    return 0;
}
