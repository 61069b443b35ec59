// The world record and the store of loaded chunks: the only code that inserts or erases chunks
// and writes tiles. Chunks come in through get_chunk, which reads their file or generates them.
//
// References returned by the store point into world.chunks and stay valid only until the next
// insertion into or removal from it: use them at once, never across a call that can load or
// drop a chunk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "world/chunk.hpp"
#include "world/chunk_file.hpp"
#include "world/math.hpp"
#include "world/tiles.hpp"
#include "world/world_lock.hpp"

namespace larch {

// The directory that holds every world, relative to the working directory.
inline constexpr std::string_view WORLDS_DIRECTORY = "data/worlds";

// A world's identity (name, directory, seed), its lock and its loaded chunks. Everything that
// needs the directory or the seed takes them from here. The identity lives only in memory:
// start-up gives it anew on every run. Move-only: it holds the locked directory open.
struct World {
    std::string name;       // as in "test_world"
    std::string data_path;  // its directory, "data/worlds/NAME" for a world of the game
    // Loaded chunks by the position they were requested under. A node-based map: a chunk is
    // 23.5 KB, and nodes are never moved when the table grows.
    std::unordered_map<Vec2i, Chunk> chunks = {};
    int64_t seed = 0;
    // Positions whose chunk file could not be read nor kept aside: the file is left exactly as
    // it is, so no save of that chunk is made while the game runs.
    std::unordered_set<Vec2i> held_files = {};
    // Positions whose chunk file could not be read for a reason of the process or the system
    // (too many open files, ...): the chunk is played from generation and never saved, and the
    // file is read again at the next request.
    std::unordered_set<Vec2i> unread_files = {};
    // Loaded chunks with a tile change that their file does not hold yet: its write failed. They
    // are written again on the next change, when dropped and at exit, and never dropped unsaved.
    std::unordered_set<Vec2i> unsaved = {};
    // Held from hold_world on: every chunk file is named through chunks_dir, opened through the
    // locked directory, so a renamed world keeps its writes and a deleted one fails them. A
    // world never locked (the tests') names its files by path.
    WorldLock lock = {};
    Descriptor chunks_dir = {};
};

// Follows symbolic links; any failure of the test counts as "not a directory".
bool is_directory(const std::string& path);
// The world NAME in WORLDS_DIRECTORY. Makes its directory and its "chunks" directory when
// missing; hold_world then takes the lock on it.
World create_world(const std::string& name, int64_t seed);
// The same for the world NAME in worlds_dir.
World create_world(const std::string& worlds_dir, const std::string& name, int64_t seed);
Chunk& get_chunk(World& world, Vec2i pos);
Chunk& get_chunk_from_world_pos(World& world, Vector2 pos);
Tile& get_world_tile(World& world, Vec2i pos);
Tile& get_chunk_tile(Chunk& chunk, Vec2i pos);
void set_chunk_tile(Chunk& chunk, Tile tile, Vec2i pos);
void set_tile(World& world, Tile tile, Vec2i pos);

// Takes a lock on the world taken already (lock_directory, as open_world does): moves it into
// the world, says so when it is a lock file (`flock_error`: why flock could not be used), opens
// the chunks directory through it (never through a link) and then removes the stale temporary
// files there: only then can none be another game's write in progress. Empty, or why the chunks
// directory could not be opened (the lock is then released).
std::string hold_world(World& world, WorldLock lock, const std::string& flock_error);
// "World DATA_PATH is in use by another game", or by the holder that a lock file names
// (`owner`, from lock_directory, e.g. "a repair (larch-check --repair, pid N on host H, by
// DATA_PATH/game.lock)") when there is one.
std::string in_use_message(const std::string& data_path, const std::string& owner);

// The loaded chunk under pos, or nothing: never loads, so drawing and other readers may call it.
const Chunk* find_chunk(const World& world, Vec2i pos);
// Removes the chunk from memory without saving it; nothing when it is not loaded.
void drop_chunk(World& world, Vec2i pos);

// "DATA_PATH/chunks".
std::string chunks_path(const World& world);
// "DATA_PATH/chunks/X_Y.chunk", named after the chunk position given.
std::string chunk_file_path(const World& world, Vec2i position);
// The same file as the store names it: through chunks_dir once the world is locked.
FileAt chunk_file_at(const World& world, Vec2i position);

// Writes the chunk's file, named after its own position, through an atomic replace, unless the
// file already holds exactly the chunk's bytes. Failures and skipped saves of held files are
// reported on standard error.
void save_chunk(const Chunk& chunk, const World& world);
// The chunk the game plays from its file (read_chunk_class, played_chunk), or generated and
// written when there is no file. A longer file or one with bad fields is played and rewritten to
// hold exactly that, its original kept as "X_Y.chunk.damaged". A file that cannot be played is
// renamed aside first, with a line on stderr: "X_Y.chunk.damaged" when it is shorter than a
// whole chunk, "X_Y.chunk.unreadable" when it cannot be opened or read, "X_Y.chunk.misplaced"
// when it stores another position than its name. When it cannot be renamed aside, the generated
// chunk is not written and the file is held. A read that fails for a passing reason leaves the
// file as it is and the generated chunk unsaved.
Chunk load_chunk(Vec2i pos, World& world);
// Saves every chunk; false, with "World has invalid data_path" said on standard error and nothing
// written, when the world directory is missing (the game then ends with a failure status).
[[nodiscard]] bool save_world(const World& world);
// Writes every unsaved chunk again (synced); the paths of those that still could not be.
std::vector<std::string> save_unsaved_chunks(World& world);
// Saves and drops a loaded chunk; a chunk with an unsaved change stays loaded when its write
// fails again. False then.
bool save_and_drop_chunk(World& world, Vec2i pos);

}  // namespace larch
