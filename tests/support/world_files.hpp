// A world whose directories live in a fresh temporary directory, laid out as the game lays out
// its own ("data/worlds/NAME/chunks"), with helpers to read and write its files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "world/chunk.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"

namespace larch::testing {

inline constexpr int64_t TEST_SEED = 10172020;

// A tile that no generation produces, so finding it proves a change was kept.
inline constexpr Tile marker_tile{{7, -7}, {1, 2, 3, 4}, WATER, true, TREE};

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out) << "cannot write " << path;
}

// Whether this system lets a test make symbolic links: wine makes none, nor does Windows without
// the privilege. Tests of links skip themselves where it does not.
inline bool symbolic_links_work() {
    static const bool works = [] {
        const TempDir dir;
        std::error_code error;
        std::filesystem::create_symlink("target", dir.path() / "link", error);
        return !error;
    }();
    return works;
}

// Every entry below `dir` with its size and modification time, to show that nothing changed.
inline std::vector<std::string> snapshot(const std::filesystem::path& dir) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
#ifdef _WIN32
        // A world's lock file stays once its lock is let go (LockFileEx locks a file, and
        // removing it would let a second game lock a new one): no change to the world. Nor is
        // the time of a directory, which making that file changes the first time a world is
        // opened: an entry made or removed shows by its name.
        if (entry.path().filename() == "game.lock") {
            continue;
        }
        std::error_code ignored;
        if (entry.symlink_status(ignored).type() == std::filesystem::file_type::directory) {
            entries.push_back(entry.path().string() + " directory");
            continue;
        }
        const auto size = entry.is_regular_file(ignored) ? entry.file_size(ignored) : 0;
        entries.push_back(
            entry.path().string() + " " + std::to_string(size) + " " +
            std::to_string(entry.last_write_time(ignored).time_since_epoch().count()));
#else
        struct stat status {};
        lstat(entry.path().c_str(), &status);
        entries.push_back(entry.path().string() + " " + std::to_string(status.st_size) + " " +
                          std::to_string(status.st_mtim.tv_sec) + "." +
                          std::to_string(status.st_mtim.tv_nsec));
#endif
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Sorted names of the entries of a directory.
inline std::vector<std::string> file_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every field drawn from its whole range, enumeration values without a name included.
inline Chunk random_chunk(Vec2i position, uint32_t seed) {
    std::mt19937_64 rng(seed);
    Chunk chunk{};
    chunk.position = position;
    for (auto& column : chunk.tiles) {
        for (Tile& tile : column) {
            tile.atlas_pos = {static_cast<int64_t>(rng()), static_cast<int64_t>(rng())};
            const uint64_t bits = rng();
            tile.color = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                          static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
            // Every field within its values: a file the game plays as it stands.
            tile.type =
                static_cast<TileType>(static_cast<uint8_t>(bits >> 32) % (MAX_TILE_TYPE + 1));
            tile.interactable = ((bits >> 40) & 1) != 0;
            tile.interaction = static_cast<InteractionKind>(static_cast<uint8_t>(bits >> 48) %
                                                            (MAX_INTERACTION + 1));
        }
    }
    chunk.biome_id = biome_list[rng() % biome_list.size()].id;
    return chunk;
}

inline Chunk filled_chunk(Vec2i position, Tile tile, int32_t biome_id) {
    Chunk chunk{};
    chunk.position = position;
    for (auto& column : chunk.tiles) {
        column.fill(tile);
    }
    chunk.biome_id = biome_id;
    return chunk;
}

}  // namespace larch::testing
