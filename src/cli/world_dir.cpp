#include "cli/world_dir.hpp"

#include "cli/cli.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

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
    // Refused as the game refuses it: what a tool reads is what the game would play.
    const Descriptor world_fd = open_directory(world);
    if (world_fd.valid() && chunks_is_link(world_fd.get())) {
        error = chunks_link_message(world);
        return std::nullopt;
    }
    if (!readable_directory(chunks, reason)) {
        error = world + " is not a world directory: cannot read " + chunks + ": " + reason;
        return std::nullopt;
    }
    return chunks;
}

std::string world_name_of(const std::string& world) {
    // A directory's separators: '/', and on Windows '\\' too, as its users write paths.
#ifdef _WIN32
    constexpr std::string_view SEPARATORS = "/\\";
#else
    constexpr std::string_view SEPARATORS = "/";
#endif
    std::string name = world;
    while (name.size() > 1 && SEPARATORS.find(name.back()) != std::string_view::npos) {
        name.pop_back();
    }
    const size_t slash = name.find_last_of(SEPARATORS);
    return slash == std::string::npos || name.size() == 1 ? name : name.substr(slash + 1);
}

std::optional<int64_t> world_seed(const std::string& world, std::optional<int64_t> asked,
                                  std::string& error, int& status) {
    const std::string chunks = world + (world.ends_with('/') ? "" : "/") + "chunks";
    const WorldSeed rule = larch::world_seed(
        read_world_info(world), chunks_directory_has_entries(CURRENT_DIRECTORY, chunks),
        world_name_of(world), asked);
    switch (rule.status) {
        case WorldSeed::KNOWN:
        case WorldSeed::NEW:
            return rule.seed;
        case WorldSeed::MISMATCH:
            status = USAGE_STATUS;
            break;
        case WorldSeed::UNKNOWN:
            status = 1;
            break;
    }
    error = rule.message;
    return std::nullopt;
}

}  // namespace larch::tools
