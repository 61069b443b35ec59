#include "game/world.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "game/chunk_file.hpp"
#include "game/terrain.hpp"

namespace larch {

namespace {

void write_chunk(const Chunk& chunk, const World& world, Durability durability) {
    const std::string path = chunk_file_path(world, chunk.position);
    if (world.held_files.contains(chunk.position)) {
        std::fprintf(stderr,
                     "Not saving chunk file %s: it could not be kept aside and is left as it was\n",
                     path.c_str());
        return;
    }
    static_cast<void>(write_chunk_file(path, chunk, durability));
}

// Renames an unusable chunk file aside; false, with the file held, when it cannot be. `problem`
// says what is wrong with the file, as in "is damaged (3 of 23572 bytes)".
bool set_aside(World& world, Vec2i pos, const std::string& path, std::string_view suffix,
               const std::string& problem) {
    std::string failure;
    if (const std::optional<std::string> aside = keep_aside(path, suffix, failure)) {
        std::fprintf(stderr, "Chunk file %s %s, kept as %s\n", path.c_str(), problem.c_str(),
                     aside->c_str());
        return true;
    }
    std::fprintf(stderr,
                 "Chunk file %s %s and could not be kept aside (%s): it is left as it is and "
                 "its chunk will not be saved\n",
                 path.c_str(), problem.c_str(), failure.c_str());
    world.held_files.insert(pos);
    return false;
}

}  // namespace

bool is_directory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void make_directory(const std::string& path) {
    if (!is_directory(path)) {
        static_cast<void>(mkdir(path.c_str(), 0775));
    }
}

World create_world(const std::string& name, int64_t seed) {
    return create_world(std::string(WORLDS_DIRECTORY), name, seed);
}

World create_world(const std::string& worlds_dir, const std::string& name, int64_t seed) {
    World result{.name = name, .data_path = worlds_dir + "/" + name, .seed = seed};
    if (!is_directory(result.data_path)) {
        std::printf("Data dir: %s does not exist\n", result.data_path.c_str());
        std::fflush(stdout);
        // Not examined: a world directory that is still missing stops start-up in save_world.
        static_cast<void>(mkdir(result.data_path.c_str(), 0775));
    }
    const std::string chunks_dir = chunks_path(result);
    if (is_directory(chunks_dir)) {
        remove_stale_temp_files(chunks_dir);
    } else {
        // Not examined: without the directory every chunk write fails and reports itself.
        static_cast<void>(mkdir(chunks_dir.c_str(), 0775));
    }
    result.chunks.reserve(8);
    return result;
}

Chunk& get_chunk(World& world, Vec2i pos) {
    auto found = world.chunks.find(pos);
    if (found == world.chunks.end()) {
        found = world.chunks.emplace(pos, load_chunk(pos, world)).first;
    }
    return found->second;
}

Chunk& get_chunk_from_world_pos(World& world, Vector2 pos) {
    return get_chunk(world, world_pos_to_chunk_pos(pos));
}

Tile& get_world_tile(World& world, Vec2i pos) {
    // The chunk through 32-bit floats, the local position in integers, as set_tile does.
    const Vec2i chunk_pos = world_pos_to_chunk_pos(vec2i_to_vec2(pos));
    return get_chunk_tile(get_chunk(world, chunk_pos), get_local_chunk_pos(pos));
}

Tile& get_chunk_tile(Chunk& chunk, Vec2i pos) {
    assert(pos.x >= 0 && pos.x < CHUNK_SIZE && pos.y >= 0 && pos.y < CHUNK_SIZE);
    return chunk.tiles[static_cast<size_t>(pos.x)][static_cast<size_t>(pos.y)];
}

void set_chunk_tile(Chunk& chunk, Tile tile, Vec2i pos) {
    assert(pos.x >= 0 && pos.x < CHUNK_SIZE && pos.y >= 0 && pos.y < CHUNK_SIZE);
    chunk.tiles[static_cast<size_t>(pos.x)][static_cast<size_t>(pos.y)] = tile;
}

void set_tile(World& world, Tile tile, Vec2i pos) {
    Chunk& chunk = get_chunk_from_world_pos(world, vec2i_to_vec2(pos));
    set_chunk_tile(chunk, tile, get_local_chunk_pos(pos));
    // A change the player made: on the disk before the call returns.
    write_chunk(chunk, world, Durability::SYNCED);
}

LockResult lock_world(const World& world, WorldLock& lock) {
    std::string error;
    const LockResult result = lock_directory(world.data_path, lock, error);
    // A missing world directory stops start-up in save_world, with its own message.
    if (result == LockResult::NOT_LOCKED && !error.empty()) {
        std::fprintf(stderr, "Could not lock world %s: %s\n", world.data_path.c_str(),
                     error.c_str());
    }
    return result;
}

const Chunk* find_chunk(const World& world, Vec2i pos) {
    const auto found = world.chunks.find(pos);
    return found == world.chunks.end() ? nullptr : &found->second;
}

void drop_chunk(World& world, Vec2i pos) {
    world.chunks.erase(pos);
}

std::string chunks_path(const World& world) {
    return world.data_path + "/chunks";
}

std::string chunk_file_path(const World& world, Vec2i position) {
    return chunk_file_path(chunks_path(world), position);
}

void save_chunk(const Chunk& chunk, const World& world) {
    // A dropped chunk that did not change since it was read or written is not rewritten: that
    // costs a read instead of a synced write.
    if (!world.held_files.contains(chunk.position) &&
        chunk_file_holds(chunk_file_path(world, chunk.position), encode_chunk(chunk))) {
        return;
    }
    write_chunk(chunk, world, Durability::BUFFERED);
}

Chunk load_chunk(Vec2i pos, World& world) {
    const std::string path = chunk_file_path(world, pos);
    // Whether the file must be held is decided anew each time it is read.
    world.held_files.erase(pos);
    const ChunkFileRead read = read_chunk(path);
    if (read.chunk) {
        const Chunk& chunk = *read.chunk;
        if (chunk.position != pos) {
            // Loaded all the same: a chunk saves under its own position, so this file is kept.
            std::fprintf(stderr, "Chunk file %s holds position %s, not %s; loaded as it is\n",
                         path.c_str(), to_string(chunk.position).c_str(), to_string(pos).c_str());
        }
        return chunk;
    }
    // Generating the chunk anew destroys nothing only when there is no file or it has been
    // renamed aside; a file that stays where it is must never be written over.
    bool may_write = true;
    if (read.size) {
        char problem[64];
        std::snprintf(problem, sizeof problem, "is damaged (%zu of %zu bytes)", *read.size,
                      CHUNK_FILE_SIZE);
        may_write = set_aside(world, pos, path, DAMAGED_SUFFIX, problem);
    } else if (!read.failure.missing()) {
        may_write = set_aside(world, pos, path, UNREADABLE_SUFFIX,
                              "cannot be read (" + read.failure.reason + ")");
    }
    Chunk chunk = generate_chunk(pos, world.seed);
    if (may_write) {
        write_chunk(chunk, world, Durability::BUFFERED);
    }
    return chunk;
}

void save_world(const World& world) {
    if (!is_directory(world.data_path)) {
        std::fputs("World has invalid data_path\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    for (const auto& [position, chunk] : world.chunks) {
        save_chunk(chunk, world);
    }
}

}  // namespace larch
