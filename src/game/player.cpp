#include "game/player.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "game/messages.hpp"
#include "platform/raylib.hpp"
#include "store/streaming.hpp"
#include "store/world.hpp"
#include "world/text.hpp"

namespace larch {

namespace {

// One direction and the inputs that hold or press it: an action's key and a gamepad button.
struct DirectionInput {
    Direction direction;
    Action action;
    int button;  // raylib GamepadButton
};

// Tested in this order every ready frame; a later direction is tested from where an earlier
// step left the player, so right and up together step diagonally.
constexpr std::array<DirectionInput, 4> movement_inputs{{
    {RIGHT, ACTION_RIGHT, GAMEPAD_BUTTON_LEFT_FACE_RIGHT},
    {LEFT, ACTION_LEFT, GAMEPAD_BUTTON_LEFT_FACE_LEFT},
    {UP, ACTION_UP, GAMEPAD_BUTTON_LEFT_FACE_UP},
    {DOWN, ACTION_DOWN, GAMEPAD_BUTTON_LEFT_FACE_DOWN},
}};

// The face buttons act by their place on the pad, as the arrow keys do.
constexpr std::array<DirectionInput, 4> action_inputs{{
    {UP, ACTION_ACT_UP, GAMEPAD_BUTTON_RIGHT_FACE_UP},
    {DOWN, ACTION_ACT_DOWN, GAMEPAD_BUTTON_RIGHT_FACE_DOWN},
    {LEFT, ACTION_ACT_LEFT, GAMEPAD_BUTTON_RIGHT_FACE_LEFT},
    {RIGHT, ACTION_ACT_RIGHT, GAMEPAD_BUTTON_RIGHT_FACE_RIGHT},
}};

struct ModeInput {
    Action action;
    InteractMode mode;
};

// When several are pressed in one frame, the last in this order wins.
constexpr std::array<ModeInput, 3> mode_inputs{{
    {ACTION_MODE_INTERACT, INTERACT},
    {ACTION_MODE_ATTACK, ATTACK},
    {ACTION_MODE_STEAL, STEAL},
}};

constexpr int PAD = 0;  // the playing gamepad
constexpr int MODE_COUNT = 3;

// The left stick holds a direction once it is past the dead zone on that axis.
bool stick_holds(Direction direction) {
    const float x = GetGamepadAxisMovement(PAD, GAMEPAD_AXIS_LEFT_X);
    const float y = GetGamepadAxisMovement(PAD, GAMEPAD_AXIS_LEFT_Y);
    switch (direction) {
        case UP:
            return y < -STICK_DEAD_ZONE;
        case DOWN:
            return y > STICK_DEAD_ZONE;
        case LEFT:
            return x < -STICK_DEAD_ZONE;
        case RIGHT:
            return x > STICK_DEAD_ZONE;
    }
    return false;
}

// Keyboard and pad together count once: a direction is held or not, whatever holds it.
bool movement_held(const DirectionInput& input, const Controls& controls) {
    return IsKeyDown(controls.key(input.action)) || IsGamepadButtonDown(PAD, input.button) ||
           stick_holds(input.direction);
}

bool action_pressed(const DirectionInput& input, const Controls& controls) {
    return IsKeyPressed(controls.key(input.action)) || IsGamepadButtonPressed(PAD, input.button);
}

InteractMode next_mode(InteractMode mode, int steps) {
    const int64_t index =
        ((static_cast<int64_t>(mode) + steps) % MODE_COUNT + MODE_COUNT) % MODE_COUNT;
    return static_cast<InteractMode>(index);
}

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

void player_update(Player& player, World& world, const Controls& controls) {
    handle_player_input(player, world, controls);
    handle_player_camera(player);
}

void handle_player_input(Player& player, World& world, const Controls& controls) {
    const float dt = GetFrameTime();
    if (player.move_timer > 0.0f) {
        player.move_timer -= dt;
    }
    // Cooling down: no key or button is read, so a press made now is lost rather than queued.
    if (player.move_timer > 0.0f) {
        return;
    }

    for (const DirectionInput& move : movement_inputs) {
        if (!movement_held(move, controls) || will_collide(move.direction, player, world)) {
            continue;
        }
        step(player, move.direction);
        // An assignment: whatever the timer overshot below 0 is dropped.
        player.move_timer = MOVE_DELAY;
        player_update_chunks(player, world);
    }

    for (const DirectionInput& act : action_inputs) {
        if (!action_pressed(act, controls)) {
            continue;
        }
        if (player.mode == INTERACT) {
            handle_interact(act.direction, player, world);
        } else if (player.mode == ATTACK) {
            handle_attack(act.direction, player, world);
        }
    }

    // After the actions, so a new mode applies to them from the next frame on.
    for (const ModeInput& mode_input : mode_inputs) {
        if (IsKeyPressed(controls.key(mode_input.action))) {
            player.mode = mode_input.mode;
        }
    }
    // The shoulders step from the mode the keys left: right forward, left back.
    const int steps = (IsGamepadButtonPressed(PAD, GAMEPAD_BUTTON_RIGHT_TRIGGER_1) ? 1 : 0) -
                      (IsGamepadButtonPressed(PAD, GAMEPAD_BUTTON_LEFT_TRIGGER_1) ? 1 : 0);
    if (steps != 0) {
        player.mode = next_mode(player.mode, steps);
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
    tell_player("Collected Tree from " + to_string(position));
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
