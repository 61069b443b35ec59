// Start-up: where the game keeps its worlds, the world opened and locked, the window, the player
// at the world's start, and the failure that stops it, said where its player sees it.
#include "game/app.hpp"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "game/controls.hpp"
#include "game/desktop_window.hpp"
#include "game/draw.hpp"
#include "game/messages.hpp"
#include "game/player.hpp"
#include "game/screenshot.hpp"
#include "game/text_layout.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"
#include "store/worlds.hpp"
#include "world/locations.hpp"
#include "world/math.hpp"
#include "world/start.hpp"
#include "world/terrain.hpp"
#include "world/tiles.hpp"

namespace larch {

namespace {

constexpr int WINDOW_WIDTH = 1280;  // pixels
constexpr int WINDOW_HEIGHT = 720;  // pixels
constexpr int TARGET_FPS = 60;
constexpr const char* WINDOW_TITLE = "Larch game";

constexpr float CAMERA_ZOOM = 4.0f;  // screen pixels per world pixel

// The player at the grid tile `start`, which the start rule keeps within a few chunks of the
// origin, so its pixels are exact in floats.
Player initial_player(Vec2i start) {
    Player fresh{};
    fresh.position = {static_cast<float>(start.x * TILE_SIZE),
                      static_cast<float>(start.y * TILE_SIZE)};
    fresh.move_timer = 0.0f;
    fresh.mode = INTERACT;
    fresh.camera.offset = window_centre();
    const float half_tile = static_cast<float>(TILE_SIZE) / 2.0f;
    fresh.camera.target = {fresh.position.x + half_tile, fresh.position.y + half_tile};
    fresh.camera.rotation = 0.0f;
    fresh.camera.zoom = CAMERA_ZOOM;
    return fresh;
}

// Says why the game cannot start, where its player sees it: on standard error always, and in a
// message box too when standard error is not a terminal (a game started from a menu). Without a
// display only standard error is left. The status the game then ends with.
int say_start_up_failure(const StartUpFailure& failure) {
    std::fprintf(stderr, "%s\n", failure.message.c_str());
    std::fflush(stderr);
    if (isatty(STDERR_FILENO) == 0) {  // Windows says a terminal by a value other than 1
        ShowErrorMessage(WINDOW_TITLE, failure.message.c_str());
    }
    return failure.status;
}

// Where the game keeps its worlds and finds its atlas; nothing, having said why, when there is
// no such place.
std::optional<GameLocations> game_locations(const GameOptions& options, int& status) {
    std::string error;
    std::optional<GameLocations> locations =
        find_locations(process_location_inputs(options.data_dir), error);
    if (!locations) {
        status = say_start_up_failure({error, EXIT_FAILURE});
    }
    return locations;
}

}  // namespace

std::optional<int> locate_game(const GameOptions& options, GameStart& start) {
    int status = EXIT_FAILURE;
    std::optional<GameLocations> locations = game_locations(options, status);
    if (!locations) {
        return status;
    }
    start.locations = std::move(*locations);
    // No worlds directory yet: a player new to the game, who is shown where the keys are.
    start.first_start = !is_directory(start.locations.worlds_dir);
    return std::nullopt;
}

std::optional<int> make_game_directories(const GameStart& start) {
    if (std::string error = make_worlds_directory(start.locations); !error.empty()) {
        return say_start_up_failure({error, EXIT_FAILURE});
    }
    return std::nullopt;
}

void open_game_window(const GameOptions& options) {
    InitWindow(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_TITLE);
    // Recorded only: flags take effect when a window is created, so SetTargetFPS alone holds
    // the frame rate.
    SetConfigFlags(FLAG_VSYNC_HINT);
    SetTargetFPS(TARGET_FPS);
    if (options.fullscreen) {
        ToggleFullscreen();
    }
}

std::optional<int> start_up(const GameOptions& options) {
    GameStart start;
    if (const std::optional<int> failed = locate_game(options, start)) {
        return failed;
    }
    // Without a display the game could show nothing, so it makes no new world. A world that
    // exists is opened first, so that its own problem (in use, another seed) is the one said.
    if (!is_directory(start.locations.worlds_dir + "/" + options.world_name) && !InitDisplay()) {
        return EXIT_FAILURE;  // InitDisplay has said why
    }
    if (const std::optional<int> failed = make_game_directories(start)) {
        return failed;
    }
    // Before the window opens: a game that cannot have its world never shows one.
    if (const std::optional<StartUpFailure> failure =
            open_world(start.locations.worlds_dir, options.world_name, options.seed, app::world)) {
        return say_start_up_failure(*failure);
    }
    return start_opened_world(start, options);
}

std::optional<int> start_opened_world(const GameStart& start, const GameOptions& options) {
    app::messages = MessageLog{};
    app::view = ViewState{};
    if (start.first_start) {
        show_message(app::messages, FIRST_START_HINT);
    }
    const LoadedControls loaded = load_controls(controls_path());
    if (!loaded.error.empty()) {
        tell_player(loaded.error, stderr);
    }
    app::controls = loaded.controls;
    app::screenshot = ScreenshotState{};
    app::screenshot.directory = start.locations.data_dir + "/screenshots";
    if (!IsWindowReady()) {
        open_game_window(options);
        set_up_desktop_window(start.locations.atlas.c_str());
    }
    SetExitKey(app::controls.key(ACTION_QUIT));
    // From the seed alone: every run of a world, and the browser's, starts on the same tile.
    app::player = initial_player(find_start(app::world.seed).grid);
    app::tilemap_image = load_tilemap(start.locations.atlas.c_str());
    if (!save_world(app::world)) {
        return EXIT_FAILURE;  // the world's directory is gone: said, nothing more can be kept
    }
    // For the chooser, which offers it first next time; written only when it changes.
    if (last_played_world(start.locations.worlds_dir) != app::world.name) {
        if (const std::string failure =
                record_last_played(start.locations.worlds_dir, app::world.name);
            !failure.empty()) {
            tell_player(failure, stderr);
        }
    }
    // The chunks a step would bring in, before the first frame: a window larger than the
    // player's chunk shows land from the start, not black until the first step. A game without
    // a window runs no frame and has no use for them.
    if (IsWindowReady()) {
        player_update_chunks(app::player, app::world);
    }
    return std::nullopt;
}

int list_worlds_command(const GameOptions& options) {
    int status = EXIT_FAILURE;
    const std::optional<GameLocations> locations = game_locations(options, status);
    if (!locations) {
        return status;
    }
    const std::string& worlds_dir = locations->worlds_dir;
    std::ostringstream listing;
    list_worlds(worlds_dir, listing);
    // An empty answer would look like a failure.
    std::cout << (listing.str().empty()
                      ? "No worlds yet in " + worlds_dir + " (larch --world NAME makes one)\n"
                      : listing.str());
    std::cout.flush();
    return std::cout ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace larch
