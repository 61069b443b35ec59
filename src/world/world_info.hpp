// A world's identity on disk, WORLD_DIR/world.json: {"format": 1, "name": ..., "seed": ...}.
// Written once, when the world is made (or a world of an older game first opened), and read at
// every opening by the game and the world tools. Never guessed at: a file that cannot be read
// or does not hold exactly these fields is reported, not replaced.
#pragma once

#include <cstdint>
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

// The file's text: one JSON object with the three fields, and a newline.
std::string world_info_text(const WorldInfo& info);

// Writes WORLD_DIR/world.json atomically, with its data and its name on the disk before the
// call returns, so that a chunk file written after it never exists without it. Empty on
// success; otherwise the failed step and the reason.
std::string write_world_info(const std::string& world_dir, const WorldInfo& info);

// A message for a read that is neither OK nor MISSING, naming the file and the reason.
std::string world_info_problem(const WorldInfoRead& read);

inline constexpr size_t MAX_WORLD_NAME_SIZE = 64;  // bytes

// Empty when the name may name a world: 1 to 64 bytes of ASCII letters, digits, '_', '-', '.'
// and space, not starting with '.'. Otherwise why not, for a message.
std::string world_name_error(std::string_view name);

// "World NAME was made with seed A, not B": a seed asked for that is not the world's.
std::string seed_mismatch_message(const std::string& name, int64_t made_with, int64_t asked);

}  // namespace larch
