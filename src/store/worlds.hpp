// The worlds of a data directory: opening one by name, with its seed from world.json, before
// the game opens its window; and the list of them all.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "store/world.hpp"
#include "world/world_info.hpp"
#include "world/world_lock.hpp"

namespace larch {

// Why the game cannot start, and the exit status it ends with.
struct StartUpFailure {
    std::string message;  // one line, no newline
    int status;           // 1, or 2 for a seed that differs from the world's
    bool in_use = false;  // another game holds the world
};

// Opens the world NAME in worlds_dir (which must exist) for the game, in an order that writes
// nothing until every check has passed: makes the world's directory when missing, locks it,
// reads world.json and checks `requested_seed` against it. A world without world.json is new
// when its chunks directory is missing or empty (seed: requested_seed, or the game's), and
// otherwise was made by a game older than the file (seed: the game's). Only then is world.json
// written when missing, the world created as create_world does and the lock handed to it
// (hold_world), which then removes the stale temporary files of its chunks directory.
std::optional<StartUpFailure> open_world(const std::string& worlds_dir, const std::string& name,
                                         std::optional<int64_t> requested_seed, World& world);

// One line per world in worlds_dir, in name order: "NAME: seed N, C chunk files, SIZE on disk,
// last changed YYYY-MM-DD HH:MM:SS" (local time). Nothing for a missing worlds_dir; nothing is
// written. A world whose world.json cannot be used says so in place of its seed.
void list_worlds(const std::string& worlds_dir, std::ostream& out);

}  // namespace larch

namespace larch {

// The seed of a world as the list says it ("seed N", "new, no seed yet", "seed unknown (...)"),
// from its world.json as read and whether its chunks directory holds anything.
std::string world_seed_text(const WorldInfoRead& read, bool has_chunk_files);

// Whether the seed rule knows the world's seed (its world.json is whole, or it has none yet):
// only such a world can be played. Nothing is written.
bool world_seed_known(const std::string& worlds_dir, const std::string& name);

// Why a world could not be renamed or deleted.
struct WorldChangeFailure {
    enum Kind {
        IN_USE,   // a game holds the world: nothing was changed
        REFUSED,  // the change is not one to make (a name the rules refuse, a name taken, a link)
        FAILED,   // the system refused a step; the message says how far it went
    };
    Kind kind;
    std::string message;  // one line, no newline
};

// Deletes the world NAME of worlds_dir: everything in its directory, then the directory. Refused
// while a game holds it (the world is locked throughout, so none can start meanwhile) and for a
// world that is a symbolic link. Works through the world directory's descriptor and never follows
// a link: a link inside the world is removed, not what it points to.
std::optional<WorldChangeFailure> delete_world(const std::string& worlds_dir,
                                               const std::string& name);

// Renames the world NAME to NEW_NAME, which must follow the name rules and name no entry of
// worlds_dir yet; refused while a game holds it. The world's world.json is rewritten with the new
// name, and the record of the last world played follows it.
std::optional<WorldChangeFailure> rename_world(const std::string& worlds_dir,
                                               const std::string& name,
                                               const std::string& new_name);

// The last world played, recorded in worlds_dir beside the worlds in LAST_PLAYED_FILE_NAME (a
// name no world can have): the name, and a newline.
inline constexpr const char* LAST_PLAYED_FILE_NAME = ".last-played";
// The name recorded; "" when there is none, or it is not a name the rules allow.
std::string last_played_world(const std::string& worlds_dir);
// Records NAME; "" on success, else why not.
std::string record_last_played(const std::string& worlds_dir, const std::string& name);

}  // namespace larch
