// The chunk-file decoder on arbitrary bytes: fewer than a file's bytes decode to nothing; any
// other bytes decode, and encoding the chunk gives back the first CHUNK_FILE_SIZE bytes, with
// an interactable byte other than 0 read as 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "fuzz/fuzz_support.hpp"
#include "world/chunk_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const std::optional<larch::Chunk> chunk = larch::decode_chunk(bytes);
    FUZZ_REQUIRE(chunk.has_value() == (size >= larch::CHUNK_FILE_SIZE));
    if (!chunk) {
        return 0;
    }
    larch::ChunkBytes expected;
    std::copy_n(data, expected.size(), expected.begin());
    for (size_t x = 0; x < larch::CHUNK_SIZE; ++x) {
        for (size_t y = 0; y < larch::CHUNK_SIZE; ++y) {
            uint8_t& interactable =
                expected[larch::tile_record_offset(x, y) + larch::TILE_INTERACTABLE_OFFSET];
            interactable = interactable != 0 ? 1 : 0;
        }
    }
    FUZZ_REQUIRE(larch::encode_chunk(*chunk) == expected);
    return 0;
}
