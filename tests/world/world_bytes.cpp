// Makes a world through the store, or opens one and checks it, so that a world made by one build
// (Linux, or Windows under wine) is checked by the other: see scripts/world_bytes_across.
//   larch_world_bytes write WORLDS_DIR   the world "across": 25 chunks, one tile changed, saved
//   larch_world_bytes read WORLDS_DIR    opens it: the changed tile, the rest as generated, and
//                                        no file kept aside or rewritten
// Exit status 0 when all holds, 1 with the reason on stderr otherwise.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"
#include "store/world.hpp"
#include "store/worlds.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/tiles.hpp"

namespace {

using namespace larch;

constexpr const char* WORLD_NAME = "across";
constexpr int64_t SEED = 10172020;
constexpr int64_t RADIUS = 2;           // chunks each way from the origin
constexpr Vec2i CHANGED_TILE{37, -29};  // a world position, in chunk (1, -1)
constexpr Vec2i CHANGED_CHUNK{1, -1};

int fail(const std::string& reason) {
    std::fprintf(stderr, "larch_world_bytes: %s\n", reason.c_str());
    return 1;
}

std::string position_text(Vec2i p) {
    return std::to_string(p.x) + "_" + std::to_string(p.y);
}

int write_world(const std::string& worlds_dir) {
    World world;
    if (const auto failure = open_world(worlds_dir, WORLD_NAME, SEED, world)) {
        return fail(failure->message);
    }
    for (int64_t x = -RADIUS; x <= RADIUS; ++x) {
        for (int64_t y = -RADIUS; y <= RADIUS; ++y) {
            get_chunk(world, {x, y});
        }
    }
    set_tile(world, grass_tile, CHANGED_TILE);
    for (int64_t x = -RADIUS; x <= RADIUS; ++x) {
        for (int64_t y = -RADIUS; y <= RADIUS; ++y) {
            if (!save_and_drop_chunk(world, {x, y})) {
                return fail("cannot save chunk " + position_text({x, y}));
            }
        }
    }
    return 0;
}

int read_world(const std::string& worlds_dir) {
    const std::string chunks = worlds_dir + "/" + WORLD_NAME + "/chunks";
    const std::optional<std::vector<std::string>> before = [&] {
        const Descriptor dir = open_directory(chunks);
        return dir.valid() ? list_directory(dir.get()) : std::nullopt;
    }();
    if (!before || before->size() != static_cast<size_t>((2 * RADIUS + 1) * (2 * RADIUS + 1))) {
        return fail(chunks + " does not hold the world's 25 chunk files");
    }
    World world;
    if (const auto failure = open_world(worlds_dir, WORLD_NAME, std::nullopt, world)) {
        return fail(failure->message);
    }
    if (world.seed != SEED) {
        return fail("the seed read is " + std::to_string(world.seed));
    }
    for (int64_t x = -RADIUS; x <= RADIUS; ++x) {
        for (int64_t y = -RADIUS; y <= RADIUS; ++y) {
            const Vec2i position{x, y};
            Chunk expected = generate_chunk(position, SEED);
            if (position == CHANGED_CHUNK) {
                const Vec2i local{CHANGED_TILE.x - 32 * x, CHANGED_TILE.y - 32 * y};
                set_chunk_tile(expected, grass_tile, local);
            }
            if (!(get_chunk(world, position) == expected)) {
                return fail("chunk " + position_text(position) + " is not the one written");
            }
        }
    }
    const Descriptor dir = open_directory(chunks);
    const std::optional<std::vector<std::string>> after =
        dir.valid() ? list_directory(dir.get()) : std::nullopt;
    if (!after || *after != *before) {
        return fail("reading the world changed the names in " + chunks);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: larch_world_bytes write|read WORLDS_DIR");
    }
    const std::string_view mode = argv[1];
    if (mode == "write") {
        return write_world(argv[2]);
    }
    if (mode == "read") {
        return read_world(argv[2]);
    }
    return fail("usage: larch_world_bytes write|read WORLDS_DIR");
}
