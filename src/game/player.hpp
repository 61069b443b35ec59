// The player record, movement with collision, the camera and tile interaction. After every step
// it asks the streaming module to refresh the chunks around the player.
#pragma once

#include <cstdint>
#include <string>

#include "game/controls.hpp"
#include "platform/types.hpp"
#include "world/math.hpp"
#include "world/tiles.hpp"

namespace larch {

struct World;

enum InteractMode : int64_t {
    INTERACT = 0,  // arrows collect trees
    ATTACK = 1,    // arrows look the neighbour up, nothing more
    STEAL = 2,     // arrows do nothing
};

enum Direction : int64_t {
    UP = 0,     // y - 1
    DOWN = 1,   // y + 1
    LEFT = 2,   // x - 1
    RIGHT = 3,  // x + 1
};

struct Player {
    Vector2 position;  // world pixels, top-left corner of the player's tile; multiple of 16
    float move_timer;  // seconds until keys are read again; <= 0 means ready
    InteractMode mode;
    Camera2D camera;
};

inline constexpr float MOVE_DELAY = 0.2f;  // seconds between steps
// A stick holds a direction once past this on its axis (of -1..1), so both axes past it hold a
// diagonal.
inline constexpr float STICK_DEAD_ZONE = 0.5f;

// The tile next to the player, read at once (the reference is into the world store), and its
// grid position.
struct NeighbourTile {
    const Tile& tile;
    Vec2i position;
};

// Grid position of the player's tile as whole-number floats: floor(pixel / 16) in floats.
Vector2 get_player_grid_position(const Player& player);

// Input comes from the controls' keys and from gamepad 0: the d-pad and the left stick walk,
// the face buttons act by their place, the shoulder buttons step the mode forward and back.
void player_update(Player& player, World& world, const Controls& controls);
void handle_player_input(Player& player, World& world, const Controls& controls);
bool will_collide(Direction direction, const Player& player, World& world);
NeighbourTile get_tile_in_direction(Direction direction, const Player& player, World& world);
void handle_player_camera(Player& player);
// The camera offset that puts the player's tile at the window's centre: half the window's size
// in floats (an odd size gives a half pixel).
Vector2 window_centre();

void handle_interact(Direction direction, const Player& player, World& world);
void handle_tree_interaction(World& world, Vec2i position);
void handle_attack(Direction direction, const Player& player, World& world);

// The streaming of the chunks around the player's new position, after each step.
void player_update_chunks(const Player& player, World& world);

std::string to_string(InteractMode mode);

}  // namespace larch
