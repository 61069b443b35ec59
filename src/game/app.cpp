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
#include "platform/raylib.hpp"
#include "store/world.hpp"
#include "store/worlds.hpp"
#include "world/locations.hpp"
#include "world/math.hpp"
#include "world/start.hpp"
#include "world/terrain.hpp"
#include "world/tiles.hpp"

namespace larch {

namespace app {
Player player;
World world;
Texture2D tilemap_image;
OverlayStatus overlay;
Controls controls;
ScreenshotState screenshot;
ViewState view;
}  // namespace app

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

// Saves the frame the last F12 asked for, and tells the player where, or why not.
void update_screenshot(ScreenshotState& state) {
    if (state.taken) {
        state.taken = false;
        // A frame that could not be read was reported by the layer, in one line.
        if (state.pending.data != nullptr) {
            const SavedScreenshot saved =
                save_screenshot(state.directory, state.pending, std::time(nullptr));
            UnloadImage(state.pending);
            state.pending = Image{};
            if (saved.error.empty()) {
                tell_player("Saved screenshot " + saved.path, stdout, SCREENSHOT_LINE_SECONDS);
            } else {
                tell_player("Cannot save screenshot " + saved.path + ": " + saved.error, stderr,
                            SCREENSHOT_LINE_SECONDS);
            }
        }
    }
    state.requested = IsKeyPressed(KEY_F12);
}

// Positions in a stable order for the lines about them: row by row, each from the left.
std::vector<Vec2i> sorted_positions(std::vector<Vec2i> positions) {
    std::sort(positions.begin(), positions.end(),
              [](Vec2i a, Vec2i b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return positions;
}

// Tells the player of each change whose write has just failed (the store has printed why on
// standard error) and of each such change written since.
void tell_saves(const std::unordered_set<Vec2i>& unsaved_before, const World& world) {
    std::vector<Vec2i> failed;
    std::vector<Vec2i> recovered;
    for (const Vec2i position : world.unsaved) {
        if (!unsaved_before.contains(position)) {
            failed.push_back(position);
        }
    }
    for (const Vec2i position : unsaved_before) {
        if (!world.unsaved.contains(position)) {
            recovered.push_back(position);
        }
    }
    for (const Vec2i position : sorted_positions(failed)) {
        show_message(app::messages, "Could not save chunk file " +
                                        chunk_file_path(world, position) +
                                        ": the change is kept and written again later");
    }
    for (const Vec2i position : sorted_positions(recovered)) {
        tell_player("Saved chunk file " + chunk_file_path(world, position) + " after all");
    }
}

// Below the overlay's rows, in white.
constexpr int HELP_X = 10;
constexpr int HELP_TOP = 80;

// Says why the game cannot start, where its player sees it, and ends with the failure's status:
// on standard error always, and in a message box too when standard error is not a terminal (a
// game started from a menu). Without a display only standard error is left.
[[noreturn]] void fail_start_up(const StartUpFailure& failure) {
    std::fprintf(stderr, "%s\n", failure.message.c_str());
    std::fflush(stderr);
    if (isatty(STDERR_FILENO) != 1) {
        ShowErrorMessage(WINDOW_TITLE, failure.message.c_str());
    }
    std::exit(failure.status);
}

GameLocations locations_or_fail(const GameOptions& options) {
    std::string error;
    const std::optional<GameLocations> locations =
        find_locations(process_location_inputs(options.data_dir), error);
    if (!locations) {
        fail_start_up({error, EXIT_FAILURE});
    }
    return *locations;
}

}  // namespace

OverlayStatus read_overlay_status(const Player& player, World& world) {
    const Vector2 grid = get_player_grid_position(player);
    OverlayStatus status{};
    status.tile_type = get_world_tile(world, vec2_to_vec2i(grid)).type;
    // Already loaded by the tile's look-up, so this inserts nothing.
    const Chunk& chunk = get_chunk_from_world_pos(world, grid);
    status.chunk_position = chunk.position;
    status.biome_name = get_biome_from_id(chunk.biome_id).name;
    return status;
}

void draw_debug_overlay(const Player& player, const OverlayStatus& status) {
    DrawFPS(5, 5);

    const Vector2 grid = get_player_grid_position(player);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "POS: [%" PRId64 ",%" PRId64 "] : %s | Chunk: [%" PRId64 ",%" PRId64
                  "] : %.*s | MODE: %s",
                  whole_to_int(grid.x), whole_to_int(grid.y), to_string(status.tile_type).c_str(),
                  status.chunk_position.x, status.chunk_position.y,
                  static_cast<int>(status.biome_name.size()), status.biome_name.data(),
                  to_string(player.mode).c_str());
    DrawText(text, 5, 25, 20, RED);

    // Computed from the grid position, not read from the chunk record.
    const Vec2i chunk_pos = world_pos_to_chunk_pos(grid);
    const Vec2i local_pos = get_local_chunk_pos(vec2_to_vec2i(grid));
    // Adding 0.0 turns a -0 into 0, which would otherwise print as "-0".
    std::snprintf(text, sizeof text,
                  "Grid: (%.0f,%.0f) Chunk: (%" PRId64 ",%" PRId64 ") Local: (%" PRId64 ",%" PRId64
                  ")",
                  static_cast<double>(grid.x) + 0.0, static_cast<double>(grid.y) + 0.0, chunk_pos.x,
                  chunk_pos.y, local_pos.x, local_pos.y);
    DrawText(text, 10, 45, 20, YELLOW);
}

void draw_help(const Controls& controls) {
    int y = HELP_TOP;
    for (const std::string& line : help_lines(controls)) {
        DrawText(line.c_str(), HELP_X, y, 20, WHITE);
        y += 25;
    }
}

GameStart locate_game(const GameOptions& options) {
    GameStart start{locations_or_fail(options), false};
    // No worlds directory yet: a player new to the game, who is shown where the keys are.
    start.first_start = !is_directory(start.locations.worlds_dir);
    return start;
}

void make_game_directories(const GameStart& start) {
    if (std::string error = make_worlds_directory(start.locations); !error.empty()) {
        fail_start_up({error, EXIT_FAILURE});
    }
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

void start_up(const GameOptions& options) {
    const GameStart start = locate_game(options);
    // Without a display the game could show nothing, so it makes no new world. A world that
    // exists is opened first, so that its own problem (in use, another seed) is the one said.
    if (!is_directory(start.locations.worlds_dir + "/" + options.world_name) && !InitDisplay()) {
        std::exit(EXIT_FAILURE);
    }
    make_game_directories(start);
    // Before the window opens: a game that cannot have its world never shows one.
    if (const std::optional<StartUpFailure> failure =
            open_world(start.locations.worlds_dir, options.world_name, options.seed, app::world)) {
        fail_start_up(*failure);
    }
    start_opened_world(start, options);
}

void start_opened_world(const GameStart& start, const GameOptions& options) {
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
    save_world(app::world);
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
}

void update() {
    if (IsKeyPressed(KEY_F1)) {
        app::view.help_shown = !app::view.help_shown;
    }
    if (IsKeyPressed(KEY_F3)) {
        app::view.overlay_shown = !app::view.overlay_shown;
    }
    // Before this frame's new lines, which get their whole time.
    age_messages(app::messages, GetFrameTime());
    if (IsKeyPressed(KEY_F11)) {
        // The new size arrives with the next poll; the camera re-centres on it.
        ToggleFullscreen();
    }
    update_screenshot(app::screenshot);
    // Copied only while a write has failed: a frame with every change saved allocates nothing.
    std::unordered_set<Vec2i> unsaved_before;
    if (!app::world.unsaved.empty()) {
        unsaved_before = app::world.unsaved;
    }
    player_update(app::player, app::world, app::controls);
    app::overlay = read_overlay_status(app::player, app::world);
    if (!unsaved_before.empty() || !app::world.unsaved.empty()) {
        tell_saves(unsaved_before, app::world);
    }
}

void draw() {
    draw_world(app::world, app::player.camera, app::tilemap_image);
    draw_player(app::player, app::tilemap_image);
}

Image draw_frame() {
    BeginDrawing();
    ClearBackground(BLACK);
    BeginMode2D(app::player.camera);
    draw();
    EndMode2D();
    // Last and in screen pixels, over everything.
    if (app::view.overlay_shown) {
        draw_debug_overlay(app::player, app::overlay);
    }
    if (app::view.help_shown) {
        draw_help(app::controls);
    }
    const Image frame = app::screenshot.requested ? LoadImageFromScreen() : Image{};
    // After the read: the saved picture never shows the lines.
    draw_messages(app::messages, GetScreenHeight());
    EndDrawing();
    return frame;
}

void run_frame() {
    // The update comes first so that the camera and the world on screen show this frame's step.
    update();
    const Image frame = draw_frame();
    if (app::screenshot.requested) {
        app::screenshot.pending = frame;
        app::screenshot.taken = true;
    }
}

void game_loop() {
    while (!WindowShouldClose()) {
        run_frame();
    }
}

bool shut_down() {
    // Every change was written when it was made; only those whose write failed are tried again.
    const std::vector<std::string> unsaved = save_unsaved_chunks(app::world);
    for (const std::string& path : unsaved) {
        std::fprintf(stderr, "Could not save chunk file %s before exit: its changes are lost\n",
                     path.c_str());
    }
    unload_tilemap(app::tilemap_image);
    UnloadImage(app::screenshot.pending);
    return unsaved.empty();
}

void reset_game() {
    app::world = World{};
    app::player = Player{};
    app::tilemap_image = Texture2D{};
    app::overlay = OverlayStatus{};
    app::controls = Controls{};
    // shut_down has let go of a screenshot's pixels.
    app::screenshot = ScreenshotState{};
    app::view = ViewState{};
    app::messages = MessageLog{};
}

bool main(const GameOptions& options) {
    start_up(options);
    game_loop();
    const bool saved = shut_down();
    return IsWindowReady() && saved;
}

int list_worlds_command(const GameOptions& options) {
    const std::string worlds_dir = locations_or_fail(options).worlds_dir;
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
