// The world chooser of --choose-world: a screen, drawn with the platform layer, that lists the
// worlds as --list-worlds does, and "New world", which asks for a name and a seed (a random
// one offered). Picking a world opens it as --world NAME (with --seed N for a new one) would;
// one that cannot be opened (in use, damaged, made with another seed) says why on the screen,
// and the player picks again. Esc quits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/app.hpp"
#include "game/options.hpp"

namespace larch {

// One world of the list: its name, and its line as --list-worlds prints it.
struct WorldRow {
    std::string name;
    std::string line;
};

// The worlds of worlds_dir, in list_worlds' order and words.
std::vector<WorldRow> world_rows(const std::string& worlds_dir);

inline constexpr const char* NEW_WORLD_ROW = "New world";
// A typed name or seed is cut at this many bytes: longer than any name or seed the rules take,
// so the rules still say what is wrong.
inline constexpr std::size_t MAX_TYPED_BYTES = 80;

enum class ChooserPage {
    LIST,  // the worlds and "New world"
    NAME,  // the new world's name
    SEED,  // the new world's seed
};

struct ChooserScreen {
    std::vector<WorldRow> worlds;
    std::size_t selected = 0;  // into worlds; worlds.size() is the "New world" row
    ChooserPage page = ChooserPage::LIST;
    std::string name;      // the new world's name, as typed
    std::string seed;      // its seed, as typed
    bool offered = false;  // the field still holds the text offered, which typing replaces
    std::string message;   // why the last pick was refused; empty for none
};

// A seed from std::random_device, any of the 2^64.
int64_t random_seed();

// Keys: Up and Down move, Enter picks, Backspace on an empty field goes back. Gamepad 0: the
// d-pad moves, the lower face button (A on an Xbox pad) picks, the right one (B) goes back.
class WorldChooser {
public:
    // For the game whose worlds directory exists already, its window open.
    WorldChooser(GameStart start, GameOptions options);
    // One frame: the input, then the screen. True once the world picked is open in app::world
    // and started (start_opened_world); that frame draws nothing, and the game's frames follow.
    bool frame();
    const ChooserScreen& screen() const { return screen_; }

private:
    void update();
    void draw() const;
    // Opens the world as --world NAME [--seed N] would; on failure keeps its message.
    void open(const std::string& name, std::optional<int64_t> seed);

    GameStart start_;
    GameOptions options_;
    ChooserScreen screen_;
    bool started_ = false;
};

// --choose-world: the chooser until a world is picked, then its game until it ends, as the game
// plays a --world. The exit status: 0 after Esc or the close control, 1 without a window or
// when a change could not be saved by the exit.
int choose_world_command(const GameOptions& options);

}  // namespace larch
