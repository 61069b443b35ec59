// Chunk files: the 23572-byte little-endian format, their names, their writes through the
// file-system layer, and the files kept aside or left behind next to them. Knows paths, not the
// world store, so the game and the world tools share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fs/file_system.hpp"
#include "world/chunk.hpp"
#include "world/math.hpp"
#include "world/tiles.hpp"

namespace larch {

// Size of a chunk file: two 64-bit coordinates, 1024 tile records of 23 bytes, the biome id.
inline constexpr size_t CHUNK_FILE_SIZE = 23572;
inline constexpr size_t TILE_RECORD_SIZE = 23;

// Byte offsets of the fields inside a tile record.
inline constexpr size_t TILE_ATLAS_X_OFFSET = 0;        // 64-bit
inline constexpr size_t TILE_ATLAS_Y_OFFSET = 8;        // 64-bit
inline constexpr size_t TILE_COLOR_OFFSET = 16;         // r, g, b, a
inline constexpr size_t TILE_TYPE_OFFSET = 20;          // TileType
inline constexpr size_t TILE_INTERACTABLE_OFFSET = 21;  // 0 or 1
inline constexpr size_t TILE_INTERACTION_OFFSET = 22;   // InteractionKind
static_assert(TILE_INTERACTION_OFFSET + 1 == TILE_RECORD_SIZE);

using ChunkBytes = std::array<uint8_t, CHUNK_FILE_SIZE>;

// The values a stored field may hold; a file holding another is whole but not one the game
// wrote. The highest tile type and interaction kind are the catalogue's last ones.
inline constexpr uint8_t MAX_TILE_TYPE = WATER;
inline constexpr uint8_t MAX_INTERACTION = TREE;
inline constexpr uint8_t MAX_INTERACTABLE = 1;  // a bool: 0 or 1

enum class ChunkField { TILE_TYPE, INTERACTABLE, INTERACTION, BIOME_ID };

struct InvalidField {
    ChunkField field;
    size_t x;       // local position of the tile, 0..31; 0 for BIOME_ID
    size_t y;       // likewise
    int64_t value;  // the stored value
};

// True when the id is one a biome has.
bool is_valid_biome_id(int32_t id);
// The first stored field outside its values, in file order; nothing when all are valid.
std::optional<InvalidField> first_invalid_field(const ChunkBytes& bytes);

// The chunk file's bytes: little-endian fields in file order, whatever the host's byte order.
ChunkBytes encode_chunk(const Chunk& chunk);
// Decodes the first CHUNK_FILE_SIZE bytes without validating any field; later bytes are
// ignored. Nothing when fewer bytes are given.
std::optional<Chunk> decode_chunk(std::span<const uint8_t> bytes);
// Offset of the record of the tile at local (x, y): column by column.
size_t tile_record_offset(size_t x, size_t y);

// "X_Y.chunk", the coordinates in decimal.
std::string chunk_file_name(Vec2i position);
// "CHUNKS_DIR/X_Y.chunk".
std::string chunk_file_path(const std::string& chunks_dir, Vec2i position);
// The position a name "X_Y.chunk" stands for, written exactly as chunk_file_name writes it;
// nothing for any other name.
std::optional<Vec2i> parse_chunk_file_name(std::string_view name);

// Replaces the file at path with the chunk's bytes through a temporary file in the same
// directory and a rename: the file is at any moment, also after a power cut, either the old
// whole file or the new one. Failures are reported on standard error with the path, the step
// and the reason; false then.
bool write_chunk_file(const FileAt& file, const Chunk& chunk, Durability durability);

// Reads up to CHUNK_FILE_SIZE bytes of a regular file into `bytes`; the count read, or nothing
// when the file cannot be read (errno tells why).
std::optional<size_t> read_chunk_file(const FileAt& file, ChunkBytes& bytes);
// The same, with the reason in `failure` when nothing is returned.
std::optional<size_t> read_chunk_file(const FileAt& file, ChunkBytes& bytes, ReadFailure& failure);

// A chunk file as the game reads it: the chunk when the file holds a whole one (bytes past
// CHUNK_FILE_SIZE ignored); otherwise the count of bytes it holds, or why it could not be read.
struct ChunkFileRead {
    std::optional<Chunk> chunk;
    std::optional<size_t> size;  // bytes read, up to CHUNK_FILE_SIZE; nothing when unreadable
    ReadFailure failure;         // when size is nothing
};
ChunkFileRead read_chunk(const FileAt& file);

// True when path is a regular file of exactly CHUNK_FILE_SIZE bytes, which are `bytes`.
bool chunk_file_holds(const FileAt& file, const ChunkBytes& bytes);

// Names of chunk files kept aside: "X_Y.chunk.SUFFIX", then "X_Y.chunk.SUFFIX.N" for N >= 1.
inline constexpr std::string_view DAMAGED_SUFFIX = "damaged";        // shorter than a chunk
inline constexpr std::string_view UNREADABLE_SUFFIX = "unreadable";  // could not be read
inline constexpr std::string_view MISPLACED_SUFFIX = "misplaced";    // stores another position
// Every suffix a chunk file is kept aside under.
inline constexpr std::array<std::string_view, 3> KEPT_ASIDE_SUFFIXES{
    DAMAGED_SUFFIX, UNREADABLE_SUFFIX, MISPLACED_SUFFIX};

// "PATH.SUFFIX" for n = 0, "PATH.SUFFIX.N" for n >= 1.
std::string kept_aside_name(std::string_view path, std::string_view suffix, int n);

struct KeptAsideName {
    std::string chunk_file;   // "X_Y.chunk", the name it was kept from
    std::string_view suffix;  // one of KEPT_ASIDE_SUFFIXES
    int n;                    // 0 for "X_Y.chunk.SUFFIX"
};
// What a name made by kept_aside_name from a chunk file name stands for; nothing for any other.
std::optional<KeptAsideName> parse_kept_aside_name(std::string_view name);
// Renames path to "PATH.SUFFIX", or "PATH.SUFFIX.N" with the smallest N >= 1 free, never
// replacing an existing file. The name it was kept as, or nothing (reported on stderr) when it
// could not be.
std::optional<std::string> keep_aside(const FileAt& file, std::string_view suffix);
// The same without printing: the reason goes to `failure` when nothing is returned.
std::optional<std::string> keep_aside(const FileAt& file, std::string_view suffix,
                                      std::string& failure);
// True for a name "X_Y.chunk.tmp-PID-N" that a chunk write uses while in progress.
bool is_temp_file_name(std::string_view name);
// True when the temporary file name's writer is gone: no living process has its pid, or it is
// this process, which has no write in progress between calls.
bool is_stale_temp_file(std::string_view name);
// Removes the stale temporary files in the directory.
void remove_stale_temp_files(const FileAt& chunks_dir);

}  // namespace larch