// A world's identity on disk, WORLD_DIR/world.json: {"format": 1, "name": ..., "seed": ...}.
// Written once, when the world is made (or a world of an older game first opened), and read at
// every opening by the game and the world tools. Never guessed at: a file that cannot be read
// or does not hold exactly these fields is reported, not replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larch {

// The seed of a new world when none is asked for, and of a world of a game older than
// world.json: the game's own world and the world tools' default.
inline constexpr int64_t GAME_SEED = 10172020;

inline constexpr const char* WORLD_INFO_FILE_NAME = "world.json";
inline constexpr int64_t WORLD_INFO_FORMAT = 1;
// Larger files are damaged, not read: the three fields take well under a kilobyte.
inline constexpr size_t MAX_WORLD_INFO_SIZE = 64 * 1024;  // bytes
// Deeper nesting is damaged: the format is one object of plain values. Bounds the work any file
// can cause, and the stack of anything that walks the value afterwards.
inline constexpr size_t MAX_WORLD_INFO_DEPTH = 4;  // objects and arrays, one inside the other
// Longest part of a stored value or key that a message quotes.
inline constexpr size_t MAX_QUOTED_SIZE = 32;  // bytes

struct WorldInfo {
    std::string name;
    int64_t seed = 0;
};

struct WorldInfoRead {
    enum Status {
        OK,
        MISSING,     // no world.json: a world of a game older than the file, or no world
        DAMAGED,     // not valid JSON, or not the fields above with their types
        UNREADABLE,  // cannot be opened or read (permission, I/O error, not a regular file)
    };
    Status status = MISSING;
    WorldInfo info;      // when OK
    std::string path;    // "WORLD_DIR/world.json"
    std::string reason;  // when DAMAGED or UNREADABLE, e.g. "\"seed\" is not a whole number"
};

// "WORLD_DIR/world.json".
std::string world_info_path(const std::string& world_dir);

// Reads and checks WORLD_DIR/world.json; nothing is written.
WorldInfoRead read_world_info(const std::string& world_dir);
// The same through `world_dir_fd`, the world directory opened (as the lock holds it): a
// directory renamed meanwhile cannot hand over another world's file. CURRENT_DIRECTORY: by path.
WorldInfoRead read_world_info(int world_dir_fd, const std::string& world_dir);
// Checks the text of a world.json, as read_world_info does after reading it: OK or DAMAGED.
WorldInfoRead parse_world_info(std::string_view text);

// The file's text: one JSON object with the three fields, and a newline.
std::string world_info_text(const WorldInfo& info);

// Writes WORLD_DIR/world.json atomically, with its data and its name on the disk before the
// call returns, so that a chunk file written after it never exists without it. Empty on
// success; otherwise the failed step and the reason.
std::string write_world_info(const std::string& world_dir, const WorldInfo& info);
// The same through the world directory's descriptor (CURRENT_DIRECTORY: by path), synced through
// it.
std::string write_world_info(int world_dir_fd, const std::string& world_dir, const WorldInfo& info);

// A message for a read that is neither OK nor MISSING, naming the file and the reason.
std::string world_info_problem(const WorldInfoRead& read);

inline constexpr size_t MAX_WORLD_NAME_SIZE = 64;  // bytes

// Empty when the name may name a world: 1 to 64 bytes of ASCII letters, digits, '_', '-', '.'
// and space, not starting with '.'. Otherwise why not, for a message.
std::string world_name_error(std::string_view name);

// "World NAME was made with seed A, not B": a seed asked for that is not the world's.
std::string seed_mismatch_message(const std::string& name, int64_t made_with, int64_t asked);

// The seed rule, which the game and every world tool apply: a world's seed is its world.json's;
// a world with chunk files and no world.json was made by a game older than the file, with
// GAME_SEED; only a new, empty world takes the seed asked for (or GAME_SEED). A seed asked for
// that differs from the world's is refused.
struct WorldSeed {
    enum Status {
        KNOWN,     // the world's own seed
        NEW,       // a new, empty world: it takes `seed`, and world.json is still to be written
        MISMATCH,  // the seed asked for is not the world's; `seed` is the world's
        UNKNOWN,   // world.json cannot be used: no seed
    };
    Status status = UNKNOWN;
    int64_t seed = GAME_SEED;
    std::string message;  // for MISMATCH and UNKNOWN: one line, without a newline
};
// `name` names the world in the mismatch message when world.json does not; `has_chunk_files`:
// whether its chunks directory holds anything (chunks_directory_has_entries).
WorldSeed world_seed(const WorldInfoRead& read, bool has_chunk_files, const std::string& name,
                     std::optional<int64_t> asked);
// Whether the directory NAME in `dir_fd` (CURRENT_DIRECTORY: a path) holds any entry; false when it
// is missing; true when it cannot be listed, so that a world never counts as new by mistake. A
// symbolic link is not followed, and counts as holding entries.
bool chunks_directory_has_entries(int dir_fd, const std::string& name);
// True when the world's "chunks" (in the world directory open as world_dir_fd) is a symbolic
// link: such a world is refused, since its files would be written outside the locked directory.
bool chunks_is_link(int world_dir_fd);
// "World DATA_PATH is refused: its chunks directory is a symbolic link, ...".
std::string chunks_link_message(const std::string& world_dir);
// What a message may quote of a stored text: at most MAX_QUOTED_SIZE bytes, then "...".
std::string quoted_prefix(std::string_view text);

}  // namespace larch
