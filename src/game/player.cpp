#include "game/player.hpp"

#include <unordered_set>
#include <vector>

#include "game/world.hpp"

namespace larch {

Player player;

void player_update_chunks(const Player& player, World& world) {
    // The centre is the position stored in the player's chunk, read once.
    const Vec2i centre = get_chunk_from_world_pos(world, get_player_grid_position(player)).position;
    std::unordered_set<Vec2i> wanted;
    wanted.reserve(25);
    // Row by row from the smallest y, each row from the smallest x: new chunks are generated
    // and written in this order.
    for (int64_t dy = -2; dy <= 2; ++dy) {
        for (int64_t dx = -2; dx <= 2; ++dx) {
            const Vec2i position{centre.x + dx, centre.y + dy};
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
    const auto found = world.chunks.find(pos);
    if (found == world.chunks.end()) {
        return;
    }
    // Every dropped chunk is written, changed or not, under the name of its own position.
    save_chunk(found->second, world);
    world.chunks.erase(found);
}

}  // namespace larch
