// The world chooser of --choose-world: a screen, drawn with the platform layer, that lists the
// worlds as --list-worlds does, and "New world", which asks for a name and a seed (a random
// one offered). Picking a world opens it as --world NAME (with --seed N for a new one) would;
// one that cannot be opened (in use, damaged, made with another seed) says why on the screen and
// what the player can do, and the player picks again. A world of the list can be renamed (F2)
// and deleted (Delete, after a question). Esc quits from the list and goes back from the pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/app.hpp"
#include "game/options.hpp"

namespace larch {

// One world of the list: its name, its line as --list-worlds prints it, and whether it can be
// played (its seed is known; a damaged world.json makes it unknown).
struct WorldRow {
    std::string name;
    std::string line;
    bool playable = true;
};

// The worlds of worlds_dir, in list_worlds' order and words.
std::vector<WorldRow> world_rows(const std::string& worlds_dir);

inline constexpr const char* NEW_WORLD_ROW = "New world";
// A typed name or seed is cut at this many bytes: longer than any name or seed the rules take,
// so the rules still say what is wrong.
inline constexpr std::size_t MAX_TYPED_BYTES = 80;
// Two clicks on one row at most this far apart play it.
inline constexpr float DOUBLE_CLICK_SECONDS = 0.5f;
// Rows the list scrolls for one notch of the mouse wheel.
inline constexpr int WHEEL_ROWS = 3;

enum class ChooserPage {
    LIST,    // the worlds and "New world"
    NAME,    // the new world's name
    SEED,    // the new world's seed
    RENAME,  // the chosen world's new name
    DELETE,  // whether the chosen world is to be deleted
};

// A line of text being typed. While `offered` it holds text the chooser offered (shown as
// such), which the first character typed replaces and Backspace or Delete clears; moving the
// cursor keeps it for editing.
struct TextField {
    std::string text;
    std::size_t cursor = 0;  // bytes into text, at the start of a character (text.size(): end)
    bool offered = false;
};

struct ChooserScreen {
    std::vector<WorldRow> worlds;
    std::size_t selected = 0;  // into worlds; worlds.size() is the "New world" row
    std::size_t top_row = 0;   // the first row shown, as scrolled
    ChooserPage page = ChooserPage::LIST;
    TextField name;            // the new world's name, or the chosen world's new one
    TextField seed;            // the new world's seed
    std::string offered_seed;  // the random seed offered for it
    std::string message;       // why the last attempt was refused; empty for none
    std::string advice;        // what the player can do about it; empty for nothing to add
    bool quit = false;         // Esc on the list: the chooser is done
};

// Keys: Up, Down, Page Up, Page Down, Home and End move, Enter picks, F2 renames, Delete deletes,
// Esc quits; in a field the arrows, Home, End, Backspace and Delete edit it (held, they repeat),
// Enter goes on, and Esc or Backspace on an empty field goes back. The mouse: a click chooses a
// row, a double click plays it, the wheel scrolls. Gamepad 0: the d-pad moves, the lower face
// button (A on an Xbox pad) picks, the right one (B) goes back.
class WorldChooser {
public:
    // For the game whose worlds directory exists already, its window open. The last world
    // played is chosen, unless it cannot be played; then the first that can.
    WorldChooser(GameStart start, GameOptions options);
    // One frame: the input, then the screen. True once the world picked is open in app::world
    // and started (start_opened_world); that frame draws nothing, and the game's frames follow.
    bool frame();
    const ChooserScreen& screen() const { return screen_; }
    // The status the game ends with once the chooser quit: a failure that left the world picked
    // unplayable (start_opened_world's, having said why), else 0.
    int failed_status() const { return failed_status_; }

private:
    void update();
    void draw() const;
    void press(int key, bool repeated);
    void list_key(int key);
    void field_key(int key, bool repeated);
    void click();
    void scroll(float notches);
    void pick();
    void enter_seed_page();
    void rename();
    void remove();
    // Keeps the chosen row in view.
    void show_selected();
    // The list again, with `name` chosen (none: the same row as before).
    void reload(const std::string& name);
    // Opens the world as --world NAME [--seed N] would; on failure keeps its message.
    void open(const std::string& name, std::optional<int64_t> seed);

    GameStart start_;
    GameOptions options_;
    ChooserScreen screen_;
    bool started_ = false;
    int failed_status_ = 0;
    float clock_ = 0.0f;  // seconds of frames so far
    std::optional<std::size_t> clicked_row_;
    float clicked_at_ = 0.0f;  // clock_ of that click
    float wheel_rows_ = 0.0f;  // rows the wheel has turned but not yet scrolled (under one)
};

// --choose-world: the chooser until a world is picked, then its game until it ends, as the game
// plays a --world. The exit status: 0 after Esc or the close control, 1 without a window or
// when a change could not be saved by the exit.
int choose_world_command(const GameOptions& options);

}  // namespace larch
