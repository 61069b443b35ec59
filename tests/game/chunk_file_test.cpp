/*
 * Checks how a chunk is turned into bytes and back, how its position becomes a file name, and how
 * a file is kept aside under another name. The codec tests work in memory, on chunks that are
 * filled, random or generated from a fixed seed. The name tests go both ways between position and
 * name and also try names that must be refused. The tests of kept files use a temporary directory
 * and look at what is on disk afterwards.
 */
#include "game/chunk_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/terrain.hpp"
#include "support/temp_dir.hpp"
#include "support/world_files.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;
using testing::file_names;
using testing::filled_chunk;
using testing::random_chunk;
using testing::read_bytes;
using testing::TEST_SEED;
using testing::write_bytes;

TEST(ChunkCodec, TileRecordsFollowColumnByColumn) {
    // Tiles that are not set below stay filled with nothing_tile, so the marked bytes can only
    // come from the four cases.
    Chunk chunk = filled_chunk({0, 0}, nothing_tile, 0);
    // The record offsets of local (0, 0), (0, 1), (1, 0) and (31, 31), the last ending right
    // before biome_id.
    const struct {
        Vec2i local;
        size_t offset;
    } cases[] = {{{0, 0}, 16}, {{0, 1}, 39}, {{1, 0}, 752}, {{31, 31}, 23568 - 23}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        Tile tile = nothing_tile;
        // Each case gets its own value, so records in the wrong order are noticed. The value fits
        // in one byte and is expected first in the record, so the low byte of x comes first.
        tile.atlas_pos.x = static_cast<int64_t>(0x51 + i);
        // The interaction is the last byte of the record, at offset 22. The encoder must write the
        // number as it is.
        tile.interaction = static_cast<InteractionKind>(0xA1 + i);
        chunk.tiles[static_cast<size_t>(cases[i].local.x)][static_cast<size_t>(cases[i].local.y)] =
            tile;
    }
    const std::array<uint8_t, CHUNK_FILE_SIZE> bytes = encode_chunk(chunk);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(to_string(cases[i].local));
        EXPECT_EQ(bytes[cases[i].offset], 0x51 + i);
        EXPECT_EQ(bytes[cases[i].offset + 22], 0xA1 + i);
    }
}

TEST(ChunkCodec, RejectsFewerBytesAndIgnoresTrailingOnes) {
    const Chunk chunk = random_chunk({1, 1}, 3);
    const std::array<uint8_t, CHUNK_FILE_SIZE> bytes = encode_chunk(chunk);
    EXPECT_FALSE(decode_chunk({}).has_value());
    // One byte short is already too few, so CHUNK_FILE_SIZE is the exact lower limit.
    EXPECT_FALSE(decode_chunk(std::span(bytes).first(CHUNK_FILE_SIZE - 1)).has_value());
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    // Fifty extra bytes must change nothing in the decoded chunk.
    longer.resize(CHUNK_FILE_SIZE + 50, 0xEE);
    EXPECT_EQ(decode_chunk(longer), chunk);
}

// Every generated chunk file must stay byte for byte what it was when this digest was taken:
// FNV-1a (64 bits) over the files of chunks (-8..7, -8..7), row by row, for the game's seed.
TEST(ChunkCodec, GeneratedFilesOfASixteenBySixteenBlockKeepTheirDigest) {
    uint64_t digest = 0xcbf29ce484222325ULL;
    // The digest depends on the order of the bytes, so y has to stay the outer loop. The block has
    // 256 chunks and includes negative positions.
    for (int64_t y = -8; y < 8; ++y) {
        for (int64_t x = -8; x < 8; ++x) {
            for (const uint8_t byte : encode_chunk(generate_chunk({x, y}, TEST_SEED))) {
                // FNV-1a takes the xor first and the multiplication second. The product wraps at
                // 64 bits, which is well defined for unsigned numbers.
                digest = (digest ^ byte) * 0x100000001b3ULL;
            }
        }
    }
    // A mismatch can come from generate_chunk or from encode_chunk. The codec tests above help to
    // tell which.
    EXPECT_EQ(digest, 0x1bd1d9afa3f21074ULL);
}

TEST(ChunkFileNames, NameAndParseAgreeAndOtherNamesAreNotChunks) {
    // clang-format off
    const struct {
        Vec2i position;
        const char* name;
    } named[] = {
        {{0, 0}, "0_0.chunk"},
        {{-1, 2}, "-1_2.chunk"},
        {{12, -20}, "12_-20.chunk"},
        {{INT64_MIN, INT64_MAX}, "-9223372036854775808_9223372036854775807.chunk"},
    };
    // clang-format on
    for (const auto& c : named) {
        EXPECT_EQ(chunk_file_name(c.position), c.name);
        // The name has to lead back to the same position, even at both ends of the int64_t range.
        EXPECT_EQ(parse_chunk_file_name(c.name), c.position) << c.name;
    }
    EXPECT_EQ(chunk_file_path("w/chunks", {3, -4}), "w/chunks/3_-4.chunk");

    // A position has one spelling only, so a leading zero, a plus sign and "-0" are refused.
    // 9223372036854775808 is one more than INT64_MAX and must fail instead of wrapping around.
    const char* not_chunks[] = {
        "0_0.chunk.damaged", "0_0.chunk.tmp-12-0", "00_1.chunk", "+1_1.chunk",
        "-0_1.chunk",        "1__1.chunk",         "1_1",        ".chunk",
        "_1.chunk",          "1_.chunk",           "a_1.chunk",  "9223372036854775808_0.chunk",
        "1_2_3.chunk",
    };
    for (const char* name : not_chunks) {
        EXPECT_EQ(parse_chunk_file_name(name), std::nullopt) << name;
    }
}

TEST(ChunkFileNames, TemporaryNamesCarryTheWritersPid) {
    EXPECT_TRUE(is_temp_file_name("0_0.chunk.tmp-123-0"));
    EXPECT_TRUE(is_temp_file_name("-1_5.chunk.tmp-9-17"));
    // Both numbers after ".tmp-" are required: "tmp--0" has no pid, while "tmp-12-" and "tmp-12"
    // lack the second number.
    for (const char* name : {"0_0.chunk", "notes.tmp-x", "0_0.chunk.tmp--0", "0_0.chunk.tmp-12-",
                             "0_0.chunk.tmp-12"}) {
        EXPECT_FALSE(is_temp_file_name(name)) << name;
    }
}

TEST(KeepAside, TakesTheFirstFreeNameAndNeverReplacesAKeptFile) {
    const testing::TempDir dir;
    const std::string path = (dir.path() / "2_3.chunk").string();
    std::vector<std::string> kept;
    // Each round writes a different byte to the same path, so the contents show later which file
    // got which name.
    for (uint8_t n = 0; n < 3; ++n) {
        write_bytes(path, std::vector<uint8_t>{n});
        const std::optional<std::string> aside = keep_aside(path, "damaged");
        ASSERT_TRUE(aside.has_value());
        kept.push_back(*aside);
        // The file is moved, not copied, so its old path is free for the next round.
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(kept, (std::vector<std::string>{path + ".damaged", path + ".damaged.1",
                                              path + ".damaged.2"}));
    // Had a later round replaced a kept file, the byte read here would not match its round.
    for (uint8_t n = 0; n < 3; ++n) {
        EXPECT_EQ(read_bytes(kept[n]), std::vector<uint8_t>{n});
    }
}

TEST(KeepAside, AMissingFileIsReportedAndNothingIsCreated) {
    const testing::TempDir dir;
    ::testing::internal::CaptureStderr();
    // The failure is reported by an empty result and a line on stderr that names the file, and no
    // exception is expected.
    EXPECT_EQ(keep_aside((dir.path() / "missing.chunk").string(), "damaged"), std::nullopt);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("missing.chunk"), std::string::npos);
    // The free name must not be left behind as an empty file when there was nothing to move.
    EXPECT_TRUE(file_names(dir.path()).empty());
}

}  // namespace
}  // namespace larch
