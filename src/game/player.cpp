#include "game/player.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "game/streaming.hpp"
#include "game/text.hpp"
#include "game/world.hpp"
#include "platform/raylib.hpp"

namespace larch {

namespace {

struct KeyDirection {
    int key;
    Direction direction;
};

// Tested in this order every ready frame; a later key is tested from where an earlier step left
// the player, so D and W together step diagonally.
constexpr std::array<KeyDirection, 4> movement_keys{{
    {KEY_D, RIGHT},
    {KEY_A, LEFT},
    {KEY_W, UP},
    {KEY_S, DOWN},
}};

constexpr std::array<KeyDirection, 4> arrow_keys{{
    {KEY_UP, UP},
    {KEY_DOWN, DOWN},
    {KEY_LEFT, LEFT},
    {KEY_RIGHT, RIGHT},
}};

struct ModeKey {
    int key;
    InteractMode mode;
};

// When several are pressed in one frame, the last in this order wins.
constexpr std::array<ModeKey, 3> mode_keys{{
    {KEY_ONE, INTERACT},
    {KEY_TWO, ATTACK},
    {KEY_THREE, STEAL},
}};

// One tile in grid units, as the x and y change of a step in the direction.
Vector2 direction_offset(Direction direction) {
    switch (direction) {
        case UP:
            return {0.0f, -1.0f};
        case DOWN:
            return {0.0f, 1.0f};
        case LEFT:
            return {-1.0f, 0.0f};
        case RIGHT:
            return {1.0f, 0.0f};
    }
    return {0.0f, 0.0f};
}

void step(Player& player, Direction direction) {
    const Vector2 offset = direction_offset(direction);
    const float size = static_cast<float>(TILE_SIZE);
    player.position.x += offset.x * size;
    player.position.y += offset.y * size;
}

}  // namespace

Vector2 get_player_grid_position(const Player& player) {
    const float size = static_cast<float>(TILE_SIZE);
    return {std::floor(player.position.x / size), std::floor(player.position.y / size)};
}

void player_update(Player& player, World& world) {
    handle_player_input(player, world);
    handle_player_camera(player);
}

void handle_player_input(Player& player, World& world) {
    const float dt = GetFrameTime();
    if (player.move_timer > 0.0f) {
        player.move_timer -= dt;
    }
    // Cooling down: no key is read, so a press made now is lost rather than queued.
    if (player.move_timer > 0.0f) {
        return;
    }

    for (const KeyDirection& move : movement_keys) {
        if (!IsKeyDown(move.key) || will_collide(move.direction, player, world)) {
            continue;
        }
        step(player, move.direction);
        // An assignment: whatever the timer overshot below 0 is dropped.
        player.move_timer = MOVE_DELAY;
        player_update_chunks(player, world);
    }

    for (const KeyDirection& arrow : arrow_keys) {
        if (!IsKeyPressed(arrow.key)) {
            continue;
        }
        if (player.mode == INTERACT) {
            handle_interact(arrow.direction, player, world);
        } else if (player.mode == ATTACK) {
            handle_attack(arrow.direction, player, world);
        }
    }

    // After the arrows, so a new mode applies to arrows from the next frame on.
    for (const ModeKey& mode_key : mode_keys) {
        if (IsKeyPressed(mode_key.key)) {
            player.mode = mode_key.mode;
        }
    }
}

bool will_collide(Direction direction, const Player& player, World& world) {
    return get_tile_in_direction(direction, player, world).tile.type == SOLID;
}

NeighbourTile get_tile_in_direction(Direction direction, const Player& player, World& world) {
    Vector2 cell = get_player_grid_position(player);
    const Vector2 offset = direction_offset(direction);
    cell.x += offset.x;
    cell.y += offset.y;
    const Vec2i position = vec2_to_vec2i(cell);
    return {get_world_tile(world, position), position};
}

void handle_player_camera(Player& player) {
    // The centre of the player's tile.
    const float half_tile = static_cast<float>(TILE_SIZE) / 2.0f;
    player.camera.target = {player.position.x + half_tile, player.position.y + half_tile};
    if (IsWindowResized()) {
        player.camera.offset = window_centre();
    }
}

Vector2 window_centre() {
    return {static_cast<float>(GetScreenWidth()) / 2.0f,
            static_cast<float>(GetScreenHeight()) / 2.0f};
}

void handle_interact(Direction direction, const Player& player, World& world) {
    const NeighbourTile neighbour = get_tile_in_direction(direction, player, world);
    // Copied at once: the reference points into the chunk store.
    const bool interactable = neighbour.tile.interactable;
    const InteractionKind interaction = neighbour.tile.interaction;
    if (!interactable || interaction == NONE) {
        return;
    }
    // A kind without an action (only a foreign chunk file can hold one) does nothing.
    if (interaction == TREE) {
        handle_tree_interaction(world, neighbour.position);
    }
}

void handle_tree_interaction(World& world, Vec2i position) {
    set_tile(world, nothing_tile, position);
    std::printf("Collected Tree from %s\n", to_string(position).c_str());
    // A pipe is block-buffered: flush so a reader sees the line now, not at exit.
    std::fflush(stdout);
}

void handle_attack(Direction direction, const Player& player, World& world) {
    // The lookup is the whole effect: it may bring the neighbour's chunk into memory.
    static_cast<void>(get_tile_in_direction(direction, player, world));
}

void player_update_chunks(const Player& player, World& world) {
    update_chunk_window(world, get_player_grid_position(player));
}

std::string to_string(InteractMode mode) {
    static constexpr std::array<std::string_view, 3> names{"INTERACT", "ATTACK", "STEAL"};
    return enum_text(mode, names);
}

}  // namespace larch
