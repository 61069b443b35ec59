/*
 * Pins down how one chunk is stored on disk: the byte layout of its file, the names it and its
 * temporary and kept-aside files may carry, and the steps that write, read or move it. The codec
 * and name tests work in memory, while the others make real files in a temporary directory of
 * their own. Where a failure or the order of calls matters, a recording file system is put in
 * place first; it logs the calls, can make a chosen one fail with a given errno, and otherwise
 * lets the work reach the disk, so results are read back from real files.
 */
#include "world/chunk_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fs/recording_file_system.hpp"
#include "support/live_process.hpp"
#include "support/temp_dir.hpp"
#include "support/world_files.hpp"
#include "world/chunk_classifier.hpp"
#include "world/terrain.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;
using testing::file_names;
using testing::FileCall;
using testing::filled_chunk;
using testing::random_chunk;
using testing::read_bytes;
using testing::TEST_SEED;
using testing::write_bytes;

// Tiles lie column by column after a 16-byte header, 23 bytes per record, so local (x, y) starts
// at 16 + (x * 32 + y) * 23. For (0, 1) that gives 39, for (1, 0) it gives 16 + 32 * 23 = 752, and
// for (31, 31) it gives 16 + 1023 * 23 = 23545, which is 23568 - 23. Swapping x and y would
// exchange the second and third offsets.
TEST(ChunkCodec, TileRecordsFollowColumnByColumn) {
    Chunk chunk = filled_chunk({0, 0}, nothing_tile, 0);
    // The record offsets of local (0, 0), (0, 1), (1, 0) and (31, 31), the last ending right
    // before biome_id.
    const struct {
        Vec2i local;
        size_t offset;
    } cases[] = {{{0, 0}, 16}, {{0, 1}, 39}, {{1, 0}, 752}, {{31, 31}, 23568 - 23}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        Tile tile = nothing_tile;
        // Each case gets its own pair of values, 0x51 to 0x54 and 0xA1 to 0xA4, so a record that
        // landed in another case's place is told apart. The interaction values need not be named
        // ones, because encoding is expected to write the raw byte.
        tile.atlas_pos.x = static_cast<int64_t>(0x51 + i);
        tile.interaction = static_cast<InteractionKind>(0xA1 + i);
        chunk.tiles[static_cast<size_t>(cases[i].local.x)][static_cast<size_t>(cases[i].local.y)] =
            tile;
    }
    const std::array<uint8_t, CHUNK_FILE_SIZE> bytes = encode_chunk(chunk);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(to_string(cases[i].local));
        // The first byte of a record is the low byte of atlas_pos.x, so this also fixes the
        // little-endian order. The last byte, at 22, is the interaction; together the two checks
        // pin both ends of the 23-byte record.
        EXPECT_EQ(bytes[cases[i].offset], 0x51 + i);
        EXPECT_EQ(bytes[cases[i].offset + 22], 0xA1 + i);
    }
}

// Decoding needs at least CHUNK_FILE_SIZE bytes: none at all and one too few both give no chunk.
// Anything past that size is left unread, so 50 extra bytes of 0xEE still decode to an equal
// chunk.
TEST(ChunkCodec, RejectsFewerBytesAndIgnoresTrailingOnes) {
    const Chunk chunk = random_chunk({1, 1}, 3);
    const std::array<uint8_t, CHUNK_FILE_SIZE> bytes = encode_chunk(chunk);
    EXPECT_FALSE(decode_chunk({}).has_value());
    EXPECT_FALSE(decode_chunk(std::span(bytes).first(CHUNK_FILE_SIZE - 1)).has_value());
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    longer.resize(CHUNK_FILE_SIZE + 50, 0xEE);
    EXPECT_EQ(decode_chunk(longer), chunk);
}

// Every generated chunk file must stay byte for byte what it was when this digest was taken:
// FNV-1a (64 bits) over the files of chunks (-8..7, -8..7), row by row, for the game's seed.
TEST(ChunkCodec, GeneratedFilesOfASixteenBySixteenBlockKeepTheirDigest) {
    uint64_t digest = 0xcbf29ce484222325ULL;
    // The digest depends on the order of the bytes, so y must stay the outer loop and x the inner
    // one; swapping them changes the result even if no file differs. The 256 files are hashed as
    // one stream, without a restart between them.
    for (int64_t y = -8; y < 8; ++y) {
        for (int64_t x = -8; x < 8; ++x) {
            for (const uint8_t byte : encode_chunk(generate_chunk({x, y}, TEST_SEED))) {
                // FNV-1a takes the exclusive or before it multiplies. The product is meant to wrap
                // modulo 2^64, which unsigned arithmetic guarantees.
                digest = (digest ^ byte) * 0x100000001b3ULL;
            }
        }
    }
    EXPECT_EQ(digest, 0x1bd1d9afa3f21074ULL);
}

// A position has exactly one accepted spelling, the one chunk_file_name makes. Both directions are
// checked on the same table, including the two ends of the int64_t range, where negating INT64_MIN
// or parsing through a narrower type would go wrong.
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
        EXPECT_EQ(parse_chunk_file_name(c.name), c.position) << c.name;
    }
    EXPECT_EQ(chunk_file_path("w/chunks", {3, -4}), "w/chunks/3_-4.chunk");

    // These names fail for different reasons: something after the extension, a leading zero, a
    // plus sign, a negative zero, a missing or extra part, a letter, and 9223372036854775808,
    // which is one more than INT64_MAX. Accepting 00_1 or -0_1 would let two files claim the same
    // position.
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

// The accepted form is a full chunk file name, then .tmp-, the pid, a dash and a second number.
// The rejected names break one part each, such as an empty pid in .tmp--0 or a base like notes
// that is no chunk file, so a file that merely looks temporary is not taken for one.
TEST(ChunkFileNames, TemporaryNamesCarryTheWritersPid) {
    EXPECT_TRUE(is_temp_file_name("0_0.chunk.tmp-123-0"));
    EXPECT_TRUE(is_temp_file_name("-1_5.chunk.tmp-9-17"));
    for (const char* name : {"0_0.chunk", "notes.tmp-x", "notes.tmp-12-0", "0_0.tmp-12-0",
                             "0_0.chunk.damaged.tmp-12-0", "0_0.chunk.tmp--0", "0_0.chunk.tmp-12-",
                             "0_0.chunk.tmp-12"}) {
        EXPECT_FALSE(is_temp_file_name(name)) << name;
    }
}

// A temporary file is a regular file under a chunk's temporary name. With this process's own
// pid it is a leftover of an earlier process that had the same pid (this one has no write in
// progress between calls); with another live process's it is a write in progress. A link,
// directory or FIFO under such a name is no chunk write's: another entry, which nothing removes.
TEST(ChunksEntries, ATemporaryFileIsARegularFileAndStaleWhenItsWriterIsGone) {
    const testing::TempDir dir;
    const std::string own = "0_0.chunk.tmp-" + std::to_string(getpid()) + "-0";
    // Must stay in scope until the clean-up below has run: the live name counts as a write in
    // progress only while a process with this pid exists.
    const testing::LiveProcess writer;
    const std::string live = "0_0.chunk.tmp-" + std::to_string(writer.pid()) + "-0";
    const std::string link = "1_0.chunk.tmp-" + std::to_string(getpid()) + "-0";
    const std::string directory = "2_0.chunk.tmp-" + std::to_string(getpid()) + "-0";
    write_bytes(dir.path() / own, std::vector<uint8_t>{1});
    fs::create_directory(dir.path() / directory);
    struct Case {
        std::string name;
        ChunksEntryKind kind;
        bool stale;
        const char* detail;
    };
    // The kept-aside name and notes.txt are not created on disk, so their answers rest on the name
    // alone. The temporary names do need their entries, because there the file type decides
    // between TEMPORARY and OTHER.
    std::vector<Case> cases = {
        {own, ChunksEntryKind::TEMPORARY, true, "temporary file left by a writer that is gone"},
        {directory, ChunksEntryKind::OTHER, false,
         "named like a temporary file, but not a regular file"},
        {"0_0.chunk.damaged.2", ChunksEntryKind::KEPT_ASIDE, false, "kept aside from 0_0.chunk"},
        {"notes.txt", ChunksEntryKind::OTHER, false, "not a chunk file name"},
    };
    // Collects what has to survive the clean-up. The file under this process's own pid is left out
    // on purpose, as it is the one that should go.
    std::vector<std::string> kept{directory};
    write_bytes(dir.path() / live, std::vector<uint8_t>{1});
    cases.push_back(
        {live, ChunksEntryKind::TEMPORARY, false, "temporary file of a write in progress"});
    kept.push_back(live);
    // Windows makes a symbolic link only with a privilege the tests may lack.
    std::error_code no_link;
    // The link points at a regular file that does exist, so a check that followed it would answer
    // TEMPORARY. Expecting OTHER shows that the link itself is examined.
    fs::create_symlink(own, dir.path() / link, no_link);
    if (!no_link) {
        cases.push_back({link, ChunksEntryKind::OTHER, false,
                         "named like a temporary file, but not a regular file"});
        kept.push_back(link);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChunksEntry entry = classify_chunks_entry((dir.path() / c.name).string(), c.name);
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.stale, c.stale);
        EXPECT_EQ(entry.detail, c.detail);
    }
    // The game's clean-up removes exactly the stale one.
    remove_stale_temp_files(dir.path().string());
    // file_names returns its names sorted, so the expected list needs the same order to compare
    // equal.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(file_names(dir.path()), kept);
}

// Number 0 stands for the bare suffix and higher numbers are appended after a dot: 0 gives
// .damaged and 2 gives .damaged.2. Making a name and parsing it must give back the same three
// parts for every suffix in the list.
TEST(ChunkFileNames, KeptAsideNamesReadBackAsTheyAreMade) {
    for (const std::string_view suffix : KEPT_ASIDE_SUFFIXES) {
        for (const int n : {0, 1, 2, 10, 999}) {
            const std::string name = kept_aside_name("-3_4.chunk", suffix, n);
            const std::optional<KeptAsideName> parsed = parse_kept_aside_name(name);
            ASSERT_TRUE(parsed.has_value()) << name;
            EXPECT_EQ(parsed->chunk_file, "-3_4.chunk") << name;
            EXPECT_EQ(parsed->suffix, suffix) << name;
            EXPECT_EQ(parsed->n, n) << name;
        }
    }
    EXPECT_EQ(kept_aside_name("w/0_0.chunk", DAMAGED_SUFFIX, 0), "w/0_0.chunk.damaged");
    EXPECT_EQ(kept_aside_name("w/0_0.chunk", UNREADABLE_SUFFIX, 2), "w/0_0.chunk.unreadable.2");
    // Numbers are refused in any form that kept_aside_name would not make: .damaged.0 because 0 is
    // written without a number, .damaged.01 because of the leading zero. What remains before the
    // suffix must itself be a chunk file name, which rules out notes.damaged and 0_0.damaged.
    for (const char* name :
         {"0_0.chunk", "0_0.chunk.damaged.0", "0_0.chunk.damaged.01", "0_0.chunk.damaged.",
          "0_0.chunk.damaged.x", "0_0.chunk.damaged1", "0_0.chunk.unreadable.1.2", "notes.damaged",
          "0_0.damaged", "0_0.chunk.tmp-12-0", "0_0.chunk.lost"}) {
        EXPECT_EQ(parse_kept_aside_name(name), std::nullopt) << name;
    }
}

// Everything the game writes is valid: every catalogue tile, every biome id, every generated
// chunk. A new tile kind or biome that the codec does not know fails here.
TEST(ChunkFields, EveryCatalogueTileAndBiomeIsValid) {
    Chunk chunk = generate_chunk({0, 0}, 10172020);
    EXPECT_EQ(first_invalid_field(encode_chunk(chunk)), std::nullopt);
    for (const Tile& tile : tile_catalogue) {
        chunk.tiles[5][7] = tile;
        EXPECT_EQ(first_invalid_field(encode_chunk(chunk)), std::nullopt);
    }
    for (const Biome& biome : biome_list) {
        chunk.biome_id = biome.id;
        EXPECT_TRUE(is_valid_biome_id(biome.id));
        EXPECT_EQ(first_invalid_field(encode_chunk(chunk)), std::nullopt);
    }
    // The first id past the end of the list. The expected value 4 below is written out, so adding
    // a biome to the list means changing that number too.
    chunk.biome_id = static_cast<int32_t>(biome_list.size());
    const std::optional<InvalidField> bad = first_invalid_field(encode_chunk(chunk));
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->field, ChunkField::BIOME_ID);
    EXPECT_EQ(bad->value, 4);
}

// Each round writes a different byte to the same path and moves it aside, giving .damaged, then
// .damaged.1, then .damaged.2. The contents are compared only after the last round, so a later
// call that overwrote an earlier kept file would show.
TEST(KeepAside, TakesTheFirstFreeNameAndNeverReplacesAKeptFile) {
    const testing::TempDir dir;
    const std::string path = (dir.path() / "2_3.chunk").string();
    std::vector<std::string> kept;
    for (uint8_t n = 0; n < 3; ++n) {
        write_bytes(path, std::vector<uint8_t>{n});
        const std::optional<std::string> aside = keep_aside(path, "damaged");
        ASSERT_TRUE(aside.has_value());
        kept.push_back(*aside);
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(kept, (std::vector<std::string>{path + ".damaged", path + ".damaged.1",
                                              path + ".damaged.2"}));
    for (uint8_t n = 0; n < 3; ++n) {
        EXPECT_EQ(read_bytes(kept[n]), std::vector<uint8_t>{n});
    }
}

TEST(KeepAside, WithoutAHardLinkRenamesToANameCheckedToBeFree) {
    // EPERM: protected hard links; ENOTSUP: no hard links; EMLINK: emscripten's file systems.
    for (const int error : {EPERM, ENOTSUP, EMLINK}) {
        SCOPED_TRACE(error);
        const testing::TempDir dir;
        const std::string path = (dir.path() / "2_3.chunk").string();
        write_bytes(path, std::vector<uint8_t>{1});
        // Occupies the first name with other content. A rename replaces an existing target without
        // complaint on POSIX systems, so the fallback has to look for a free name itself; if it
        // did not, this byte 2 would be lost.
        write_bytes(path + ".damaged", std::vector<uint8_t>{2});
        testing::RecordingFileSystem recorder;
        // Only a hard link made from this path fails. The fallback's own calls go through, so the
        // test sees its real effect on the directory.
        recorder.faults.push_back({"linkat", testing::path_is(path), error});
        // Declared after the recorder and therefore destroyed before it, so the override does not
        // outlive the object it refers to.
        const FileSystemOverride layer(recorder);

        EXPECT_EQ(keep_aside(path, "damaged"), path + ".damaged.1");
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(read_bytes(path + ".damaged"), std::vector<uint8_t>{2});
        EXPECT_EQ(read_bytes(path + ".damaged.1"), std::vector<uint8_t>{1});
    }
}

TEST(KeepAside, AMissingFileIsReportedAndNothingIsCreated) {
    const testing::TempDir dir;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(keep_aside((dir.path() / "missing.chunk").string(), "damaged"), std::nullopt);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("missing.chunk"), std::string::npos);
    EXPECT_TRUE(file_names(dir.path()).empty());
}

// The overload with a third argument hands the reason to the caller and prints nothing, unlike the
// two-argument one in the test above, which writes it to stderr.
TEST(KeepAside, GivesTheReasonInsteadOfPrintingWhenAskedFor) {
    const testing::TempDir dir;
    const std::string path = (dir.path() / "0_0.chunk").string();
    write_bytes(path, std::vector<uint8_t>{1});
    write_bytes(path + ".damaged", std::vector<uint8_t>{2});
    // With the bare .damaged this takes 1000 names, numbers 0 to 999, which is the whole range
    // keep_aside tries. It must then give up and leave the original file where it was.
    for (int n = 1; n < 1000; ++n) {
        write_bytes(path + ".damaged." + std::to_string(n), std::vector<uint8_t>{2});
    }
    std::string failure;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(keep_aside(path, "damaged", failure), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failure, "every name up to " + path + ".damaged.999 is taken");
    EXPECT_EQ(read_bytes(path), std::vector<uint8_t>{1});
}

// The kind separates a path where no file exists, which is MISSING, from an entry that is there
// but is no readable regular file, which is UNREADABLE. Confusing them matters to a caller that
// would make a new chunk for a missing file and so write over one it merely failed to read.
TEST(ReadChunkClass, TellsAMissingFileFromOneThatCannotBeReadAndNeverFollowsALink) {
    const testing::TempDir dir;
    const fs::path file = dir.path() / "0_0.chunk";
    // This one-byte file serves twice: as the SHORT case at the end, and as a path component that
    // is not a directory in the cases below.
    write_bytes(file, std::vector<uint8_t>{1});
    fs::create_directory(dir.path() / "dir.chunk");
    const ChunkBytes whole = encode_chunk(random_chunk({0, 0}, 3));
    // A complete, decodable chunk for position (0, 0), the position asked for below. As the target
    // of link.chunk it makes sure that link is refused for being a link, not for what it leads to.
    write_bytes(dir.path() / "whole", whole);
    // Windows makes a symbolic link only with a privilege the tests may lack.
    std::error_code no_link;
    fs::create_symlink("whole", dir.path() / "link.chunk", no_link);
    if (!no_link) {
        // Reuses the same error code, which a success clears. Should this second link fail, both
        // link cases are skipped below.
        fs::create_symlink("nowhere", dir.path() / "dangling.chunk", no_link);
    }
    struct Case {
        fs::path path;
        int error;
        const char* reason;
        ChunkFileKind kind;
    };
    std::vector<Case> cases = {
        {dir.path() / "1_1.chunk", ENOENT, "No such file or directory", ChunkFileKind::MISSING},
        {dir.path() / "no" / "1_1.chunk", ENOENT, "No such file or directory",
         ChunkFileKind::MISSING},
#ifdef __EMSCRIPTEN__  // its file systems call a path through a file missing
        {file / "1_1.chunk", ENOENT, "No such file or directory", ChunkFileKind::MISSING},
#else
        {file / "1_1.chunk", ENOTDIR, "Not a directory", ChunkFileKind::MISSING},
#endif
        {dir.path() / "dir.chunk", EISDIR, "Is a directory", ChunkFileKind::UNREADABLE},
    };
    if (!no_link) {
        // A chunk file stays inside its world: a link is not read, whatever it points at.
        cases.push_back({dir.path() / "link.chunk", ELOOP, "a symbolic link, not a regular file",
                         ChunkFileKind::UNREADABLE});
        cases.push_back({dir.path() / "dangling.chunk", ELOOP,
                         "a symbolic link, not a regular file", ChunkFileKind::UNREADABLE});
    }
#if !defined(__EMSCRIPTEN__) && !defined(_WIN32)  // no FIFOs in their file systems
    ASSERT_EQ(mkfifo((dir.path() / "fifo.chunk").c_str(), 0644), 0);
    cases.push_back(
        {dir.path() / "fifo.chunk", EINVAL, "not a regular file", ChunkFileKind::UNREADABLE});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ChunkFileClass found = read_chunk_class(c.path.string(), {0, 0});
        // For an unreadable file the errno and the wording are both part of the result. The links
        // report ELOOP and the FIFO EINVAL, with a reason of their own instead of the system's
        // text for that errno.
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(found.failure.error, c.error);
        EXPECT_EQ(found.failure.reason, c.reason);
        // An answer about the file itself, never tried again.
        EXPECT_EQ(found.failure.attempts, 1);
    }
    const ChunkFileClass one_byte = read_chunk_class(file.string(), {0, 0});
    EXPECT_EQ(one_byte.kind, ChunkFileKind::SHORT);
    EXPECT_EQ(one_byte.size, 1u);
    EXPECT_EQ(read_chunk_class((dir.path() / "whole").string(), {0, 0}).kind, ChunkFileKind::WHOLE);
}

// Equality covers length as well as content. The longer file differs only by one trailing zero,
// and the other one only in the lowest bit of its final byte, so a comparison that stops early or
// checks just a prefix would fail here.
TEST(ChunkFileHolds, OnlyAFileOfExactlyTheseBytes) {
    const testing::TempDir dir;
    const ChunkBytes bytes = encode_chunk(random_chunk({1, 2}, 12));
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    longer.push_back(0);
    std::vector<uint8_t> other(bytes.begin(), bytes.end());
    other[CHUNK_FILE_SIZE - 1] ^= 1;
    const std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 1);
    const struct {
        const char* name;
        std::vector<uint8_t> content;
        bool holds;
    } cases[] = {
        {"same", {bytes.begin(), bytes.end()}, true},
        {"longer", longer, false},
        {"other", other, false},
        {"shorter", shorter, false},
    };
    for (const auto& c : cases) {
        write_bytes(dir.path() / c.name, c.content);
        EXPECT_EQ(chunk_file_holds((dir.path() / c.name).string(), bytes), c.holds) << c.name;
    }
    // A path that cannot be read as a file, whether absent or a directory, counts as not holding
    // the bytes.
    EXPECT_FALSE(chunk_file_holds((dir.path() / "missing").string(), bytes));
    EXPECT_FALSE(chunk_file_holds(dir.path().string(), bytes));
}

// The order after which a power cut leaves the old whole file or the new one: the new data is
// synced before a rename that replaces a file, and a synced write also syncs the directory that
// holds the rename before it returns. A new name held nothing, so a buffered write skips the sync.
TEST(WriteChunkFile, SyncsTheDataBeforeAReplacingRenameAndASyncedWriteTheDirectoryAfterIt) {
    // Data is synced if the write replaces a file or is asked to be synced; only a buffered write
    // to a new name does neither. The directory sync depends on the durability alone.
    const struct {
        const char* name;
        bool file_exists;
        Durability durability;
        bool syncs_data;
    } cases[] = {
        {"replacing, buffered", true, Durability::BUFFERED, true},
        {"replacing, synced", true, Durability::SYNCED, true},
        {"new, buffered", false, Durability::BUFFERED, false},
        {"new, synced", false, Durability::SYNCED, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempDir dir;
        const std::string path = (dir.path() / "3_4.chunk").string();
        if (c.file_exists) {
            write_bytes(path, encode_chunk(random_chunk({3, 4}, 1)));
        }
        testing::RecordingFileSystem recorder;
        const FileSystemOverride layer(recorder);
        const Chunk chunk = random_chunk({3, 4}, 2);

        ASSERT_TRUE(write_chunk_file(path, chunk, c.durability));

        const std::vector<FileCall> calls =
            recorder.only({"openat", "write", "fdatasync", "fsync", "close", "renameat"});
        ASSERT_FALSE(calls.empty());
        // The temporary name is not predictable here, so it is taken from the first recorded call
        // and checked for its form. The later calls must then all use that same name.
        const std::string temp = calls[0].path;
        EXPECT_TRUE(is_temp_file_name(fs::path(temp).filename().string())) << temp;
        std::vector<FileCall> expected = {{"openat", temp, ""}, {"write", temp, ""}};
        if (c.syncs_data) {
            expected.push_back({"fdatasync", temp, ""});
        }
        expected.push_back({"close", temp, ""});
        expected.push_back({"renameat", temp, path});
        if (c.durability == Durability::SYNCED) {
            // Opening, syncing and closing the directory must come after the rename, since the
            // sync is what makes the new directory entry last. Done earlier, it would not cover
            // the rename.
            const std::string chunks_dir = dir.path().string();
            expected.push_back({"openat", chunks_dir, ""});
            expected.push_back({"fsync", chunks_dir, ""});
            expected.push_back({"close", chunks_dir, ""});
        }
        // Compares the whole sequence, so an extra call, a missing one or a second write fails as
        // well as a wrong order.
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(decode_chunk(read_bytes(path)), chunk);
    }
}

// Makes one step fail per round, in the order the steps run. Whatever the step, the save must
// return false, name the step and the error on stderr, keep the old bytes and remove its temporary
// file.
TEST(WriteChunkFile, AFailedStepIsReportedAndLeavesTheOldFileAndNoTemporaryFile) {
    const struct {
        const char* call;
        int error;
        const char* step;
    } cases[] = {
        {"openat", EMFILE, "creating temporary file"},
        {"write", ENOSPC, "write"},
        {"fdatasync", EIO, "fdatasync"},
        {"close", EIO, "close"},
        {"renameat", EACCES, "rename"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const testing::TempDir dir;
        const std::string path = (dir.path() / "0_1.chunk").string();
        const ChunkBytes old = encode_chunk(random_chunk({0, 1}, 1));
        write_bytes(path, old);
        testing::RecordingFileSystem recorder;
        // The path filter limits the fault to the temporary file. A synced write also opens and
        // closes the directory, and those calls are not the ones under test.
        recorder.faults.push_back({c.call, testing::path_contains(".chunk.tmp-"), c.error});
        const FileSystemOverride layer(recorder);

        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(write_chunk_file(path, random_chunk({0, 1}, 2), Durability::SYNCED));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Could not save chunk file " + path + " (" + c.step +
                      "): " + std::strerror(c.error) + "\n");
        EXPECT_EQ(read_bytes(path), std::vector<uint8_t>(old.begin(), old.end()));
        // The single remaining name shows that the temporary file is gone, also when closing or
        // renaming it was what failed.
        EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"0_1.chunk"});
        // A failure before the rename must stop the write there; only the round that makes
        // renameat itself fail may have recorded one.
        EXPECT_TRUE(recorder.only({"renameat"}).empty() || std::string(c.call) == "renameat");
    }
}

}  // namespace
}  // namespace larch
