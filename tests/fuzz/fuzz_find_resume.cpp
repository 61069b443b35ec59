// larch-find's resume file from fuzzed bytes, as a search of 200 seeds (every one a match)
// finds it: the search refuses it with one line and leaves it as it was, or goes on from it and
// prints, in order, the last seeds of the whole answer (the first ones were printed before),
// leaving a state from which the same search prints nothing more.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "find/find.hpp"
#include "fuzz/fuzz_support.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr int64_t SEEDS = 200;

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const larch::testing::TempDir dir;
    const std::string state = (dir.path() / "state").string();
    const std::string given(reinterpret_cast<const char*>(data), size);
    std::ofstream(state, std::ios::binary) << given;

    larch::find::SeedsOptions options;
    options.from = 0;
    options.count = SEEDS;
    options.threads = 1;
    options.resume = state;
    const std::atomic<bool> interrupted{false};
    std::ostringstream out;
    std::ostringstream err;
    const int status = larch::find::run_seeds(options, out, err, false, interrupted);
    FUZZ_REQUIRE(status == 0 || status == 1);
    if (status == 1) {
        const std::string said = err.str();
        FUZZ_REQUIRE(said.rfind("larch-find: ", 0) == 0 && said.back() == '\n');
        FUZZ_REQUIRE(out.str().empty());
        FUZZ_REQUIRE(file_text(state) == given);
        return 0;
    }
    // The seeds printed are the answer's last ones, each once, in order.
    std::istringstream lines(out.str());
    int64_t expected = -1;
    for (int64_t seed; lines >> seed;) {
        FUZZ_REQUIRE(expected < 0 || seed == expected);
        FUZZ_REQUIRE(seed >= 0 && seed < SEEDS);
        expected = seed + 1;
    }
    FUZZ_REQUIRE(expected < 0 || expected == SEEDS);
    // And the state left says the search is done.
    std::ostringstream again;
    std::ostringstream again_err;
    FUZZ_REQUIRE(larch::find::run_seeds(options, again, again_err, false, interrupted) == 0);
    FUZZ_REQUIRE(again.str().empty());
    return 0;
}
