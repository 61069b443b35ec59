// larch-check's command line from fuzzed arguments: options with a world directory, or a stop
// as the tools stop.
#include <cstddef>
#include <cstdint>

#include "check/check.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto options = larch::fuzz::parse_fuzzed_command("larch-check", data, size,
                                                           larch::check::parse_check_command);
    FUZZ_REQUIRE(!options || !options->world.empty());
    return 0;
}
