// read_chunk on a file holding arbitrary bytes: it reads up to CHUNK_FILE_SIZE of them, gives
// the chunk exactly when there are that many, and that chunk is what the decoder makes of them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const larch::testing::TempDir dir;
    static const std::string path = (dir.path() / "0_0.chunk").string();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_REQUIRE(fd >= 0);
    FUZZ_REQUIRE(write(fd, data, size) == static_cast<ssize_t>(size));
    close(fd);

    const larch::ChunkFileRead read = larch::read_chunk(path);
    FUZZ_REQUIRE(read.size == std::min(size, larch::CHUNK_FILE_SIZE));
    FUZZ_REQUIRE(read.chunk.has_value() == (size >= larch::CHUNK_FILE_SIZE));
    if (read.chunk) {
        FUZZ_REQUIRE(read.chunk == larch::decode_chunk(std::span<const uint8_t>(data, size)));
    }
    return 0;
}
