/*
 * Turns chunks into a fixed-size byte image and back, checks that image, and manages the names a
 * chunk file goes by. Saving runs through encode_chunk to replace_file, and loading through
 * read_chunk_file to decode_chunk, which accepts out-of-range values. Validity is judged by
 * first_invalid_field on the raw bytes, since decoding loses part of what they said. The strict
 * parse_chunk_file_name underlies the recognition of both kept-aside and temporary names, so
 * loosening it also widens which leftovers may be removed.
 */
#include "world/chunk_file.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "world/terrain.hpp"

namespace larch {

namespace {

// File layout: position.x, position.y, 1024 tile records (local x outer, y inner), biome_id.
constexpr size_t POSITION_X_OFFSET = 0;
constexpr size_t POSITION_Y_OFFSET = 8;
constexpr size_t TILE_RECORDS_OFFSET = 16;
// 16 + 23 * 1024 = 23568; the four bytes of the biome id then end at 23572, which the assertion
// below ties to the file size.
constexpr size_t BIOME_ID_OFFSET =
    TILE_RECORDS_OFFSET + TILE_RECORD_SIZE * static_cast<size_t>(CHUNK_SIZE * CHUNK_SIZE);
static_assert(BIOME_ID_OFFSET + 4 == CHUNK_FILE_SIZE);

constexpr std::string_view CHUNK_SUFFIX = ".chunk";
// A chunk file is written as "X_Y.chunk.tmp-PID-N" and renamed over "X_Y.chunk" when complete.
// The name never ends in ".chunk", so it is never read as a chunk, and the pid tells a later run
// whether the writer is still alive.
// Most ".SUFFIX.N" names tried before a file is left where it is.
constexpr int ASIDE_NAME_ATTEMPTS = 1000;

// The checked bytes of a tile record, in record order.
struct TileFieldRange {
    ChunkField field;
    // Counted from the start of the tile record, not of the file.
    size_t offset;
    // Inclusive: a byte equal to it is still valid.
    uint8_t max;
};
// Keep the entries in ascending offset order: first_invalid_field stops at the first hit, so this
// order decides which bad field of a tile is reported. Atlas position and colour have no entry
// because no value of theirs is refused.
constexpr std::array<TileFieldRange, 3> TILE_FIELD_RANGES{{
    {ChunkField::TILE_TYPE, TILE_TYPE_OFFSET, MAX_TILE_TYPE},
    {ChunkField::INTERACTABLE, TILE_INTERACTABLE_OFFSET, MAX_INTERACTABLE},
    {ChunkField::INTERACTION, TILE_INTERACTION_OFFSET, MAX_INTERACTION},
}};

// Shifting the value instead of copying its memory makes the result independent of the host's byte
// order: 0x0102 with width 2 is stored as 02 01. Bits above the width are dropped, and width must
// be at most 8.
void store_le(uint8_t* out, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t load_le(const uint8_t* in, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        // The byte is widened before the shift; as a promoted int it could not be shifted by 32 or
        // more.
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    }
    return value;
}

// Takes the error number as an argument, so the message shows the one recorded at the failing step
// and not whatever errno holds by now.
void report_save_failure(const std::string& path, const char* step, int error) {
    std::fprintf(stderr, "Could not save chunk file %s (%s): %s\n", path.c_str(), step,
                 std::strerror(error));
}

// A decimal 64-bit integer as chunk_file_name writes it: an optional "-", no "+", no leading
// zeros, no "-0".
std::optional<int64_t> parse_coordinate(std::string_view text) {
    // These forms are refused so that each coordinate has one spelling, and no two file names can
    // stand for the same position.
    if (text.empty() || text == "-" || text == "-0") {
        return std::nullopt;
    }
    const std::string_view digits = text[0] == '-' ? text.substr(1) : text;
    // Looks past the sign, so "-05" is refused like "05", while a plain "0" passes.
    if (digits.empty() || (digits[0] == '0' && digits.size() > 1)) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out-of-range numbers set the error, and trailing characters, as in "5x", leave `end` short
    // of the text's end. A "+" or a second "-" is refused here too, since from_chars accepts
    // neither.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The pid in a temporary file name "X_Y.chunk.tmp-PID-N", or 0 when the name is not one.
pid_t temp_file_pid(std::string_view name) {
    // The last marker is taken, and all that precedes it must itself be a full chunk file name.
    const size_t marker = name.rfind(TEMP_NAME_MARKER);
    // Only a chunk file's own temporary name: nothing else in the directory is ever removed.
    if (marker == std::string_view::npos || !parse_chunk_file_name(name.substr(0, marker))) {
        return 0;
    }
    return temp_name_writer(name, name.substr(0, marker));
}
}  // namespace

// Tile (3, 4) is record 32 * 3 + 4 = 100, so its offset is 16 + 23 * 100 = 2316. Nothing checks
// the range: x and y must both be below 32.
size_t tile_record_offset(size_t x, size_t y) {
    return TILE_RECORDS_OFFSET + TILE_RECORD_SIZE * (static_cast<size_t>(CHUNK_SIZE) * x + y);
}

ChunkBytes encode_chunk(const Chunk& chunk) {
    ChunkBytes bytes{};
    uint8_t* const out = bytes.data();
    // Negative coordinates become their two's complement pattern, which decode_chunk casts back to
    // the same value.
    store_le(out + POSITION_X_OFFSET, static_cast<uint64_t>(chunk.position.x), 8);
    store_le(out + POSITION_Y_OFFSET, static_cast<uint64_t>(chunk.position.y), 8);
    for (size_t x = 0; x < static_cast<size_t>(CHUNK_SIZE); ++x) {
        for (size_t y = 0; y < static_cast<size_t>(CHUNK_SIZE); ++y) {
            const Tile& tile = chunk.tiles[x][y];
            uint8_t* const record = out + tile_record_offset(x, y);
            store_le(record + TILE_ATLAS_X_OFFSET, static_cast<uint64_t>(tile.atlas_pos.x), 8);
            store_le(record + TILE_ATLAS_Y_OFFSET, static_cast<uint64_t>(tile.atlas_pos.y), 8);
            record[TILE_COLOR_OFFSET + 0] = tile.color.r;
            record[TILE_COLOR_OFFSET + 1] = tile.color.g;
            record[TILE_COLOR_OFFSET + 2] = tile.color.b;
            record[TILE_COLOR_OFFSET + 3] = tile.color.a;
            record[TILE_TYPE_OFFSET] = static_cast<uint8_t>(tile.type);
            record[TILE_INTERACTABLE_OFFSET] = tile.interactable ? 1 : 0;
            record[TILE_INTERACTION_OFFSET] = static_cast<uint8_t>(tile.interaction);
        }
    }
    store_le(out + BIOME_ID_OFFSET, static_cast<uint32_t>(chunk.biome_id), 4);
    return bytes;
}

std::optional<Chunk> decode_chunk(std::span<const uint8_t> bytes) {
    // This check covers every later read, as the highest offset used is CHUNK_FILE_SIZE - 1.
    if (bytes.size() < CHUNK_FILE_SIZE) {
        return std::nullopt;
    }
    const uint8_t* const in = bytes.data();
    std::optional<Chunk> result(std::in_place);
    Chunk& chunk = *result;
    chunk.position.x = static_cast<int64_t>(load_le(in + POSITION_X_OFFSET, 8));
    chunk.position.y = static_cast<int64_t>(load_le(in + POSITION_Y_OFFSET, 8));
    for (size_t x = 0; x < static_cast<size_t>(CHUNK_SIZE); ++x) {
        for (size_t y = 0; y < static_cast<size_t>(CHUNK_SIZE); ++y) {
            const uint8_t* const record = in + tile_record_offset(x, y);
            Tile& tile = chunk.tiles[x][y];
            tile.atlas_pos.x = static_cast<int64_t>(load_le(record + TILE_ATLAS_X_OFFSET, 8));
            tile.atlas_pos.y = static_cast<int64_t>(load_le(record + TILE_ATLAS_Y_OFFSET, 8));
            const uint8_t* const color = record + TILE_COLOR_OFFSET;
            tile.color = {color[0], color[1], color[2], color[3]};
            // Both enumerations have a one-byte underlying type, so every byte is a value.
            tile.type = static_cast<TileType>(record[TILE_TYPE_OFFSET]);
            // Any nonzero byte becomes true, so a stored 2 would be written back as 1. The bad
            // value can be seen only in the bytes, not in the decoded chunk.
            tile.interactable = record[TILE_INTERACTABLE_OFFSET] != 0;
            tile.interaction = static_cast<InteractionKind>(record[TILE_INTERACTION_OFFSET]);
        }
    }
    // Narrowed to 32 bits before it turns signed, so FF FF FF FF reads as -1 and not as
    // 4294967295.
    chunk.biome_id = static_cast<int32_t>(static_cast<uint32_t>(load_le(in + BIOME_ID_OFFSET, 4)));
    return result;
}

bool is_valid_biome_id(int32_t id) {
    return find_biome(id) != nullptr;
}

// Walks the tiles in file order and the biome id last, so the result is the bad field with the
// lowest offset. With a bad type in tile (0, 5) and a bad biome id, the tile is reported.
std::optional<InvalidField> first_invalid_field(const ChunkBytes& bytes) {
    for (size_t x = 0; x < static_cast<size_t>(CHUNK_SIZE); ++x) {
        for (size_t y = 0; y < static_cast<size_t>(CHUNK_SIZE); ++y) {
            const uint8_t* const record = bytes.data() + tile_record_offset(x, y);
            for (const TileFieldRange& range : TILE_FIELD_RANGES) {
                if (record[range.offset] > range.max) {
                    return InvalidField{range.field, x, y, record[range.offset]};
                }
            }
        }
    }
    const auto biome_id =
        static_cast<int32_t>(static_cast<uint32_t>(load_le(bytes.data() + BIOME_ID_OFFSET, 4)));
    if (!is_valid_biome_id(biome_id)) {
        // The biome id belongs to no tile, so x and y are just zeros here; callers must look at
        // the field before using them.
        return InvalidField{ChunkField::BIOME_ID, 0, 0, biome_id};
    }
    return std::nullopt;
}

std::string chunk_file_name(Vec2i position) {
    return std::to_string(position.x) + "_" + std::to_string(position.y) +
           std::string(CHUNK_SUFFIX);
}

std::string chunk_file_path(const std::string& chunks_dir, Vec2i position) {
    return chunks_dir + "/" + chunk_file_name(position);
}

// Accepts just what chunk_file_name produces: "1_2_3.chunk" splits into "1" and "2_3", and the
// second part fails as a number. Names without the suffix, such as "1_2.chunk.damaged", are
// refused at once.
std::optional<Vec2i> parse_chunk_file_name(std::string_view name) {
    if (!name.ends_with(CHUNK_SUFFIX)) {
        return std::nullopt;
    }
    name.remove_suffix(CHUNK_SUFFIX.size());
    // The separator is the first "_" after the first character, so "-1_-2" splits at 2.
    const size_t underscore = name.find('_', 1);
    if (underscore == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<int64_t> x = parse_coordinate(name.substr(0, underscore));
    const std::optional<int64_t> y = parse_coordinate(name.substr(underscore + 1));
    if (!x || !y) {
        return std::nullopt;
    }
    return Vec2i{*x, *y};
}

// The chunk is encoded in full before the file system is touched. A failure is printed here, so
// callers need only act on the result.
bool write_chunk_file(const FileAt& file, const Chunk& chunk, Durability durability) {
    const ChunkBytes bytes = encode_chunk(chunk);
    if (const std::optional<WriteFailure> failure = replace_file(file, bytes, durability)) {
        report_save_failure(file.path, failure->step, failure->error);
        return false;
    }
    return true;
}

std::optional<size_t> read_chunk_file(const FileAt& file, ChunkBytes& bytes, ReadFailure& failure) {
    return read_file_prefix(file, bytes, failure);
}

std::optional<size_t> read_chunk_file(const FileAt& file, ChunkBytes& bytes) {
    ReadFailure failure;
    return read_chunk_file(file, bytes, failure);
}

ChunkFileRead read_chunk(const FileAt& file) {
    ChunkFileRead result;
    ChunkBytes bytes;
    result.size = read_chunk_file(file, bytes, result.failure);
    // A longer file also reaches this count, because the read stops at the buffer's end. For a
    // short file the chunk stays empty and size tells how much there was; the unfilled rest of
    // `bytes` is never decoded.
    if (result.size && *result.size == CHUNK_FILE_SIZE) {
        result.chunk = decode_chunk(bytes);
    }
    return result;
}

bool chunk_file_holds(const FileAt& file, const ChunkBytes& bytes) {
    FileSystem& fs = file_system();
    ReadFailure failure;
    FileStatus status;
    const int fd = open_regular_file(fs, file, failure, status);
    if (fd < 0) {
        return false;
    }
    bool same = false;
    // A wrong size settles the answer without reading the contents.
    if (status.size == CHUNK_FILE_SIZE) {
        // One byte more than a chunk, so that a file grown since the fstat shows.
        std::array<uint8_t, CHUNK_FILE_SIZE + 1> stored;
        const std::optional<size_t> size = read_up_to(fs, fd, stored.data(), stored.size());
        // A failed read gives no size, which compares unequal, so the file counts as not holding
        // the bytes.
        same = size == CHUNK_FILE_SIZE && std::equal(bytes.begin(), bytes.end(), stored.begin());
    }
    fs.close(fd);  // read-only: nothing is lost if closing fails
    return same;
}

// An empty path gives just the ending, such as ".damaged.1", which keep_aside appends to a file's
// name.
std::string kept_aside_name(std::string_view path, std::string_view suffix, int n) {
    std::string name(path);
    name += '.';
    name += suffix;
    if (n > 0) {
        name += '.';
        name += std::to_string(n);
    }
    return name;
}

// For "3_-4.chunk.damaged.2" the suffix is found at 11, the dot before it at 10, and the rest ".2"
// gives n = 2. The returned suffix views the constant table and the chunk name is copied, so the
// result does not depend on `name` staying alive.
std::optional<KeptAsideName> parse_kept_aside_name(std::string_view name) {
    for (const std::string_view suffix : KEPT_ASIDE_SUFFIXES) {
        // "NAME.SUFFIX[.N]": `at` is where the "." before the suffix stands.
        const size_t found = name.rfind(suffix);
        if (found == std::string_view::npos || found == 0 || name[found - 1] != '.') {
            continue;
        }
        const size_t at = found - 1;
        if (!parse_chunk_file_name(name.substr(0, at))) {
            continue;
        }
        const std::string_view rest = name.substr(found + suffix.size());
        int n = 0;
        if (!rest.empty()) {
            // ".N" with N >= 1 written without leading zeros, as kept_aside_name writes it.
            const std::string_view digits = rest.substr(1);
            if (rest[0] != '.' || digits.empty() || digits[0] == '0' ||
                digits.find_first_not_of("0123456789") != std::string_view::npos) {
                continue;
            }
            // A number too large for an int is still such a name; it counts as the largest.
            if (std::from_chars(digits.data(), digits.data() + digits.size(), n).ec !=
                std::errc{}) {
                // from_chars leaves n at 0 on overflow, which would pass for the name without a
                // number.
                n = std::numeric_limits<int>::max();
            }
        }
        return KeptAsideName{std::string(name.substr(0, at)), suffix, n};
    }
    return std::nullopt;
}

std::optional<std::string> keep_aside(const FileAt& file, std::string_view suffix,
                                      std::string& failure) {
    const std::string& path = file.path;
    for (int n = 0; n < ASIDE_NAME_ATTEMPTS; ++n) {
        const FileAt aside_file = file.with_suffix(kept_aside_name("", suffix, n));
        // The move itself finds out whether the name is free. Checking first and renaming
        // afterwards would leave a gap in which another process could take the name.
        if (move_without_replacing(file, aside_file)) {
            return aside_file.path;
        }
        // Only a taken name is worth another number; any other error ends the search with the file
        // still under its own name.
        if (errno != EEXIST) {
            failure = "cannot rename it to " + aside_file.path + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    failure =
        "every name up to " + kept_aside_name(path, suffix, ASIDE_NAME_ATTEMPTS - 1) + " is taken";
    return std::nullopt;
}

std::optional<std::string> keep_aside(const FileAt& file, std::string_view suffix) {
    std::string failure;
    std::optional<std::string> aside = keep_aside(file, suffix, failure);
    if (!aside) {
        std::fprintf(stderr, "Could not keep chunk file %s aside: %s\n", file.path.c_str(),
                     failure.c_str());
    }
    return aside;
}

bool is_temp_file_name(std::string_view name) {
    // temp_file_pid gives 0 for a name that is not a temporary one.
    return temp_file_pid(name) > 0;
}

bool is_stale_temp_file(std::string_view name) {
    return temp_writer_gone(temp_file_pid(name));
}

void remove_stale_temp_files(const FileAt& chunks_dir) {
    // Only a chunk file's own temporary names: nothing else in the directory is ever removed.
    if (!remove_stale_temps(chunks_dir, [](std::string_view name) {
            // Decides by the chunk file name rule which temporaries are this format's own.
            return parse_chunk_file_name(name).has_value();
        })) {
        std::fprintf(stderr, "Could not list %s: %s\n", chunks_dir.path.c_str(),
                     std::strerror(errno));
    }
}

}  // namespace larch
