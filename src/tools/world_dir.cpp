#include "tools/world_dir.hpp"

#include <dirent.h>

#include <cerrno>
#include <cstring>

namespace larch::tools {

namespace {

// A directory that can be listed; the reason otherwise.
bool readable_directory(const std::string& path, std::string& reason) {
    // Opening it tests existence, type and read permission in one call; errno is read before
    // another call can change it.
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    closedir(dir);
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

}  // namespace larch::tools
