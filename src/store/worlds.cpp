#include "store/worlds.hpp"

#include <algorithm>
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
    FileStatus status;
    if (file_system().statat(CURRENT_DIRECTORY, dir, status) == 0) {
        if (!status.is_directory()) {
            return StartUpFailure{
                "World has invalid data_path: " + dir + ": " + std::strerror(ENOTDIR), 1};
        }
    } else if (errno != ENOENT) {
        return StartUpFailure{"World has invalid data_path: " + dir + ": " + std::strerror(errno),
                              1};
    } else {
        std::printf("Data dir: %s does not exist\n", dir.c_str());
        std::fflush(stdout);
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
            return StartUpFailure{in_use_message(dir, error), 1};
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
