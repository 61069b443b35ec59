// The game's loop: each frame's update, which does every load, generation and write, then its
// drawing, which only reads; and the end of a game.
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

}  // namespace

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
    // Last and in screen pixels, over everything. The help and the messages stay below the
    // overlay's rows, however many a narrow window wraps it to.
    int overlay_bottom = OVERLAY_BOTTOM;
    if (app::view.overlay_shown) {
        overlay_bottom =
            std::max(overlay_bottom, draw_debug_overlay(app::player, app::overlay) + 5);
    }
    if (app::view.help_shown) {
        draw_help(app::controls, overlay_bottom);
    }
    const Image frame = app::screenshot.requested ? LoadImageFromScreen() : Image{};
    // After the read: the saved picture never shows the lines.
    draw_messages(app::messages, GetScreenHeight(), overlay_bottom);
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

int main(const GameOptions& options) {
    if (const std::optional<int> failed = start_up(options)) {
        return *failed;
    }
    game_loop();
    const bool saved = shut_down();
    // Without a window the game could not run, and a change lost at exit is lost data: failures,
    // not a normal end.
    return IsWindowReady() && saved ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace larch
