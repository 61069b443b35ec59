#include "game/chooser.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <utility>

#include "game/desktop_window.hpp"
#include "platform/raylib.hpp"
#include "store/worlds.hpp"

namespace larch {

namespace {

constexpr int PAD = 0;  // the playing gamepad

// Screen pixels.
constexpr int LEFT_EDGE = 40;
constexpr int TITLE_Y = 30;
constexpr int TITLE_SIZE = 30;
constexpr int BODY_Y = 90;
constexpr int ROW_STEP = 30;
constexpr int TEXT_SIZE = 20;
constexpr int MESSAGE_FROM_BOTTOM = 80;  // the message line's top, above the bottom edge
constexpr int HINT_FROM_BOTTOM = 40;     // the keys' line

// A Unicode code point as UTF-8.
void append_utf8(std::string& text, int codepoint) {
    const auto c = static_cast<unsigned int>(codepoint);
    if (c < 0x80) {
        text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (c >> 12)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (c >> 18)));
        text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Drops the last character, all of its UTF-8 bytes.
void erase_last_character(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
        text.pop_back();
    }
    if (!text.empty()) {
        text.pop_back();
    }
}

// This frame's typing into a field: characters (control characters left out) and Backspace.
// True when Backspace was pressed on an empty field: the player goes back a page.
bool edit_field(std::string& field, bool& offered) {
    bool back = false;
    if (IsKeyPressed(KEY_BACKSPACE)) {
        if (offered) {
            field.clear();
        } else if (field.empty()) {
            back = true;
        } else {
            erase_last_character(field);
        }
        offered = false;
    }
    for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) {
        if (c < 0x20 || c == 0x7F || c > 0x10FFFF) {
            continue;
        }
        if (offered) {
            field.clear();
            offered = false;
        }
        std::string typed;
        append_utf8(typed, c);
        if (field.size() + typed.size() <= MAX_TYPED_BYTES) {
            field += typed;
        }
    }
    return back;
}

// "My world", or "My world N" with the first N from 2 that no world has.
std::string offered_name(const std::vector<WorldRow>& worlds) {
    const auto taken = [&worlds](const std::string& name) {
        return std::any_of(worlds.begin(), worlds.end(),
                           [&name](const WorldRow& row) { return row.name == name; });
    };
    std::string name = "My world";
    for (int n = 2; taken(name); ++n) {
        name = "My world " + std::to_string(n);
    }
    return name;
}

void draw_line(const std::string& text, int y, Color color) {
    DrawText(text.c_str(), LEFT_EDGE, y, TEXT_SIZE, color);
}

}  // namespace

std::vector<WorldRow> world_rows(const std::string& worlds_dir) {
    std::ostringstream listing;
    list_worlds(worlds_dir, listing);
    std::vector<WorldRow> rows;
    std::istringstream lines(listing.str());
    for (std::string line; std::getline(lines, line);) {
        // A world name holds no ':', so the first one ends it.
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            rows.push_back({line.substr(0, colon), line});
        }
    }
    return rows;
}

int64_t random_seed() {
    std::random_device device;
    const uint64_t high = device();
    const uint64_t low = device();
    // random_device gives 32 bits a call; two make every seed possible.
    return static_cast<int64_t>(((high & 0xFFFFFFFFu) << 32) | (low & 0xFFFFFFFFu));
}

WorldChooser::WorldChooser(GameStart start, GameOptions options)
    : start_(std::move(start)), options_(std::move(options)) {
    screen_.worlds = world_rows(start_.locations.worlds_dir);
}

bool WorldChooser::frame() {
    update();
    if (started_) {
        return true;
    }
    BeginDrawing();
    ClearBackground(BLACK);
    draw();
    EndDrawing();
    return false;
}

void WorldChooser::update() {
    const bool up =
        IsKeyPressed(KEY_UP) || IsGamepadButtonPressed(PAD, GAMEPAD_BUTTON_LEFT_FACE_UP);
    const bool down =
        IsKeyPressed(KEY_DOWN) || IsGamepadButtonPressed(PAD, GAMEPAD_BUTTON_LEFT_FACE_DOWN);
    const bool pick =
        IsKeyPressed(KEY_ENTER) || IsGamepadButtonPressed(PAD, GAMEPAD_BUTTON_RIGHT_FACE_DOWN);
    const bool back_button = IsGamepadButtonPressed(PAD, GAMEPAD_BUTTON_RIGHT_FACE_RIGHT);
    ChooserScreen& s = screen_;
    switch (s.page) {
        case ChooserPage::LIST:
            // Typed characters are dropped here: they belong to no field.
            while (GetCharPressed() != 0) {
            }
            if (up && s.selected > 0) {
                --s.selected;
            }
            if (down && s.selected < s.worlds.size()) {
                ++s.selected;
            }
            if (pick && s.selected == s.worlds.size()) {
                s.page = ChooserPage::NAME;
                s.name = offered_name(s.worlds);
                s.offered = true;
                s.message.clear();
            } else if (pick) {
                open(s.worlds[s.selected].name, std::nullopt);
            }
            break;
        case ChooserPage::NAME:
            if (edit_field(s.name, s.offered) || back_button) {
                s.page = ChooserPage::LIST;
                s.message.clear();
            } else if (pick) {
                s.message = world_name_message(s.name);
                if (s.message.empty()) {
                    s.page = ChooserPage::SEED;
                    s.seed = std::to_string(random_seed());
                    s.offered = true;
                }
            }
            break;
        case ChooserPage::SEED:
            if (edit_field(s.seed, s.offered) || back_button) {
                s.page = ChooserPage::NAME;
                s.offered = false;
                s.message.clear();
            } else if (pick) {
                std::string error;
                const std::optional<int64_t> seed = parse_seed(s.seed, error);
                s.message = error;
                if (seed) {
                    open(s.name, seed);
                }
            }
            break;
    }
}

void WorldChooser::open(const std::string& name, std::optional<int64_t> seed) {
    if (const std::optional<StartUpFailure> failure =
            open_world(start_.locations.worlds_dir, name, seed, app::world)) {
        screen_.message = failure->message;
        // The list again, as the attempt may have made the world's directory.
        screen_.worlds = world_rows(start_.locations.worlds_dir);
        screen_.selected = std::min(screen_.selected, screen_.worlds.size());
        return;
    }
    GameOptions chosen = options_;
    chosen.world_name = name;
    chosen.seed = seed;
    start_opened_world(start_, chosen);
    started_ = true;
}

void WorldChooser::draw() const {
    const ChooserScreen& s = screen_;
    const int height = GetScreenHeight();
    DrawText("Choose a world", LEFT_EDGE, TITLE_Y, TITLE_SIZE, WHITE);
    std::string hint;
    switch (s.page) {
        case ChooserPage::LIST: {
            // As many rows as fit above the message, scrolled to keep the chosen one in view.
            const int room = (height - MESSAGE_FROM_BOTTOM - BODY_Y) / ROW_STEP;
            const std::size_t visible = static_cast<std::size_t>(std::max(room, 1));
            const std::size_t first = s.selected < visible ? 0 : s.selected - visible + 1;
            const std::size_t rows = s.worlds.size() + 1;
            for (std::size_t i = first; i < rows && i < first + visible; ++i) {
                const std::string text = i < s.worlds.size() ? s.worlds[i].line : NEW_WORLD_ROW;
                const bool chosen = i == s.selected;
                draw_line((chosen ? "> " : "  ") + text,
                          BODY_Y + static_cast<int>(i - first) * ROW_STEP, chosen ? YELLOW : WHITE);
            }
            hint = "Up, Down: choose   Enter: play   Esc: quit   (gamepad: d-pad, A)";
            break;
        }
        case ChooserPage::NAME:
            draw_line("Name of the new world: 1 to 64 letters, digits, '_', '-', '.' or spaces",
                      BODY_Y, WHITE);
            draw_line("> " + s.name + "_", BODY_Y + ROW_STEP, YELLOW);
            hint = "Enter: next   Backspace on an empty name: back   Esc: quit   (gamepad: A, B)";
            break;
        case ChooserPage::SEED:
            draw_line("Seed of " + s.name + ": a whole number (one picked at random is offered)",
                      BODY_Y, WHITE);
            draw_line("> " + s.seed + "_", BODY_Y + ROW_STEP, YELLOW);
            hint = "Enter: play   Backspace on an empty seed: back   Esc: quit   (gamepad: A, B)";
            break;
    }
    if (!s.message.empty()) {
        draw_line(s.message, height - MESSAGE_FROM_BOTTOM, RED);
    }
    draw_line(hint, height - HINT_FROM_BOTTOM, WHITE);
}

int choose_world_command(const GameOptions& options) {
    const GameStart start = locate_game(options);
    // The window first: without a display nothing is made.
    open_game_window(options);
    if (!IsWindowReady()) {
        return EXIT_FAILURE;  // InitWindow has said why
    }
    set_up_desktop_window(start.locations.atlas.c_str());
    make_game_directories(start);
    WorldChooser chooser(start, options);
    while (!WindowShouldClose()) {
        if (chooser.frame()) {
            game_loop();
            return shut_down() ? EXIT_SUCCESS : EXIT_FAILURE;
        }
    }
    return EXIT_SUCCESS;
}

}  // namespace larch
