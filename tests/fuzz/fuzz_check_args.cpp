// larch-check's command line from fuzzed arguments: options with a world directory, or status
// 0 (help, version) or 2 with a usage error.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "check/check.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const larch::fuzz::Arguments args("larch-check", data, size);
    std::ostringstream out;
    std::ostringstream err;
    const larch::check::ParsedCheckCommand command =
        larch::check::parse_check_command(args.argc(), args.argv(), out, err);
    if (!command.options) {
        FUZZ_REQUIRE(command.status == 0 || command.status == 2);
        FUZZ_REQUIRE(command.status != 2 || larch::fuzz::is_usage_error(err.str(), "larch-check"));
        FUZZ_REQUIRE(command.status != 0 || (!out.str().empty() && err.str().empty()));
        return 0;
    }
    FUZZ_REQUIRE(err.str().empty() && out.str().empty());
    FUZZ_REQUIRE(!command.options->world.empty());
    return 0;
}
