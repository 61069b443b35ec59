// The world and chunk records, the store of loaded chunks, chunk files and world drawing.
//
// References returned by the store point into world.chunks and stay valid only until the next
// insertion into or removal from it: use them at once, never across a call that can load or
// drop a chunk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "game/math.hpp"
#include "game/tiles.hpp"

namespace larch {

struct Chunk {
    Vec2i position;                                              // chunk position
    std::array<std::array<Tile, CHUNK_SIZE>, CHUNK_SIZE> tiles;  // tiles[local x][local y]
    int32_t biome_id;                                            // Biome::id of the chunk's biome

    friend bool operator==(const Chunk&, const Chunk&) = default;
};

struct World {
    std::string data_path;  // "data/worlds/NAME", relative to the working directory
    // Loaded chunks by the position they were requested under. A node-based map: a chunk is
    // 23.5 KB, and nodes are never moved when the table grows.
    std::unordered_map<Vec2i, Chunk> chunks;
    int64_t seed;
};

extern World world;

// Size of a chunk file: two 64-bit coordinates, 1024 tile records of 23 bytes, the biome id.
inline constexpr size_t CHUNK_FILE_SIZE = 23572;
inline constexpr size_t TILE_RECORD_SIZE = 23;

// Makes the world's directory and its "chunks" directory when missing, and removes the
// temporary files that writers killed mid-write left in it.
World create_world(const std::string& name, int64_t seed);
Chunk& get_chunk(World& world, Vec2i pos);
Chunk& get_chunk_from_world_pos(World& world, Vector2 pos);
Tile& get_world_tile(World& world, Vec2i pos);
Tile& get_chunk_tile(Chunk& chunk, Vec2i pos);
void set_chunk_tile(Chunk& chunk, Tile tile, Vec2i pos);
void set_tile(World& world, Tile tile, Vec2i pos);

// "DATA_PATH/chunks/X_Y.chunk", named after the chunk position given.
std::string chunk_file_path(const World& world, Vec2i position);

// The chunk file's bytes: little-endian fields in file order, whatever the host's byte order.
std::array<uint8_t, CHUNK_FILE_SIZE> encode_chunk(const Chunk& chunk);
// Decodes the first CHUNK_FILE_SIZE bytes without validating any field; later bytes are
// ignored. Nothing when fewer bytes are given.
std::optional<Chunk> decode_chunk(std::span<const uint8_t> bytes);

// Replaces the chunk's file through a temporary file and a rename, so that the file is at any
// moment either the old whole file or the new one. Failures are reported on standard error.
void save_chunk(const Chunk& chunk, const World& world);
// The chunk from its file; generated and written when the file cannot be read. A file shorter
// than CHUNK_FILE_SIZE is renamed aside to "X_Y.chunk.damaged" first, with a line on stderr.
Chunk load_chunk(Vec2i pos, const World& world);
// Exits with a failure status when the world directory is missing; else saves every chunk.
void save_world(const World& world);

void draw_world(const World& world);

}  // namespace larch
