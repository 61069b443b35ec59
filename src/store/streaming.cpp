#include "store/streaming.hpp"

#include <unordered_set>
#include <vector>

#include "store/world.hpp"

namespace larch {

void update_chunk_window(World& world, Vector2 grid) {
    // The centre is the position stored in the chunk that holds the grid position, read once.
    const Vec2i centre = get_chunk_from_world_pos(world, grid).position;
    std::unordered_set<Vec2i> wanted;
    wanted.reserve(25);
    // Row by row from the smallest y, each row from the smallest x: new chunks are generated
    // and written in this order.
    for (int64_t dy = -2; dy <= 2; ++dy) {
        for (int64_t dx = -2; dx <= 2; ++dx) {
            // Wrapping: the centre comes from a chunk file and may lie at the 64-bit limits.
            const Vec2i position{add_wrapping(centre.x, dx), add_wrapping(centre.y, dy)};
            get_chunk(world, position);
            wanted.insert(position);
        }
    }
    // unordered_map::erase moves no other entry, but collecting first keeps the visit
    // independent of the map's erase rules.
    std::vector<Vec2i> strays;
    for (const auto& [position, chunk] : world.chunks) {
        if (!wanted.contains(position)) {
            strays.push_back(position);
        }
    }
    for (const Vec2i position : strays) {
        unload_chunk(position, world);
    }
}

void unload_chunk(Vec2i pos, World& world) {
    // A chunk whose change could not be written stays loaded; the next window update tries again.
    static_cast<void>(save_and_drop_chunk(world, pos));
}

}  // namespace larch
