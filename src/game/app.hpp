// The application: its state, start-up, the frame loop and the debug overlay.
#pragma once

#include <optional>

#include <string>
#include <string_view>

#include "game/controls.hpp"
#include "game/options.hpp"
#include "game/player.hpp"
#include "platform/types.hpp"
#include "store/world.hpp"
#include "world/locations.hpp"
#include "world/math.hpp"
#include "world/tiles.hpp"

namespace larch {

// What the overlay shows of the world around the player. The update fills it through the
// store's loading look-ups, so drawing it never touches the disk.
struct OverlayStatus {
    TileType tile_type;           // of the tile under the player
    Vec2i chunk_position;         // as stored in the player's chunk record
    std::string_view biome_name;  // of that chunk's biome id; empty for an unknown id
};

// A screenshot: F12 in an update asks for the frame that update draws; the frame is read before
// the screenshot line is drawn over it, and the next update saves it and shows the line.
struct ScreenshotState {
    bool requested;         // read the frame being drawn
    bool taken;             // a frame was read (or failed to be, which the layer reported)
    Image pending;          // the frame read, not yet saved; data null for none
    std::string directory;  // where screenshots are saved: the data directory's "screenshots"
};

// How long "Saved screenshot PATH" (or why not) stays on screen.
inline constexpr float SCREENSHOT_LINE_SECONDS = 2.0f;
// What a first start in a new data directory shows, for MESSAGE_SECONDS.
inline constexpr const char* FIRST_START_HINT = "F1: keys";

// What the player has switched on or off this run.
struct ViewState {
    bool overlay_shown = true;  // F3
    bool help_shown = false;    // F1
};

// The application's state, in a namespace of its own so that no parameter named `player` or
// `world` elsewhere can silently fall back to it.
namespace app {
extern Player player;
extern World world;
extern Texture2D tilemap_image;  // the tile atlas, loaded at start-up
extern OverlayStatus overlay;    // filled by every update
extern Controls controls;        // the keys of the actions, read at start-up
extern ScreenshotState screenshot;
extern ViewState view;
}  // namespace app

// Loads (or generates and saves) the player's chunk when it is not in memory.
OverlayStatus read_overlay_status(const Player& player, World& world);
// The frame rate and the two status lines, in screen pixels, each wrapped where the window is
// too narrow for it; the row below the overlay.
int draw_debug_overlay(const Player& player, const OverlayStatus& status);
// The help_lines of the controls, below the overlay's rows (which end at `top`), in screen
// pixels.
void draw_help(const Controls& controls, int top);

// The data directories and the world (opened and locked before anything in it is written or
// removed), the controls, then the window, the player at the world's start and the atlas, and
// last the 5 x 5 chunks around the player (read, or generated and written). When the game cannot
// start, the status it is to end with, after saying why on standard error and, when that is not
// a terminal, in a message box; nothing when it started.
[[nodiscard]] std::optional<int> start_up(const GameOptions& options = {});

// Where this game keeps its worlds and finds its atlas, and whether it is the first start there.
struct GameStart {
    GameLocations locations;
    bool first_start;  // the worlds directory did not exist: the "F1: keys" hint is shown
};
// The parts of start_up, for a start that chooses its world on screen (--choose-world), each
// giving start_up's status when it failed (having said why): locate_game finds the locations;
// make_game_directories makes the worlds directory; open_game_window opens the window (and full
// screen when asked for); start_opened_world does the rest of start_up for the world open in
// app::world, opening the window first when it is not open.
[[nodiscard]] std::optional<int> locate_game(const GameOptions& options, GameStart& start);
[[nodiscard]] std::optional<int> make_game_directories(const GameStart& start);
void open_game_window(const GameOptions& options);
[[nodiscard]] std::optional<int> start_opened_world(const GameStart& start,
                                                    const GameOptions& options);
// The update half of a frame: the help (F1), the overlay (F3), full screen (F11) and
// screenshots (F12: the last one taken is saved here), the message lines' time, input, steps,
// streaming, the camera, then the overlay's status and the lines about saves. Every load,
// generation and write of a chunk or a screenshot happens here.
void update();
void draw();
// The drawing half of a frame: the world and the player through the camera, the overlay and the
// help when shown, then the message lines. Reads the application's state and changes nothing;
// returns the frame as drawn before the message lines when a screenshot was asked for (data null
// otherwise).
Image draw_frame();
// One frame: update, then draw_frame.
void run_frame();
// Runs frames until the window is asked to close.
void game_loop();
// After the last frame: writes again every change whose write failed, naming on stderr each
// chunk file that still could not be written, and releases the atlas and a screenshot still
// held. False when a change is lost.
bool shut_down();
// After shut_down: lets go of the world (its lock and directories) and forgets the rest of the
// game's state, so that start_up may run again in this process, as the browser's "Play again"
// does. The window is left as it is.
void reset_game();
// The game's start-up, frame loop and shutdown; distinct from the process entry. The exit status:
// start_up's when it failed; 1 when no window could be opened, so the loop never ran, or when a
// change could not be saved by the exit (every such chunk file is named on stderr); else 0.
int main(const GameOptions& options = {});
// --list-worlds: the worlds where the game would keep them, on standard output. The exit status.
int list_worlds_command(const GameOptions& options);

}  // namespace larch
