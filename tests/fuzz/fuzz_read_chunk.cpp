// The game's load of a chunk file holding arbitrary bytes, as the store does it: the chunk played
// is the classifier's, always at the requested position and with every field valid; the file is
// handled as the one policy says (left, rewritten or moved aside), its original bytes kept under
// the policy's name whenever the file does not hold what is played.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "store/world.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_classifier.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace {

constexpr larch::Vec2i NAMED{-1, 2};  // the chunk the seed corpus holds
constexpr int64_t SEED = larch::GAME_SEED;

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_REQUIRE(fd >= 0);
    uint8_t buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    close(fd);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    static const larch::testing::TempDir dir;
    static const int real_stderr = dup(2);
    static const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const fs::path chunks = dir.path() / "w" / "chunks";
    fs::remove_all(chunks);
    fs::create_directories(chunks);
    const std::string path = (chunks / larch::chunk_file_name(NAMED)).string();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_REQUIRE(fd >= 0);
    FUZZ_REQUIRE(write(fd, data, size) == static_cast<ssize_t>(size));
    close(fd);

    const std::span<const uint8_t> input(data, size);
    const larch::ChunkFileClass expected = larch::classify_chunk_bytes(
        input.first(std::min(size, larch::CHUNK_FILE_SIZE)), size, NAMED);
    const larch::ChunkFileClass found = larch::read_chunk_class(path, NAMED);
    FUZZ_REQUIRE(found.kind == expected.kind);
    FUZZ_REQUIRE(found.size == size);
    const larch::Chunk played = larch::played_chunk(found, NAMED, SEED);

    // The game's load, its messages out of the way.
    larch::World world = larch::create_world(dir.path().string(), "w", SEED);
    dup2(null_fd, 2);
    const larch::Chunk loaded = larch::load_chunk(NAMED, world);
    dup2(real_stderr, 2);
    FUZZ_REQUIRE(loaded == played);
    FUZZ_REQUIRE(loaded.position == NAMED);
    FUZZ_REQUIRE(!larch::first_invalid_field(larch::encode_chunk(loaded)));

    const larch::ChunkFilePolicy& policy = larch::chunk_file_policy(found.kind);
    const std::vector<uint8_t> original(data, data + size);
    const larch::ChunkBytes played_bytes = larch::encode_chunk(played);
    const std::vector<uint8_t> whole(played_bytes.begin(), played_bytes.end());
    const std::string kept = larch::kept_aside_name(path, policy.kept_as, 0);
    switch (policy.handling) {
        case larch::Handling::NONE:
            FUZZ_REQUIRE(file_bytes(path) == original);
            break;
        case larch::Handling::REWRITTEN:
        case larch::Handling::MOVED_ASIDE:
            // The chunk name holds what is played; the original is kept, byte for byte.
            FUZZ_REQUIRE(file_bytes(path) == whole);
            FUZZ_REQUIRE(file_bytes(kept) == original);
            break;
        case larch::Handling::WRITTEN:
        case larch::Handling::LEFT_ALONE:
            FUZZ_REQUIRE(false);  // a file that exists and reads
    }
    return 0;
}
