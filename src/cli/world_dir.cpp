#include "cli/world_dir.hpp"

#include "cli/cli.hpp"

#include <cerrno>
#include <cstring>

#include "fs/file_system.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace larch::tools {

namespace {

// A directory that can be listed; the reason otherwise.
bool readable_directory(const std::string& path, std::string& reason) {
    if (!open_directory(path).valid()) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> world_chunks_directory(const std::string& world, std::string& error) {
    std::string reason;
    if (!readable_directory(world, reason)) {
        error = "cannot read world directory " + world + ": " + reason;
        return std::nullopt;
    }
    // Without doubling a slash the world's name ends in.
    const std::string chunks = world + (world.ends_with('/') ? "" : "/") + "chunks";
    if (!readable_directory(chunks, reason)) {
        error = world + " is not a world directory: cannot read " + chunks + ": " + reason;
        return std::nullopt;
    }
    return chunks;
}

std::optional<int64_t> world_seed(const std::string& world, std::optional<int64_t> asked,
                                  std::string& error, int& status) {
    const WorldInfoRead read = read_world_info(world);
    switch (read.status) {
        case WorldInfoRead::OK:
            if (asked && *asked != read.info.seed) {
                error = seed_mismatch_message(read.info.name, read.info.seed, *asked);
                status = USAGE_STATUS;
                return std::nullopt;
            }
            return read.info.seed;
        case WorldInfoRead::MISSING:
            return asked.value_or(GAME_SEED);
        case WorldInfoRead::DAMAGED:
        case WorldInfoRead::UNREADABLE:
            break;
    }
    error = world_info_problem(read);
    status = 1;
    return std::nullopt;
}

}  // namespace larch::tools
