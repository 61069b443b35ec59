// The cost of reading a chunk file through the one reader when the file system keeps failing:
// every try of a read that always fails (EIO: tried READ_ATTEMPTS times, then kept aside by the
// game; EINTR: interrupted in a row up to the bound, then tried again), against one whole read
// and one single failed try, on a real file in a temporary directory.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "fs/file_system.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_classifier.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"

namespace larch {
namespace {

constexpr Vec2i POSITION{3, -4};

// The POSIX layer with every read failing with one errno value.
class FailingReads final : public FileSystem {
public:
    explicit FailingReads(int error) : error_(error) {}
    ssize_t read(int, void*, size_t) override {
        errno = error_;
        return -1;
    }

private:
    int error_;
};

class ChunkFileFixture {
public:
    ChunkFileFixture() : path_((temp_.path() / chunk_file_name(POSITION)).string()) {
        const ChunkBytes bytes = encode_chunk(generate_chunk(POSITION, 10172020));
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    const std::string& path() const { return path_; }

private:
    testing::TempDir temp_;
    std::string path_;
};

void BM_ReadChunkWhole(benchmark::State& state) {
    const ChunkFileFixture file;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_chunk_class(file.path(), POSITION));
    }
}
BENCHMARK(BM_ReadChunkWhole);

// One open, fstat, failed read and close: what a read cost before it was tried again.
void BM_ReadChunkOneFailedTry(benchmark::State& state) {
    const ChunkFileFixture file;
    FailingReads failing(EIO);
    const FileSystemOverride layer(failing);
    ChunkBytes bytes;
    for (auto _ : state) {
        ReadFailure failure;
        FileStatus status;
        const int fd = open_regular_file(failing, file.path(), failure, status, FinalLink::REFUSE);
        benchmark::DoNotOptimize(read_up_to(failing, fd, bytes.data(), bytes.size()));
        failing.close(fd);
    }
}
BENCHMARK(BM_ReadChunkOneFailedTry);

// Every try fails: the whole classified read, as the game, larch-check and larch-map make it.
void BM_ReadChunkAlwaysFailing(benchmark::State& state) {
    const ChunkFileFixture file;
    FailingReads failing(static_cast<int>(state.range(0)));
    const FileSystemOverride layer(failing);
    for (auto _ : state) {
        const ChunkFileClass found = read_chunk_class(file.path(), POSITION);
        if (found.failure.attempts != READ_ATTEMPTS) {
            state.SkipWithError("not tried READ_ATTEMPTS times");
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ReadChunkAlwaysFailing)->ArgName("errno")->Arg(EIO)->Arg(EINTR);

}  // namespace
}  // namespace larch
