// larch-check over a world directory built from fuzzed entries: chunk files (near-whole or any
// bytes), temporary and kept-aside names, directories, FIFOs and symbolic links, under fuzzed
// or chunk-like names. Properties: the status is 0 or 1 and says whether there are problems,
// the JSON report parses and counts them, --repair leaves every whole file byte-identical (a
// link to one as it was, and world.json) and, when it reports success, a second check finds no
// problem.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "check/check.hpp"
#include "fuzz/fuzz_support.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace {

namespace fs = std::filesystem;

// What a whole entry is on disk: a link's target (repairing the file a link points to is not
// touching the link), or a file's bytes.
std::string entry_contents(const fs::path& path) {
    std::error_code error;
    if (fs::is_symlink(path, error)) {
        return "link to " + fs::read_symlink(path, error).string();
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Few positions, so that names and stored positions meet.
larch::Vec2i small_position(FuzzedDataProvider& in) {
    return {in.ConsumeIntegralInRange<int64_t>(-2, 2), in.ConsumeIntegralInRange<int64_t>(-2, 2)};
}

std::string entry_name(FuzzedDataProvider& in) {
    const std::string chunk = larch::chunk_file_name(small_position(in));
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return chunk;
        case 1: {  // a temporary file of this process, of a live one, of a dead one
            const pid_t pids[] = {getpid(), 1, 999'999'999};
            return chunk + ".tmp-" + std::to_string(in.PickValueInArray(pids)) + "-" +
                   std::to_string(in.ConsumeIntegral<uint8_t>());
        }
        case 2:
            return chunk + in.PickValueInArray({".damaged", ".unreadable", ".damaged.1"});
        case 3:
            return larch::chunk_file_name(
                {in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>()});
        default: {  // any name a directory can hold
            std::string name = in.ConsumeRandomLengthString(64);
            std::erase(name, '/');
            std::erase(name, '\0');
            return name.empty() || name == "." || name == ".." ? "x" : name;
        }
    }
}

// The chunk file of seed 0 at a small position, generated once for each: generating a chunk costs
// more than checking it.
const larch::ChunkBytes& generated_file(larch::Vec2i position) {
    static std::array<std::optional<larch::ChunkBytes>, 25> generated;
    std::optional<larch::ChunkBytes>& file =
        generated[static_cast<size_t>((position.x + 2) * 5 + position.y + 2)];
    if (!file) {
        file = larch::encode_chunk(larch::generate_chunk(position, 0));
    }
    return *file;
}

void make_entry(FuzzedDataProvider& in, const fs::path& path) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0: {  // a generated chunk, some of its bytes changed, maybe cut or grown
            larch::ChunkBytes bytes = generated_file(small_position(in));
            for (int edits = in.ConsumeIntegralInRange(0, 4); edits > 0; --edits) {
                bytes[in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] =
                    in.ConsumeIntegral<uint8_t>();
            }
            std::string file(bytes.begin(), bytes.end());
            if (in.ConsumeBool()) {
                file.resize(in.ConsumeIntegralInRange<size_t>(0, file.size() + 8));
            }
            std::ofstream(path, std::ios::binary) << file;
            break;
        }
        case 1:
            std::ofstream(path, std::ios::binary) << in.ConsumeRandomLengthString(64);
            break;
        case 2:
            fs::create_directory(path);
            break;
        case 3:
            mkfifo(path.c_str(), 0644);
            break;
        default: {  // a link to a name in the same directory, present or not
            const std::string target = entry_name(in);
            FUZZ_REQUIRE(symlink(target.c_str(), path.c_str()) == 0);
            break;
        }
    }
}

struct Run {
    int status;
    std::string out;
};

// One thread: starting a pool of threads for every input would cost more than the check.
Run check(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"larch-check", "--threads", "1"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    argv.push_back(nullptr);
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        larch::check::run_check(static_cast<int>(argv.size() - 1), argv.data(), out, err);
    return {status, out.str()};
}

// Where the world is made: in memory when the system has a file system there and TMPDIR names
// no other place. Every input creates and removes a few files, which on a disk is the slowest
// part of the run, and the slower the more files were removed in the last seconds.
fs::path scratch_directory() {
    std::error_code error;
    if (std::getenv("TMPDIR") == nullptr && fs::is_directory("/dev/shm", error) &&
        access("/dev/shm", W_OK | X_OK) == 0) {
        return "/dev/shm";
    }
    return fs::temp_directory_path();
}

// The world every input is built in, made once: a world of seed 0, which every check below is
// given. Each input starts from its chunks directory emptied; making a directory tree and writing
// world.json durably for each input cost more than the checks.
struct World {
    larch::testing::TempDir dir{scratch_directory()};
    fs::path world = dir.path() / "world";
    fs::path chunks = world / "chunks";
    std::string world_file;  // world.json as written

    World() {
        fs::create_directories(chunks);
        FUZZ_REQUIRE(larch::write_world_info(world.string(), {"world", 0}).empty());
        world_file = entry_contents(world / "world.json");
    }

    // Removes what the last input left in chunks.
    void empty() const {
        std::error_code error;
        for (fs::directory_iterator entry(chunks, error), end; !error && entry != end;
             entry.increment(error)) {
            fs::remove_all(entry->path(), error);
        }
        FUZZ_REQUIRE(!error && fs::is_empty(chunks, error));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static const World made;
    made.empty();
    const fs::path& world = made.world;
    const fs::path& chunks = made.chunks;
    for (int entries = in.ConsumeIntegralInRange(0, 8); entries > 0; --entries) {
        const fs::path path = chunks / entry_name(in);
        std::error_code ignored;
        fs::remove_all(path, ignored);
        make_entry(in, path);
    }
    const bool repair = in.ConsumeBool();

    const Run before = check({"--json", "--seed", "0", world.string()});
    FUZZ_REQUIRE(before.status == 0 || before.status == 1);
    const nlohmann::json report = nlohmann::json::parse(before.out);
    std::map<std::string, std::string> whole;  // path: entry_contents
    int problems = 0;
    for (const auto& file : report.at("files")) {
        if (file.at("verdict") == "ok") {
            const std::string path = file.at("path");
            whole[path] = entry_contents(path);
        } else {
            ++problems;
        }
    }
    FUZZ_REQUIRE(report.at("problems") == problems);
    FUZZ_REQUIRE((before.status == 0) == (problems == 0));

    if (!repair) {  // the plain report of the same world
        const Run plain = check({"--seed", "0", world.string()});
        FUZZ_REQUIRE(plain.status == before.status);
        FUZZ_REQUIRE(!plain.out.empty() && plain.out.back() == '\n');
        return 0;
    }
    const Run repaired = check({"--repair", "--json", "--seed", "0", world.string()});
    FUZZ_REQUIRE(repaired.status == 0 || repaired.status == 1);
    const nlohmann::json actions = nlohmann::json::parse(repaired.out);
    FUZZ_REQUIRE(actions.contains("actions") && actions.contains("problems_remaining"));
    for (const auto& [path, contents] : whole) {
        FUZZ_REQUIRE(entry_contents(path) == contents);
    }
    FUZZ_REQUIRE(entry_contents(world / "world.json") == made.world_file);
    if (repaired.status == 0) {
        // No problem is left but a link whose target was moved aside (the game then generates
        // that chunk afresh, as for a missing file).
        const nlohmann::json after =
            nlohmann::json::parse(check({"--json", "--seed", "0", world.string()}).out);
        for (const auto& file : after.at("files")) {
            FUZZ_REQUIRE(file.at("verdict") == "ok" ||
                         fs::is_symlink(file.at("path").get<std::string>()));
        }
    }
    return 0;
}
