#include "store/worlds.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "fs/file_system.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace larch {

namespace {

// Names of the entries of a directory, without "." and ".."; nothing when it cannot be listed.
std::optional<std::vector<std::string>> entry_names(const std::string& dir) {
    const Descriptor directory = open_directory(FileAt(dir));
    if (!directory.valid()) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> names = list_directory(directory.get());
    if (names) {
        std::sort(names->begin(), names->end());
    }
    return names;
}

std::string seed_of(const WorldInfoRead& read, bool has_chunk_files) {
    switch (read.status) {
        case WorldInfoRead::OK:
            return "seed " + std::to_string(read.info.seed);
        case WorldInfoRead::MISSING:
            // The seed rule: only an empty world is still to take one.
            return has_chunk_files ? "seed " + std::to_string(GAME_SEED) + " (no world.json yet)"
                                   : "new, no seed yet";
        case WorldInfoRead::DAMAGED:
            return "seed unknown (world.json is damaged: " + read.reason + ")";
        case WorldInfoRead::UNREADABLE:
            break;
    }
    return "seed unknown (world.json cannot be read: " + read.reason + ")";
}

std::string size_text(uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

struct DiskUse {
    uint64_t bytes = 0;  // allocated on disk
    time_t newest = 0;   // latest modification time, seconds since the epoch
};

// Adds up the entry and, for a directory, everything below it. The world itself is followed
// when it is a symbolic link, as the game follows it; links inside it are not.
void add_disk_use(const std::string& path, DiskUse& use, int depth) {
    FileStatus status;
    FileSystem& fs = file_system();
    if ((depth == 0 ? fs.statat(CURRENT_DIRECTORY, path, status)
                    : fs.fstatat(CURRENT_DIRECTORY, path, status)) != 0) {
        return;
    }
    use.bytes += status.allocated;
    use.newest = std::max(use.newest, static_cast<time_t>(status.modified));
    // A world holds two levels; deeper trees are not the game's and are not walked far.
    if (status.is_directory() && depth < 4) {
        for (const std::string& name : entry_names(path).value_or(std::vector<std::string>{})) {
            add_disk_use(path + "/" + name, use, depth + 1);
        }
    }
}

std::string local_time_text(time_t when) {
    tm local{};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

std::optional<StartUpFailure> open_world(const std::string& worlds_dir, const std::string& name,
                                         std::optional<int64_t> requested_seed, World& world) {
    const std::string dir = worlds_dir + "/" + name;
    // Any failure of the directory test counts as a missing directory and is said so first;
    // only a path that is truly absent is then made, and anything else in its place stops the
    // game with the reason.
    const auto say_missing = [&dir] {
        std::printf("Data dir: %s does not exist\n", dir.c_str());
        std::fflush(stdout);
    };
    FileStatus status;
    if (file_system().statat(CURRENT_DIRECTORY, dir, status) == 0) {
        if (!status.is_directory()) {
            say_missing();
            return StartUpFailure{
                "World has invalid data_path: " + dir + ": " + std::strerror(ENOTDIR), 1};
        }
    } else if (const int reason = errno; reason != ENOENT) {
        say_missing();
        return StartUpFailure{"World has invalid data_path: " + dir + ": " + std::strerror(reason),
                              1};
    } else {
        say_missing();
        if (file_system().mkdirat(CURRENT_DIRECTORY, dir, 0775) != 0 && errno != EEXIST) {
            return StartUpFailure{
                "Cannot make world directory " + dir + ": " + std::strerror(errno), 1};
        }
    }
    // Before anything is read or written: two games in one world would overwrite each other's
    // changes, and two new games could write two different world.json files.
    std::string error;  // for a lock file: why flock could not be used, or who holds it
    WorldLock lock;
    switch (lock_directory(dir, lock, error)) {
        case LockResult::LOCKED:
            break;
        case LockResult::IN_USE:
            return StartUpFailure{in_use_message(dir, error), 1, true};
        case LockResult::NOT_LOCKED:
            return StartUpFailure{
                "Cannot lock world " + dir + ": " + (error.empty() ? std::strerror(ENOENT) : error),
                1};
    }
    // Everything from here on goes through the locked directory, never through a path that a
    // rename could point at another world.
    if (chunks_is_link(lock.directory())) {
        return StartUpFailure{chunks_link_message(dir), 1};
    }
    remove_stale_temps_of(FileAt(lock.directory(), dir, WORLD_INFO_FILE_NAME));
    const WorldInfoRead read = read_world_info(lock.directory(), dir);
    const WorldSeed rule = world_seed(
        read, chunks_directory_has_entries(lock.directory(), "chunks"), name, requested_seed);
    switch (rule.status) {
        case WorldSeed::KNOWN:
            break;
        case WorldSeed::NEW:
            break;
        case WorldSeed::MISMATCH:
            return StartUpFailure{rule.message, 2};
        case WorldSeed::UNKNOWN:
            return StartUpFailure{rule.message + "; the world was not opened", 1};
    }
    if (read.status == WorldInfoRead::MISSING) {
        // Flushed before any chunk file can be written, so none exists without it.
        if (const std::string failure = write_world_info(lock.directory(), dir, {name, rule.seed});
            !failure.empty()) {
            return StartUpFailure{"Cannot write world file " + read.path + ": " + failure, 1};
        }
    }
    world = create_world(worlds_dir, name, rule.seed);
    if (std::string failure = hold_world(world, std::move(lock), error); !failure.empty()) {
        return StartUpFailure{std::move(failure), 1};
    }
    return std::nullopt;
}

void list_worlds(const std::string& worlds_dir, std::ostream& out) {
    for (const std::string& name : entry_names(worlds_dir).value_or(std::vector<std::string>{})) {
        const std::string dir = worlds_dir + "/" + name;
        if (!world_name_error(name).empty() || !is_directory(dir)) {
            continue;  // not a world the game could open
        }
        size_t chunk_files = 0;
        for (const std::string& entry :
             entry_names(dir + "/chunks").value_or(std::vector<std::string>{})) {
            chunk_files += parse_chunk_file_name(entry) ? 1u : 0u;
        }
        DiskUse use;
        add_disk_use(dir, use, 0);
        const bool has_entries = chunks_directory_has_entries(CURRENT_DIRECTORY, dir + "/chunks");
        out << name << ": " << seed_of(read_world_info(dir), has_entries) << ", " << chunk_files
            << (chunk_files == 1 ? " chunk file, " : " chunk files, ") << size_text(use.bytes)
            << " on disk, last changed " << local_time_text(use.newest) << "\n";
    }
}

}  // namespace larch

namespace larch {

namespace {

// Deeper trees are not the game's: a world holds two levels. Bounds the descriptors and the
// stack that a removal can take.
constexpr int MAX_REMOVAL_DEPTH = 16;

// Removes everything in the directory open as `dir` (shown as `path`), except the entry named
// `keep` (empty: none); "" on success, else which entry could not be removed and why. Entries are
// looked at without following links, and a directory is entered only through a descriptor opened
// with OPEN_NO_FOLLOW, so nothing outside the tree is ever touched.
std::string remove_contents(int dir, const std::string& path, std::string_view keep, int depth) {
    FileSystem& fs = file_system();
    std::vector<std::string> names;
    if (fs.read_directory(dir, names) != 0) {
        return "cannot list " + path + ": " + std::strerror(errno);
    }
    for (const std::string& name : names) {
        if (name == keep) {
            continue;
        }
        const std::string entry_path = path + "/" + name;
        FileStatus status;
        if (fs.fstatat(dir, name, status) != 0) {
            if (errno == ENOENT) {
                continue;  // gone meanwhile
            }
            return "cannot examine " + entry_path + ": " + std::strerror(errno);
        }
        if (status.is_directory()) {
            if (depth >= MAX_REMOVAL_DEPTH) {
                return entry_path + " lies too deep to be a world's";
            }
            const Descriptor inner(
                fs.openat(dir, name, OPEN_READ | OPEN_DIRECTORY | OPEN_NO_FOLLOW, 0));
            if (!inner.valid()) {
                return "cannot open " + entry_path + ": " + std::strerror(errno);
            }
            if (std::string failure = remove_contents(inner.get(), entry_path, {}, depth + 1);
                !failure.empty()) {
                return failure;
            }
        }
        if (fs.unlinkat(dir, name, status.is_directory() ? REMOVE_DIRECTORY : 0) != 0 &&
            errno != ENOENT) {
            return "cannot remove " + entry_path + ": " + std::strerror(errno);
        }
    }
    return {};
}

// The world directory NAME of worlds_dir, locked for a change; a failure when it is not a world
// that may be changed, or a game holds it.
struct LockedWorld {
    Descriptor worlds;  // worlds_dir
    WorldLock lock;     // the world's directory
};

std::optional<WorldChangeFailure> lock_world_for_change(const std::string& worlds_dir,
                                                        const std::string& name, bool link_allowed,
                                                        LockedWorld& locked) {
    const std::string dir = worlds_dir + "/" + name;
    if (const std::string error = world_name_error(name); !error.empty()) {
        return WorldChangeFailure{WorldChangeFailure::REFUSED, "'" + name + "': " + error};
    }
    locked.worlds = open_directory(FileAt(worlds_dir));
    if (!locked.worlds.valid()) {
        return WorldChangeFailure{WorldChangeFailure::FAILED,
                                  "Cannot open " + worlds_dir + ": " + std::strerror(errno)};
    }
    FileSystem& fs = file_system();
    FileStatus entry;
    if (fs.fstatat(locked.worlds.get(), name, entry) != 0) {
        return WorldChangeFailure{WorldChangeFailure::FAILED,
                                  "Cannot find world " + dir + ": " + std::strerror(errno)};
    }
    if (entry.is_symbolic_link() && !link_allowed) {
        return WorldChangeFailure{WorldChangeFailure::REFUSED,
                                  "World " + dir +
                                      " is a symbolic link to a directory elsewhere: it is not "
                                      "deleted from here; remove the link itself to drop it"};
    }
    std::string error;
    switch (lock_directory(dir, locked.lock, error)) {
        case LockResult::LOCKED:
            break;
        case LockResult::IN_USE:
            return WorldChangeFailure{WorldChangeFailure::IN_USE, in_use_message(dir, error)};
        case LockResult::NOT_LOCKED:
            return WorldChangeFailure{WorldChangeFailure::FAILED,
                                      "Cannot lock world " + dir + ": " +
                                          (error.empty() ? std::strerror(ENOENT) : error)};
    }
    // The lock opened the path anew: it must hold the directory found above, not one put in its
    // place meanwhile.
    FileStatus held;
    FileStatus found;
    if (fs.fstat(locked.lock.directory(), held) != 0 ||
        fs.statat(locked.worlds.get(), name, found) != 0 || !held.same_file(found) ||
        (!link_allowed && !entry.same_file(held))) {
        return WorldChangeFailure{WorldChangeFailure::FAILED,
                                  "World " + dir + " changed while it was being locked; try again"};
    }
    return std::nullopt;
}

}  // namespace

std::string world_seed_text(const WorldInfoRead& read, bool has_chunk_files) {
    return seed_of(read, has_chunk_files);
}

bool world_seed_known(const std::string& worlds_dir, const std::string& name) {
    const std::string dir = worlds_dir + "/" + name;
    return world_seed(read_world_info(dir),
                      chunks_directory_has_entries(CURRENT_DIRECTORY, dir + "/chunks"), name,
                      std::nullopt)
               .status != WorldSeed::UNKNOWN;
}

std::optional<WorldChangeFailure> delete_world(const std::string& worlds_dir,
                                               const std::string& name) {
    LockedWorld locked;
    if (std::optional<WorldChangeFailure> failure =
            lock_world_for_change(worlds_dir, name, false, locked)) {
        return failure;
    }
    const std::string dir = worlds_dir + "/" + name;
    // A lock file is the lock itself: it goes last, when the lock is let go.
    const std::string_view keep =
        locked.lock.kind() == LockKind::LOCK_FILE ? LOCK_FILE_NAME : std::string_view{};
    if (const std::string failure = remove_contents(locked.lock.directory(), dir, keep, 0);
        !failure.empty()) {
        return WorldChangeFailure{WorldChangeFailure::FAILED,
                                  "World " + dir + " is only partly deleted: " + failure};
    }
    locked.lock = WorldLock{};
    // Only an empty directory is removed: whatever came into it meanwhile stays.
    if (file_system().unlinkat(locked.worlds.get(), name, REMOVE_DIRECTORY) != 0) {
        return WorldChangeFailure{
            WorldChangeFailure::FAILED,
            "World " + dir + " is emptied but its directory stays: " + std::strerror(errno)};
    }
    return std::nullopt;
}

std::optional<WorldChangeFailure> rename_world(const std::string& worlds_dir,
                                               const std::string& name,
                                               const std::string& new_name) {
    if (const std::string error = world_name_error(new_name); !error.empty()) {
        return WorldChangeFailure{WorldChangeFailure::REFUSED, "'" + new_name + "': " + error};
    }
    LockedWorld locked;
    if (std::optional<WorldChangeFailure> failure =
            lock_world_for_change(worlds_dir, name, true, locked)) {
        return failure;
    }
    const std::string dir = worlds_dir + "/" + name;
    const std::string new_dir = worlds_dir + "/" + new_name;
    if (name == new_name) {
        return std::nullopt;
    }
    if (!LOCKED_DIRECTORY_RENAMES) {
        // The lock is let go for the move alone. A program that takes the world meanwhile holds
        // it open in turn, so the move fails as for any world in use: one game per world still.
        locked.lock = WorldLock{};
    }
    if (!move_without_replacing(FileAt(locked.worlds.get(), worlds_dir, name),
                                FileAt(locked.worlds.get(), worlds_dir, new_name))) {
        if (errno == EEXIST) {
            return WorldChangeFailure{WorldChangeFailure::REFUSED, "Cannot rename world " + dir +
                                                                       " to " + new_name + ": " +
                                                                       new_dir + " exists already"};
        }
        return WorldChangeFailure{
            WorldChangeFailure::FAILED,
            "Cannot rename world " + dir + " to " + new_name + ": " + std::strerror(errno)};
    }
    if (!locked.lock.held()) {
        if (std::optional<WorldChangeFailure> failure =
                lock_world_for_change(worlds_dir, new_name, true, locked)) {
            return WorldChangeFailure{WorldChangeFailure::FAILED,
                                      "World " + dir + " is renamed " + new_name +
                                          ", but its world.json still names it " + name + ": " +
                                          failure->message};
        }
    }
    // The file names the world too (in the seed's messages); a world without a whole one keeps
    // what it has.
    const WorldInfoRead read = read_world_info(locked.lock.directory(), new_dir);
    if (read.status == WorldInfoRead::OK) {
        if (const std::string failure =
                write_world_info(locked.lock.directory(), new_dir, {new_name, read.info.seed});
            !failure.empty()) {
            return WorldChangeFailure{WorldChangeFailure::FAILED,
                                      "World " + dir + " is renamed " + new_name + ", but " +
                                          read.path + " still names it " + read.info.name + ": " +
                                          failure};
        }
    }
    if (last_played_world(worlds_dir) == name) {
        if (const std::string failure = record_last_played(worlds_dir, new_name);
            !failure.empty()) {
            std::fprintf(stderr, "%s\n", failure.c_str());
        }
    }
    return std::nullopt;
}

std::string last_played_world(const std::string& worlds_dir) {
    std::array<uint8_t, MAX_WORLD_NAME_SIZE + 2> bytes{};
    ReadFailure failure;
    const std::optional<size_t> size =
        read_file_prefix(FileAt(worlds_dir + "/" + LAST_PLAYED_FILE_NAME), bytes, failure);
    if (!size) {
        return {};
    }
    std::string name(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*size));
    if (!name.ends_with('\n')) {
        return {};  // cut short, or longer than any name
    }
    name.pop_back();
    return world_name_error(name).empty() ? name : std::string{};
}

std::string record_last_played(const std::string& worlds_dir, const std::string& name) {
    const FileAt file(worlds_dir + "/" + LAST_PLAYED_FILE_NAME);
    remove_stale_temps_of(file);
    const std::string text = name + "\n";
    if (const std::optional<WriteFailure> failure = replace_file(
            file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
            Durability::BUFFERED)) {
        return "Cannot record the last world played in " + file.path + ": " + failure->step + ": " +
               std::strerror(failure->error);
    }
    return {};
}

}  // namespace larch
