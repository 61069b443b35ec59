#include "store/world.hpp"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "world/chunk_classifier.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace larch {

namespace {

// False, reported on stderr, when the file was not written.
bool write_chunk(const Chunk& chunk, const World& world, Durability durability) {
    const FileAt file = chunk_file_at(world, chunk.position);
    if (world.unread_files.contains(chunk.position)) {
        std::fprintf(stderr,
                     "Not saving chunk file %s: it could not be read and is left as it was\n",
                     file.path.c_str());
        return false;
    }
    if (world.held_files.contains(chunk.position)) {
        std::fprintf(stderr,
                     "Not saving chunk file %s: it could not be kept aside and is left as it was\n",
                     file.path.c_str());
        return false;
    }
    return write_chunk_file(file, chunk, durability);
}

// Writes the unsaved chunk at pos (synced: it holds a change the player made); false when it
// could not be.
bool save_unsaved(World& world, Vec2i pos) {
    const Chunk* const chunk = find_chunk(world, pos);
    if (chunk != nullptr && !write_chunk(*chunk, world, Durability::SYNCED)) {
        return false;
    }
    world.unsaved.erase(pos);
    return true;
}

// Renames an unusable chunk file aside; false, with the file held, when it cannot be. `problem`
// says what is wrong with the file, as in "is damaged (3 of 23572 bytes)".
bool set_aside(World& world, Vec2i pos, const FileAt& file, std::string_view suffix,
               const std::string& problem) {
    const std::string& path = file.path;
    std::string failure;
    if (const std::optional<std::string> aside = keep_aside(file, suffix, failure)) {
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
    return is_directory(FileAt(path));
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
        static_cast<void>(file_system().mkdirat(CURRENT_DIRECTORY, result.data_path, 0775));
    }
    const std::string chunks_dir = chunks_path(result);
    if (!is_directory(chunks_dir)) {
        // Not examined: a chunks directory that is still missing stops start-up in hold_world.
        static_cast<void>(file_system().mkdirat(CURRENT_DIRECTORY, chunks_dir, 0775));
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
    // A change the player made: on the disk before the call returns, or written again with the
    // next change, on drop and at exit. When it is, the disk may be back for earlier failures.
    const Vec2i changed = chunk.position;
    world.unsaved.insert(changed);
    if (save_unsaved(world, changed)) {
        save_unsaved_chunks(world);
    }
}

std::string in_use_message(const std::string& data_path, const std::string& owner) {
    std::string message = "World " + data_path + " is in use by another game";
    if (!owner.empty()) {
        message += " (" + owner + ", by " + data_path + "/" + std::string(LOCK_FILE_NAME) + ")";
    }
    return message;
}

std::string hold_world(World& world, WorldLock lock, const std::string& flock_error) {
    const char* const path = world.data_path.c_str();
    if (lock.kind() == LockKind::LOCK_FILE) {
        std::fprintf(stderr,
                     "World %s cannot be locked with flock (%s): locked with its lock file %s/%s "
                     "instead\n",
                     path, flock_error.c_str(), path, LOCK_FILE_NAME.data());
    }
    // Never through a link: the files written must be those of the directory locked.
    world.chunks_dir = Descriptor(file_system().openat(
        lock.directory(), "chunks", OPEN_READ | OPEN_DIRECTORY | OPEN_NO_FOLLOW, 0));
    if (!world.chunks_dir.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) {
            FileStatus status;
            if (file_system().fstatat(lock.directory(), "chunks", status) == 0 &&
                status.is_symbolic_link()) {
                return chunks_link_message(world.data_path);
            }
        }
        return "Could not open the chunks directory of world " + world.data_path + ": " +
               std::strerror(errno);
    }
    world.lock = std::move(lock);
    // Only now: before the lock, a temporary file could be a running game's write in progress.
    FileAt chunks(world.chunks_dir.get(), chunks_path(world), ".");
    chunks.path = chunks_path(world);
    remove_stale_temp_files(chunks);
    return {};
}

const Chunk* find_chunk(const World& world, Vec2i pos) {
    const auto found = world.chunks.find(pos);
    return found == world.chunks.end() ? nullptr : &found->second;
}

void drop_chunk(World& world, Vec2i pos) {
    world.chunks.erase(pos);
    world.unsaved.erase(pos);
}

bool save_and_drop_chunk(World& world, Vec2i pos) {
    const Chunk* const chunk = find_chunk(world, pos);
    if (chunk == nullptr) {
        return true;
    }
    if (world.unsaved.contains(pos)) {
        if (!save_unsaved(world, pos)) {
            return false;  // kept in memory, so that the change is not lost with it
        }
    } else {
        // Saved under the name of its own position; save_chunk skips the write when the file
        // already holds exactly these bytes.
        save_chunk(*chunk, world);
    }
    drop_chunk(world, pos);
    return true;
}

std::vector<std::string> save_unsaved_chunks(World& world) {
    const std::vector<Vec2i> positions(world.unsaved.begin(), world.unsaved.end());
    std::vector<std::string> failed;
    for (const Vec2i position : positions) {
        if (!save_unsaved(world, position)) {
            failed.push_back(chunk_file_path(world, position));
        }
    }
    return failed;
}

std::string chunks_path(const World& world) {
    return world.data_path + "/chunks";
}

std::string chunk_file_path(const World& world, Vec2i position) {
    return chunk_file_path(chunks_path(world), position);
}

FileAt chunk_file_at(const World& world, Vec2i position) {
    if (world.chunks_dir.valid()) {
        return FileAt(world.chunks_dir.get(), chunks_path(world), chunk_file_name(position));
    }
    return FileAt(chunk_file_path(world, position));
}

void save_chunk(const Chunk& chunk, const World& world) {
    // A dropped chunk that did not change since it was read or written is not rewritten: that
    // costs a read instead of a synced write.
    // A file that could not be read for now holds what the player made: nothing to save.
    if (world.unread_files.contains(chunk.position)) {
        return;
    }
    if (!world.held_files.contains(chunk.position) &&
        chunk_file_holds(chunk_file_at(world, chunk.position), encode_chunk(chunk))) {
        return;
    }
    write_chunk(chunk, world, Durability::BUFFERED);
}

Chunk load_chunk(Vec2i pos, World& world) {
    const FileAt file = chunk_file_at(world, pos);
    const std::string& path = file.path;
    // Whether the file must be held is decided anew each time it is read.
    world.held_files.erase(pos);
    world.unread_files.erase(pos);
    const ChunkFileClass found = read_chunk_class(file, pos);
    Chunk chunk = played_chunk(found, pos, world.seed);
    switch (found.kind) {
        case ChunkFileKind::WHOLE:
            return chunk;
        case ChunkFileKind::LONG:
        case ChunkFileKind::BAD_FIELD: {
            // Played as the file holds it; the file is made to hold exactly that, its own
            // bytes kept under a second name first.
            const std::string problem =
                found.kind == ChunkFileKind::LONG
                    ? "is " + std::to_string(found.size) + " bytes long: its chunk is the first " +
                          std::to_string(CHUNK_FILE_SIZE)
                    : "holds a bad field (" + bad_field_text(*found.first_bad) +
                          "): its bad tiles are generated anew";
            std::string failure;
            if (const std::optional<std::string> kept =
                    rewrite_keeping_original(file, chunk, DAMAGED_SUFFIX, failure)) {
                std::fprintf(stderr, "Chunk file %s %s, the original kept as %s\n", path.c_str(),
                             problem.c_str(), kept->c_str());
            } else {
                std::fprintf(stderr,
                             "Chunk file %s %s; it could not be rewritten (%s): it is left as it "
                             "is and its chunk will not be saved\n",
                             path.c_str(), problem.c_str(), failure.c_str());
                world.held_files.insert(pos);
            }
            return chunk;
        }
        case ChunkFileKind::NOT_READ:
            // Says nothing about the file: it stays exactly as it is, the next request reads
            // it again, and the generated stand-in is never written over it.
            std::fprintf(stderr,
                         "Chunk file %s could not be read for now (%s): its chunk is generated "
                         "and not saved, the file is left as it is\n",
                         path.c_str(), found.failure.reason.c_str());
            world.unread_files.insert(pos);
            return chunk;
        case ChunkFileKind::MISSING:
            write_chunk(chunk, world, Durability::BUFFERED);
            return chunk;
        case ChunkFileKind::SHORT:
        case ChunkFileKind::UNREADABLE:
        case ChunkFileKind::MISPLACED:
            break;
    }
    // Generating the chunk anew destroys nothing only when the file has been renamed aside; a
    // file that stays where it is must never be written over.
    bool may_write = true;
    if (found.kind == ChunkFileKind::MISPLACED) {
        may_write = set_aside(
            world, pos, file, MISPLACED_SUFFIX,
            "holds position " + to_string(found.stored->position) + ", not " + to_string(pos));
    } else if (found.kind == ChunkFileKind::SHORT) {
        char problem[64];
        std::snprintf(problem, sizeof problem, "is damaged (%llu of %zu bytes)",
                      static_cast<unsigned long long>(found.size), CHUNK_FILE_SIZE);
        may_write = set_aside(world, pos, file, DAMAGED_SUFFIX, problem);
    } else {
        may_write = set_aside(world, pos, file, UNREADABLE_SUFFIX,
                              "cannot be read (" + found.failure.reason + ")");
    }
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
