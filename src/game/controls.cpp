#include "game/controls.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "fs/file_system.hpp"
#include "platform/raylib.hpp"
#include "world/locations.hpp"

namespace larch {

namespace {

// A row's position in the array is its Action value, so the rows must keep the enum's order. A row
// left out would still compile and leave an empty name and key 0 at the end.
struct ActionInfo {
    std::string_view name;
    int default_key;
};

// By Action.
constexpr std::array<ActionInfo, ACTION_COUNT> actions{{
    {"up", KEY_W},
    {"left", KEY_A},
    {"down", KEY_S},
    {"right", KEY_D},
    {"act_up", KEY_UP},
    {"act_left", KEY_LEFT},
    {"act_down", KEY_DOWN},
    {"act_right", KEY_RIGHT},
    {"mode_interact", KEY_ONE},
    {"mode_attack", KEY_TWO},
    {"mode_steal", KEY_THREE},
    {"quit", KEY_ESCAPE},
}};

// Keys the game keeps for itself.
struct ReservedKey {
    int key;
    std::string_view use;
};
constexpr std::array<ReservedKey, 4> reserved_keys{{
    {KEY_F1, "shows the keys"},
    {KEY_F3, "shows and hides the debug overlay"},
    {KEY_F11, "toggles full screen"},
    {KEY_F12, "saves a screenshot"},
}};

// A name from the file is quoted up to this many bytes: a line must stay a line, whatever the
// file holds.
constexpr std::size_t QUOTED_NAME_BYTES = 32;

// A controls file is a few hundred bytes; anything past this is not one.
constexpr std::size_t MAX_FILE_SIZE = 64 * 1024;  // bytes

std::optional<Action> find_action(std::string_view name) {
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (actions[i].name == name) {
            return static_cast<Action>(i);
        }
    }
    return std::nullopt;
}

// MISSING is kept apart from FAILED because an absent file is normal and raises no error, while
// FAILED comes with a reason in the error string.
enum class ReadResult { READ, MISSING, FAILED };

// The whole file, when it is a regular file of at most MAX_FILE_SIZE bytes. Unused (and left
// out) in the browser build, which reads no file; so is apply.
[[maybe_unused]] ReadResult read_file(const std::string& path, std::string& text,
                                      std::string& error) {
    // Opened without blocking: a FIFO in the file's place must not hang start-up.
    WholeFile whole = read_whole_file(FileAt(path), MAX_FILE_SIZE);
    switch (whole.outcome) {
        case WholeFile::Outcome::READ:
            if (whole.changed()) {
                error = whole.bytes.size() < whole.opened_size
                            ? std::string("cannot read: the file shrank while being read")
                            : std::string("cannot read: the file grew while being read");
                return ReadResult::FAILED;
            }
            text = std::move(whole.bytes);
            return ReadResult::READ;
        case WholeFile::Outcome::CANNOT_OPEN:
            if (whole.failure.error == ENOENT) {
                return ReadResult::MISSING;
            }
            error = whole.failure.error == EISDIR || whole.failure.error == EINVAL
                        ? std::string("not a regular file")
                        : "cannot open: " + whole.failure.reason;
            return ReadResult::FAILED;
        case WholeFile::Outcome::TOO_LARGE:
            error = "larger than " + std::to_string(MAX_FILE_SIZE) + " bytes";
            return ReadResult::FAILED;
        case WholeFile::Outcome::GREW_TOO_LARGE:
            error = "cannot read: the file grew while being read";
            return ReadResult::FAILED;
        case WholeFile::Outcome::CANNOT_READ:
            break;
    }
    error = "cannot read: " + whole.failure.reason;
    return ReadResult::FAILED;
}

std::string in_quotes(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result.push_back('"');
    result.append(text);
    result.push_back('"');
    return result;
}

// A name the file gave, in quotes: at most QUOTED_NAME_BYTES of it (never half a UTF-8
// character), control bytes as \xNN, and "..." after the quotes when it was cut.
std::string quoted_prefix(std::string_view text) {
    std::size_t end = std::min(text.size(), QUOTED_NAME_BYTES);
    if (end < text.size()) {
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
    }
    std::string shown;
    for (const char c : text.substr(0, end)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            static constexpr char HEX[] = "0123456789abcdef";
            shown += "\\x";
            shown += HEX[byte >> 4];
            shown += HEX[byte & 15];
        } else {
            shown += c;
        }
    }
    return in_quotes(shown) + (end < text.size() ? "..." : "");
}

// One binding of the file, where it stands.
struct Entry {
    std::size_t line;
    std::string action;
    const toml::node* value;
};

// Applies the file's bindings over the defaults; the reason and its line when one is bad.
[[maybe_unused]] bool apply(const toml::table& table, Controls& controls, std::size_t& line,
                            std::string& error) {
    // The keys must hold the defaults on entry. They are written entry by entry, so after a false
    // return some may already be changed and the caller has to discard them.
    std::vector<Entry> entries;
    for (const auto& [key, value] : table) {
        entries.push_back({key.source().begin.line, std::string(key.str()), &value});
    }
    // The table is ordered by name; the first problem in the file is the one to name.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.line < b.line; });

    std::array<std::size_t, ACTION_COUNT> set_on{};  // file line of each binding; 0: default
    for (const Entry& entry : entries) {
        line = entry.line;
        const std::optional<Action> action = find_action(entry.action);
        if (!action) {
            error = "unknown action " + quoted_prefix(entry.action);
            return false;
        }
        const std::optional<std::string_view> name = entry.value->value<std::string_view>();
        if (!name) {
            error = entry.action + " must be a key name in quotes, such as \"W\"";
            return false;
        }
        const int key = GetKeyFromName(std::string(*name).c_str());
        if (key == 0) {
            error = "unknown key " + quoted_prefix(*name) + " for " + entry.action;
            return false;
        }
        for (const ReservedKey& reserved : reserved_keys) {
            if (key == reserved.key) {
                error = in_quotes(*name) + " " + std::string(reserved.use) + " and cannot be bound";
                return false;
            }
        }
        controls.keys[*action] = key;
        set_on[*action] = entry.line;
    }

    // Every pair that shares a key, named at the later file line of the two.
    for (std::size_t a = 0; a < ACTION_COUNT; ++a) {
        for (std::size_t b = a + 1; b < ACTION_COUNT; ++b) {
            if (controls.keys[a] != controls.keys[b]) {
                continue;
            }
            line = std::max(set_on[a], set_on[b]);
            const auto describe = [&set_on](std::size_t i) {
                return std::string(actions[i].name) + (set_on[i] == 0 ? " (its default)" : "");
            };
            error = "key " + in_quotes(GetKeyName(controls.keys[a])) + " is bound to both " +
                    describe(a) + " and " + describe(b);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view action_name(Action action) {
    return action < ACTION_COUNT ? actions[action].name : std::string_view{};
}

Controls default_controls() {
    Controls controls{{}, "the defaults"};
    for (std::size_t i = 0; i < ACTION_COUNT; ++i) {
        controls.keys[i] = actions[i].default_key;
    }
    return controls;
}

std::string controls_path() {
#ifdef _WIN32
    // Beside the worlds: %APPDATA%\Larch installed, the zip's data folder otherwise.
    const std::string settings = windows_settings_directory();
    return settings.empty() ? std::string() : settings + "\\controls.toml";
#endif
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/larch/controls.toml";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/larch/controls.toml";
    }
    return {};
}

LoadedControls load_controls(const std::string& path) {
    LoadedControls loaded{default_controls(), {}};
#ifdef __EMSCRIPTEN__
    // A page has no configuration directory of its player's, so the browser build reads no
    // file (and carries no TOML parser).
    static_cast<void>(path);
    loaded.controls.source = "the defaults (the browser reads no controls file)";
    return loaded;
#else
    if (path.empty()) {
        loaded.controls.source =
            "the defaults (no configuration directory: neither "
            "XDG_CONFIG_HOME nor HOME is an absolute path)";
        return loaded;
    }
    const auto fail = [&](std::size_t line, const std::string& reason) {
        std::string where = path;
        if (line > 0) {
            where += ':';
            where += std::to_string(line);
        }
        loaded.error = where + ": " + reason + "; using the default controls";
        loaded.controls = default_controls();
        loaded.controls.source = "the defaults (" + path + " was ignored: " + reason + ")";
        return loaded;
    };

    std::string text;
    std::string error;
    switch (read_file(path, text, error)) {
        case ReadResult::MISSING:
            loaded.controls.source = "the defaults (no file " + path + ")";
            return loaded;
        case ReadResult::FAILED:
            return fail(0, error);
        case ReadResult::READ:
            break;
    }
    toml::table table;
    // A name given twice is an error in TOML and is caught here, so apply meets each action at
    // most once.
    try {
        table = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        return fail(e.source().begin.line, std::string(e.description()));
    }
    std::size_t line = 0;
    if (!apply(table, loaded.controls, line, error)) {
        return fail(line, error);
    }
    loaded.controls.source = path;
    return loaded;
#endif
}

std::string describe_controls(const Controls& controls) {
    std::string text = "Controls from " + controls.source + ":\n";
    for (std::size_t i = 0; i < ACTION_COUNT; ++i) {
        std::string name(actions[i].name);
        name.resize(std::max<std::size_t>(name.size(), 14), ' ');
        text += "  " + name + GetKeyName(controls.keys[i]) + "\n";
    }
    text +=
        "Fixed: F1 keys, F3 debug overlay, F11 full screen, F12 screenshot; on a gamepad, the "
        "d-pad and the left stick walk, "
        "the face buttons act, the shoulder buttons change the mode.\n";
    return text;
}

std::vector<std::string> help_lines(const Controls& controls) {
    // Each line appended piece by piece: GCC 12 warns falsely on "..." + std::string chains.
    const auto line = [&controls](std::initializer_list<std::string_view> before,
                                  std::initializer_list<Action> group, std::string_view after) {
        std::string text;
        for (const std::string_view part : before) {
            text.append(part);
        }
        for (const Action action : group) {
            if (text.back() != ' ') {
                text.push_back(' ');
            }
            text.append(GetKeyName(controls.key(action)));
        }
        text.append(after);
        return text;
    };
    std::string mode = line({"Mode: "}, {ACTION_MODE_INTERACT}, " interact, ");
    mode.append(GetKeyName(controls.key(ACTION_MODE_ATTACK)));
    mode.append(" attack, ");
    mode.append(GetKeyName(controls.key(ACTION_MODE_STEAL)));
    mode.append(" steal; gamepad: shoulder buttons");
    return {
        line({"Walk: "}, {ACTION_UP, ACTION_LEFT, ACTION_DOWN, ACTION_RIGHT},
             "; gamepad: d-pad or left stick"),
        line({"Act on a neighbour: "},
             {ACTION_ACT_UP, ACTION_ACT_LEFT, ACTION_ACT_DOWN, ACTION_ACT_RIGHT},
             "; gamepad: face buttons"),
        mode,
        line({"Quit: "}, {ACTION_QUIT}, ""),
        "F1 these keys, F3 debug overlay, F11 full screen, F12 screenshot",
        line({"Keys from ", controls.source}, {}, ""),
    };
}

}  // namespace larch
