// The keys of the game's actions: the defaults, or the player's own from controls.toml in the
// user's configuration directory. The game never writes that file.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace larch {

enum Action : std::size_t {
    ACTION_UP,
    ACTION_LEFT,
    ACTION_DOWN,
    ACTION_RIGHT,
    ACTION_ACT_UP,
    ACTION_ACT_LEFT,
    ACTION_ACT_DOWN,
    ACTION_ACT_RIGHT,
    ACTION_MODE_INTERACT,
    ACTION_MODE_ATTACK,
    ACTION_MODE_STEAL,
    ACTION_QUIT,
    ACTION_COUNT,
};

// The name of an action in controls.toml ("up", "act_left", "mode_steal", ...).
std::string_view action_name(Action action);

struct Controls {
    std::array<int, ACTION_COUNT> keys;  // raylib key code of each action, by Action
    std::string source;                  // where they came from, for --controls

    int key(Action action) const { return keys[action]; }
};

// W A S D, the arrows, 1 2 3 and Escape: the keys' places on a US keyboard, on every layout.
Controls default_controls();

// $XDG_CONFIG_HOME/larch/controls.toml, or ~/.config/larch/controls.toml without it; "" when
// neither variable holds an absolute path.
std::string controls_path();

struct LoadedControls {
    Controls controls;
    std::string error;  // one line, "PATH:LINE: reason" (or "PATH: reason"); empty if none
};

// The controls a file gives. A missing file gives the defaults; a file that cannot be read or
// parsed, names an unknown action or key, or gives one key to two actions gives the defaults
// and the reason. Actions the file does not name keep their default keys.
LoadedControls load_controls(const std::string& path);

// The bindings in force, one action a line, and where they came from: what --controls prints.
std::string describe_controls(const Controls& controls);

// What F1 shows: the keys in force (as labelled on the player's keyboard) and the gamepad's
// buttons, grouped by what they do, one short line each, then where the keys came from.
std::vector<std::string> help_lines(const Controls& controls);

}  // namespace larch
