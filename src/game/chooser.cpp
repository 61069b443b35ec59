/*
 * Runs the screen on which a player picks, makes, renames or deletes a world, then hands over to
 * the game. choose_world_command prepares the window and the directories, builds the chooser and
 * calls frame until a world has started or the player quits. Each frame turns keys, pad buttons,
 * characters and the mouse into changes of screen_, with press sending a key to the present page's
 * handler, and then draws from that state. The layout is computed afresh from the window size, the
 * page and the message wherever it is needed, so paging, clicking, scrolling and drawing agree on
 * which rows are in view. After the worlds on disk change, the list is read again and the
 * selection settled anew.
 */
#include "game/chooser.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <utility>

#include "game/desktop_window.hpp"
#include "game/text_layout.hpp"
#include "platform/raylib.hpp"
#include "store/worlds.hpp"

namespace larch {

namespace {

constexpr int PAD = 0;  // the playing gamepad

// Screen pixels.
constexpr int LEFT_EDGE = 40;  // and the right edge's margin
constexpr int TITLE_Y = 30;
constexpr int TITLE_SIZE = 30;
constexpr int BODY_Y = 90;
constexpr int ROW_STEP = 30;   // the list's rows and the field below its prompt
constexpr int LINE_STEP = 25;  // wrapped lines
constexpr int TEXT_SIZE = 20;
constexpr int BOTTOM_LINE_FROM_BOTTOM = 40;   // the last line's top, above the bottom edge
constexpr int MESSAGE_GAP = 15;               // between the message and the keys' lines
constexpr std::size_t MAX_MESSAGE_LINES = 4;  // the message and its advice, wrapped
constexpr std::size_t MAX_HINT_LINES = 3;
constexpr std::size_t MAX_PROMPT_LINES = 4;

constexpr const char* CURSOR = "_";
constexpr const char* NAME_RULE = "1 to 64 letters, digits, '_', '-', '.' or spaces";

// The keys that repeat while held.
constexpr int REPEATING_KEYS[] = {KEY_BACKSPACE, KEY_DELETE, KEY_LEFT,    KEY_RIGHT,
                                  KEY_UP,        KEY_DOWN,   KEY_PAGE_UP, KEY_PAGE_DOWN};

// A Unicode code point as UTF-8.
void append_utf8(std::string& text, int codepoint) {
    // The lead byte carries the high bits and each following byte six more. U+20AC takes the
    // three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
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

// The call is qualified because this one-argument overload hides the outer text_width from
// unqualified lookup inside the unnamed namespace.
int text_width(const std::string& text) {
    return larch::text_width(text, TEXT_SIZE);
}
std::string fit_line(const std::string& text, int width) {
    return larch::fit_line(text, width, TEXT_SIZE);
}
std::vector<std::string> wrap(const std::string& text, int width, std::size_t max_lines) {
    return wrap_text(text, width, TEXT_SIZE, max_lines);
}

// The world name rules' offer, past the names of the list.
std::string offered_name(const std::vector<WorldRow>& worlds) {
    std::vector<std::string> names;
    names.reserve(worlds.size());
    for (const WorldRow& row : worlds) {
        names.push_back(row.name);
    }
    return offered_world_name(names);
}

TextField offered_field(std::string text) {
    // The length is taken before the move: the braces below are evaluated left to right, so text
    // is already moved from when the cursor is set.
    const std::size_t end = text.size();
    return TextField{std::move(text), end, true};
}

// What this frame's keys do in a field; true when Backspace on the empty field asks to go back.
// A repeat never goes back: holding Backspace empties the field and stops there.
bool edit_field(TextField& field, int key, bool repeated) {
    std::string& text = field.text;
    switch (key) {
        case KEY_BACKSPACE:
        case KEY_DELETE:
            // Offered text goes as a whole, whichever side of the cursor the key would erase.
            // Since this branch breaks rather than returning true, the same Backspace cannot also
            // leave the page.
            if (field.offered) {
                text.clear();
                field.cursor = 0;
            } else if (text.empty()) {
                return key == KEY_BACKSPACE && !repeated;
            } else if (key == KEY_BACKSPACE && field.cursor > 0) {
                // Erases back to the start of the previous character, which may be several bytes,
                // so the text is not left with part of a UTF-8 sequence and the cursor stays on a
                // character's start.
                const std::size_t from = previous_character(text, field.cursor);
                text.erase(from, field.cursor - from);
                field.cursor = from;
            } else if (key == KEY_DELETE && field.cursor < text.size()) {
                text.erase(field.cursor, next_character(text, field.cursor) - field.cursor);
            }
            break;
        case KEY_LEFT:
            field.cursor = previous_character(text, field.cursor);
            break;
        case KEY_RIGHT:
            field.cursor = next_character(text, field.cursor);
            break;
        case KEY_HOME:
            field.cursor = 0;
            break;
        case KEY_END:
            field.cursor = text.size();
            break;
        default:
            // Other keys leave `offered` as it is. A letter arrives first as a key press and then
            // as a character, so dropping the flag here would make the letter join the offered
            // text instead of replacing it.
            return false;
    }
    // A cursor move or an erasure makes the text the player's own. After End on an offered "abc",
    // typing "d" gives "abcd"; without the move it gives "d".
    field.offered = false;
    return false;
}

void type_into(TextField& field, int codepoint) {
    if (codepoint < 0x20 || codepoint == 0x7F || codepoint > 0x10FFFF) {
        return;  // control characters
    }
    if (field.offered) {
        field = TextField{};
    }
    std::string typed;
    append_utf8(typed, codepoint);
    // The limit counts bytes, and a character goes in whole or not at all: with 79 bytes present a
    // one-byte character fits, while a two-byte one is dropped.
    if (field.text.size() + typed.size() <= MAX_TYPED_BYTES) {
        field.text.insert(field.cursor, typed);
        field.cursor += typed.size();
    }
}

// One line of text to draw.
struct Line {
    std::string text;
    int x;  // screen pixels, top-left corner
    int y;
    Color color;
};

// Where the parts of the screen go at the window's present size: the list between its top and
// the lines at the bottom (the message, its advice and the keys, wrapped to the width).
struct Layout {
    int width = 1;  // pixels a line may take
    std::vector<Line> bottom;
    int body_bottom = 0;           // the body ends above this
    std::size_t visible_rows = 1;  // of the list
};

std::string hint_of(ChooserPage page) {
    switch (page) {
        case ChooserPage::LIST:
            return "Up, Down: choose   Enter or double-click: play   F2: rename   Delete: delete   "
                   "Esc: quit   (gamepad: d-pad, A)";
        case ChooserPage::NAME:
            return "Enter: next   Esc or Backspace on an empty name: back   (gamepad: A, B)";
        case ChooserPage::SEED:
            return "Enter: play   Esc or Backspace on an empty seed: back   (gamepad: A, B)";
        case ChooserPage::RENAME:
            return "Enter: rename   Esc: keep the old name   (gamepad: A, B)";
        case ChooserPage::DELETE:
            return "Enter: delete it   Esc: keep it   (gamepad: A, B)";
    }
    return {};
}

Layout layout_of(const ChooserScreen& s) {
    Layout layout;
    // At least one pixel, so that a window narrower than its two margins does not give the
    // wrapping a zero or negative width.
    layout.width = std::max(GetScreenWidth() - 2 * LEFT_EDGE, 1);
    const std::vector<std::string> hint = wrap(hint_of(s.page), layout.width, MAX_HINT_LINES);
    std::vector<Line> message;
    for (std::string& text : wrap(s.message, layout.width, MAX_MESSAGE_LINES)) {
        // The y of 0 is only a place holder. The top of the block depends on how many lines the
        // message and the advice take together, so it is filled in further down.
        message.push_back({std::move(text), LEFT_EDGE, 0, RED});
    }
    // Message and advice share one allowance of four lines, and the message takes its part first:
    // three lines of message leave one for the advice, four leave none.
    const std::size_t advice_room = MAX_MESSAGE_LINES - std::min(message.size(), MAX_MESSAGE_LINES);
    if (advice_room > 0) {
        for (std::string& text : wrap(s.advice, layout.width, advice_room)) {
            message.push_back({std::move(text), LEFT_EDGE, 0, ORANGE});
        }
    }
    // From the bottom up: the keys, then the message above them, then the body.
    const int hint_top = GetScreenHeight() - BOTTOM_LINE_FROM_BOTTOM -
                         LINE_STEP * (static_cast<int>(hint.size()) - 1);
    const int message_top =
        hint_top - MESSAGE_GAP - TEXT_SIZE - LINE_STEP * (static_cast<int>(message.size()) - 1);
    // In a window 600 high with two hint lines, hint_top is 600 - 40 - 25 = 535. Two message lines
    // then start at 535 - 15 - 20 - 25 = 475, and the body ends at 460. Without message lines
    // message_top means nothing, so the body is measured from hint_top instead.
    layout.body_bottom = (message.empty() ? hint_top : message_top) - MESSAGE_GAP;
    for (std::size_t i = 0; i < message.size(); ++i) {
        message[i].y = message_top + static_cast<int>(i) * LINE_STEP;
        layout.bottom.push_back(std::move(message[i]));
    }
    for (std::size_t i = 0; i < hint.size(); ++i) {
        layout.bottom.push_back(
            {hint[i], LEFT_EDGE, hint_top + static_cast<int>(i) * LINE_STEP, WHITE});
    }
    // Every row whole above the body's bottom, and one at least.
    const int room = (layout.body_bottom - BODY_Y - TEXT_SIZE) / ROW_STEP + 1;
    // A body ending at 460 has room for (460 - 90 - 20) / 30 + 1 = 12 rows; the twelfth covers 420
    // to 440, and a thirteenth would reach 470. The maximum is taken before the cast because a
    // very low window makes room negative, which would become a huge unsigned count.
    layout.visible_rows = static_cast<std::size_t>(std::max(room, 1));
    return layout;
}

// The field's line, "> " and the part of its text around the cursor that fits (an ellipsis
// where text is cut), and the cursor under its character: offered text grey, typed text yellow.
void field_lines(const TextField& field, int y, int width, std::vector<Line>& lines) {
    const std::string& text = field.text;
    // The last entry stands for the end of the text, so starts[i] to starts[i + 1] spans one
    // character and an empty field still has an entry to index.
    const std::vector<std::size_t> starts = character_starts(text);
    // The cursor's character (the end, should it stand inside one).
    const auto at =
        std::min(static_cast<std::size_t>(std::find(starts.begin(), starts.end(), field.cursor) -
                                          starts.begin()),
                 starts.size() - 1);
    // The cursor's width is kept free in both searches below, so that it still fits when it stands
    // after the last character shown.
    const int cursor_width = text_width(CURSOR);
    // Builds the line for the characters from first up to, but not including, last. The ellipses
    // are part of the string, so measuring it counts them too.
    const auto shown = [&](std::size_t first, std::size_t last) {
        return std::string("> ") + (first > 0 ? ELLIPSIS : "") +
               text.substr(starts[first], starts[last] - starts[first]) +
               (last + 1 < starts.size() ? ELLIPSIS : "");
    };
    // The first character shown: as early as lets the cursor be seen.
    std::size_t first = 0;
    // Drops characters from the left until the text before the cursor fits. It stops at the
    // cursor's own character even if the width is still too small, which keeps first from passing
    // at.
    while (first < at && text_width(shown(first, at)) + cursor_width > width) {
        ++first;
    }
    // The last: as late as fits.
    std::size_t last = at;
    // Takes in characters to the right of the cursor one at a time. Each try measures the whole
    // line again, since the closing ellipsis disappears once the end of the text is reached.
    while (last + 1 < starts.size() && text_width(shown(first, last + 1)) + cursor_width <= width) {
        ++last;
    }
    // Repeats the prefix that shown uses, so that the cursor's x is measured over the same leading
    // characters as the line drawn beneath it.
    const std::string before_cursor = std::string("> ") + (first > 0 ? ELLIPSIS : "") +
                                      text.substr(starts[first], field.cursor - starts[first]);
    lines.push_back({shown(first, last), LEFT_EDGE, y, field.offered ? GRAY : YELLOW});
    lines.push_back({CURSOR, LEFT_EDGE + text_width(before_cursor), y, YELLOW});
}

// What a world that would not open leaves the player to do.
std::string open_advice(const StartUpFailure& failure, bool playable) {
    // The order of the tests matters: a world in use gets this advice even if its row is not
    // playable, and the advice to mend world.json is left for when neither of the first two cases
    // applies.
    if (failure.in_use) {
        return "Quit the other game that plays it, or pick another world.";
    }
    if (failure.status == 2) {
        return "Give the new world another name, or this world's own seed.";
    }
    if (!playable) {
        return "Mend its world.json (the reason is above), delete the world (Delete), or pick "
               "another.";
    }
    return "Pick another world, or try again once the cause above is put right.";
}

std::string change_advice(const WorldChangeFailure& failure, const char* change) {
    switch (failure.kind) {
        case WorldChangeFailure::IN_USE:
            return std::string("Quit the other game that plays it, then ") + change + " it.";
        case WorldChangeFailure::REFUSED:
        case WorldChangeFailure::FAILED:
            break;
    }
    // A refused or failed change has no advice, so its message stands alone on the screen.
    return {};
}

}  // namespace

std::vector<WorldRow> world_rows(const std::string& worlds_dir) {
    // The listing is written to a string and split into lines again, so a row shows the very words
    // list_worlds produces.
    std::ostringstream listing;
    list_worlds(worlds_dir, listing);
    std::vector<WorldRow> rows;
    std::istringstream lines(listing.str());
    for (std::string line; std::getline(lines, line);) {
        // A world name holds no ':', so the first one ends it.
        const std::size_t colon = line.find(':');
        // A line without a colon names no world and makes no row, so every row has a name cut from
        // its own line.
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            const bool playable = world_seed_known(worlds_dir, name);
            rows.push_back({std::move(name), line, playable});
        }
    }
    return rows;
}

WorldChooser::WorldChooser(GameStart start, GameOptions options)
    : start_(std::move(start)), options_(std::move(options)) {
    // Esc is the chooser's own: it quits from the list and goes back from the other pages. The
    // game's frames take the player's quit key back (start_opened_world).
    SetExitKey(0);
    ChooserScreen& s = screen_;
    s.worlds = world_rows(start_.locations.worlds_dir);
    const std::string last = last_played_world(start_.locations.worlds_dir);
    const auto is = [&last](const WorldRow& row) { return row.playable && row.name == last; };
    const auto playable = [](const WorldRow& row) { return row.playable; };
    // The choice falls back in steps: the last world played if it is playable, then the first
    // playable row, then end().
    auto chosen = std::find_if(s.worlds.begin(), s.worlds.end(), is);
    if (chosen == s.worlds.end()) {
        chosen = std::find_if(s.worlds.begin(), s.worlds.end(), playable);
    }
    // With no playable world, or no worlds at all, chosen is end(), and the subtraction gives
    // worlds.size(), the index of the "New world" row.
    s.selected = static_cast<std::size_t>(chosen - s.worlds.begin());
    show_selected();
}

bool WorldChooser::frame() {
    update();
    if (started_) {
        return true;
    }
    // A frame that is not drawn also gathers no input: raylib polls for events in EndDrawing, and
    // the next update reads what was gathered there.
    BeginDrawing();
    ClearBackground(BLACK);
    draw();
    EndDrawing();
    return false;
}

void WorldChooser::update() {
    // Sums frame times, so the double-click limit is measured in seconds and does not depend on
    // the frame rate.
    clock_ += GetFrameTime();
    // Every press in order, however quick, then the keys the system repeated.
    for (int pressed = GetKeyPressed(); pressed != 0 && !started_; pressed = GetKeyPressed()) {
        // The keypad's Enter becomes the main one here, so the handlers need to test for one key
        // only.
        press(pressed == KEY_KP_ENTER ? KEY_ENTER : pressed, false);
    }
    for (const int repeating : REPEATING_KEYS) {
        // Enter and Escape are not among the repeating keys, so holding Enter does not run on
        // through the name and seed pages.
        if (!started_ && IsKeyPressedRepeat(repeating)) {
            press(repeating, true);
        }
    }
    // Buttons become keys and go through press, so the pad follows the same page rules as the
    // keyboard. The page is read when this table is built: if the lower face button opens a page
    // from the list, the right one pressed in the same frame still does nothing.
    const std::pair<int, int> buttons[] = {
        {GAMEPAD_BUTTON_LEFT_FACE_UP, KEY_UP},
        {GAMEPAD_BUTTON_LEFT_FACE_DOWN, KEY_DOWN},
        {GAMEPAD_BUTTON_RIGHT_FACE_DOWN, KEY_ENTER},
        // Back, as Esc is, but never out of the chooser: a pad has no key to quit with.
        {GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, screen_.page == ChooserPage::LIST ? 0 : KEY_ESCAPE},
    };
    for (const auto& [button, as_key] : buttons) {
        if (!started_ && as_key != 0 && IsGamepadButtonPressed(PAD, button)) {
            press(as_key, false);
        }
    }
    // Characters belong to the field of a page that has one; elsewhere they are dropped.
    for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) {
        // The queue is emptied even where its characters are not wanted. Left in it, letters typed
        // on the list would land in the next field that opens.
        if (!started_ && screen_.page != ChooserPage::LIST && screen_.page != ChooserPage::DELETE) {
            type_into(screen_.page == ChooserPage::SEED ? screen_.seed : screen_.name, c);
        }
    }
    if (started_ || screen_.page != ChooserPage::LIST) {
        return;
    }
    if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
        click();
    }
    if (const float notches = GetMouseWheelMove(); notches != 0.0f) {
        scroll(notches);
    }
    // A larger window shows more rows: none is left empty below the last.
    const std::size_t rows = screen_.worlds.size() + 1;
    const std::size_t visible = layout_of(screen_).visible_rows;
    // With 21 rows and 12 visible the top row can be at most 9, so a list scrolled to 15 comes
    // back to 9. The selection is not touched here, and may lie outside the rows shown.
    screen_.top_row = std::min(screen_.top_row, rows > visible ? rows - visible : 0);
}

void WorldChooser::press(int key, bool repeated) {
    ChooserScreen& s = screen_;
    if (s.quit) {
        return;  // keys after Esc in the same frame: the chooser is done
    }
    // Handled before the pages see the key, as going back works alike on them. field_key also
    // comes here when Backspace is pressed on an empty field. The seed keeps its text, so
    // returning to its page shows it again.
    if (key == KEY_ESCAPE) {
        s.message.clear();
        s.advice.clear();
        switch (s.page) {
            case ChooserPage::LIST:
                s.quit = true;
                break;
            case ChooserPage::SEED:
                // The name again, as offered: typing replaces it.
                s.page = ChooserPage::NAME;
                s.name.offered = true;
                s.name.cursor = s.name.text.size();
                break;
            case ChooserPage::NAME:
            case ChooserPage::RENAME:
            case ChooserPage::DELETE:
                s.page = ChooserPage::LIST;
                break;
        }
        return;
    }
    switch (s.page) {
        case ChooserPage::LIST:
            list_key(key);
            break;
        case ChooserPage::NAME:
        case ChooserPage::SEED:
        case ChooserPage::RENAME:
            field_key(key, repeated);
            break;
        case ChooserPage::DELETE:
            if (key == KEY_ENTER) {
                remove();
            }
            break;
    }
}

void WorldChooser::list_key(int key) {
    ChooserScreen& s = screen_;
    const std::size_t last = s.worlds.size();
    // A page is as many rows as fit now, so a message at the bottom that shortens the list also
    // shortens the step.
    const std::size_t page = layout_of(s).visible_rows;
    const std::size_t before = s.selected;
    switch (key) {
        case KEY_UP:
            // The indexes are unsigned: subtracting 1 at row 0 would wrap to a huge value, so 0 is
            // subtracted there.
            s.selected -= s.selected > 0 ? 1 : 0;
            break;
        case KEY_DOWN:
            s.selected += s.selected < last ? 1 : 0;
            break;
        case KEY_PAGE_UP:
            // Limited to the rows above: from row 3 with a page of 12 this subtracts 3 and stops
            // at 0.
            s.selected -= std::min(s.selected, page);
            break;
        case KEY_PAGE_DOWN:
            s.selected = std::min(s.selected + page, last);
            break;
        case KEY_HOME:
            s.selected = 0;
            break;
        case KEY_END:
            s.selected = last;
            break;
        case KEY_ENTER:
            pick();
            return;
        case KEY_F2:
            // The "New world" row, at index last, has no entry in worlds. Since F2 and Delete open
            // their pages only above it, rename, remove and draw may index worlds with selected.
            if (s.selected < last) {
                s.page = ChooserPage::RENAME;
                s.name = offered_field(s.worlds[s.selected].name);
                s.message.clear();
                s.advice.clear();
            }
            return;
        case KEY_DELETE:
            if (s.selected < last) {
                s.page = ChooserPage::DELETE;
                s.message.clear();
                s.advice.clear();
            }
            return;
        default:
            return;
    }
    if (s.selected != before) {
        // What was said was of the world chosen before.
        s.message.clear();
        s.advice.clear();
    }
    // Called even when the selection did not move, so that a press of Up at the top row brings the
    // chosen row back after the wheel has scrolled it away. It follows the clearing of the
    // message, which can give the list more rows.
    show_selected();
}

void WorldChooser::field_key(int key, bool repeated) {
    ChooserScreen& s = screen_;
    // The name field serves both the new world's page and the rename page; each fills it on entry,
    // so nothing carries over from one to the other.
    TextField& field = s.page == ChooserPage::SEED ? s.seed : s.name;
    if (key == KEY_ENTER) {
        switch (s.page) {
            case ChooserPage::NAME:
                s.message = world_name_message(field.text);
                s.advice.clear();
                // An empty message is the sign of an acceptable name; otherwise the page stays and
                // shows the reason.
                if (s.message.empty()) {
                    enter_seed_page();
                }
                break;
            case ChooserPage::SEED: {
                std::string error;
                const std::optional<int64_t> seed = parse_seed(field.text, error);
                s.message = error;
                s.advice.clear();
                // Tests whether a seed was parsed, not its value, so 0 counts as a seed. The name
                // was checked before this page could open, and nothing on this page edits it.
                if (seed) {
                    open(s.name.text, seed);
                }
                break;
            }
            case ChooserPage::RENAME:
                rename();
                break;
            case ChooserPage::LIST:
            case ChooserPage::DELETE:
                break;
        }
        return;
    }
    if (edit_field(field, key, repeated)) {
        press(KEY_ESCAPE, false);  // Backspace on an empty field: back, as Esc
    }
}

void WorldChooser::enter_seed_page() {
    ChooserScreen& s = screen_;
    s.page = ChooserPage::SEED;
    // A seed is drawn only when the field is empty. Going back to correct the name and then
    // forward again therefore keeps the seed seen before, while a field the player emptied gets a
    // new one.
    if (s.seed.text.empty()) {
        s.offered_seed = std::to_string(random_seed());
        s.seed.text = s.offered_seed;
    }
    // Whatever it holds, typed before or offered, is offered again: typing replaces it.
    s.seed = offered_field(s.seed.text);
}

void WorldChooser::pick() {
    ChooserScreen& s = screen_;
    if (s.selected == s.worlds.size()) {
        s.page = ChooserPage::NAME;
        s.name = offered_field(offered_name(s.worlds));
        s.seed = TextField{};  // a new world, a new seed offered
        s.message.clear();
        s.advice.clear();
    } else {
        // A listed world is opened without a seed; only the seed page passes one.
        open(s.worlds[s.selected].name, std::nullopt);
    }
}

void WorldChooser::rename() {
    ChooserScreen& s = screen_;
    // A copy, because reload replaces the rows while the old name may still be needed to find its
    // row again.
    const std::string old_name = s.worlds[s.selected].name;
    const std::string new_name = s.name.text;
    s.advice.clear();
    // An unchanged name ends the page as done, without going through rename_world.
    if (new_name == old_name) {
        s.page = ChooserPage::LIST;
        s.message.clear();
        return;
    }
    // The rules and words of a new world's name.
    s.message = world_name_message(new_name);
    if (!s.message.empty()) {
        return;
    }
    if (const std::optional<WorldChangeFailure> failure =
            rename_world(start_.locations.worlds_dir, old_name, new_name)) {
        s.message = failure->message;
        s.advice = change_advice(*failure, "rename");
        if (failure->kind == WorldChangeFailure::REFUSED) {
            return;  // another name may do: the field stays
        }
        // Any failure other than a refusal ends the page, because a different name would not help.
        // The old name is chosen again in the list as it now stands on disk. The page changes
        // before reload, whose row count depends on the page's hint and on the message.
        s.page = ChooserPage::LIST;
        reload(old_name);
        return;
    }
    s.page = ChooserPage::LIST;
    reload(new_name);
}

void WorldChooser::remove() {
    ChooserScreen& s = screen_;
    const std::string name = s.worlds[s.selected].name;
    s.page = ChooserPage::LIST;
    if (const std::optional<WorldChangeFailure> failure =
            delete_world(start_.locations.worlds_dir, name)) {
        s.message = failure->message;
        s.advice = change_advice(*failure, "delete");
    } else {
        s.message.clear();
        s.advice.clear();
    }
    // Runs after a failure as well, so the list shows what is on disk either way. The page and the
    // message are settled first because reload measures the visible rows with them.
    reload({});  // the row that took its place is chosen
}

void WorldChooser::click() {
    ChooserScreen& s = screen_;
    const float y = GetMousePosition().y;
    // A row's clickable band begins half the spare space above its text, (30 - 20) / 2 = 5 pixels,
    // so the first band starts at y = 85. A click at y = 120 gives (120 - 85) / 30, cut to 1, the
    // second row shown. Clicks above 85 leave before the cast, which needs a value that is not
    // negative.
    if (y < static_cast<float>(BODY_Y - (ROW_STEP - TEXT_SIZE) / 2)) {
        return;
    }
    const auto shown = static_cast<std::size_t>(
        (y - static_cast<float>(BODY_Y - (ROW_STEP - TEXT_SIZE) / 2)) / ROW_STEP);
    const std::size_t row = s.top_row + shown;
    // The comparison is > and not >=, since the index worlds.size() is the "New world" row and can
    // be clicked. A click below the rows also ends a pending double click.
    if (shown >= layout_of(s).visible_rows || row > s.worlds.size()) {
        clicked_row_.reset();
        return;
    }
    // Compares indexes into the list, not places on the screen: if the wheel scrolls between two
    // clicks at one spot, they fall on different rows and do not count as a double click.
    if (clicked_row_ == row && clock_ - clicked_at_ <= DOUBLE_CLICK_SECONDS) {
        clicked_row_.reset();
        pick();
        return;
    }
    clicked_row_ = row;
    clicked_at_ = clock_;
    if (s.selected != row) {
        s.selected = row;
        s.message.clear();
        s.advice.clear();
    }
}

void WorldChooser::scroll(float notches) {
    ChooserScreen& s = screen_;
    // Away from the user (positive) goes up the list.
    wheel_rows_ -= notches * static_cast<float>(WHEEL_ROWS);
    const float whole = std::trunc(wheel_rows_);
    wheel_rows_ -= whole;
    const std::size_t rows = s.worlds.size() + 1;
    const std::size_t visible = layout_of(s).visible_rows;
    const auto last_top = static_cast<float>(rows > visible ? rows - visible : 0);
    // Clamped while still a float, because scrolling above the top gives a negative value that
    // must not reach the unsigned cast. Only the view moves; the selection stays.
    s.top_row =
        static_cast<std::size_t>(std::clamp(static_cast<float>(s.top_row) + whole, 0.0f, last_top));
}

// Scrolls by the least that brings the chosen row into view. With 12 rows visible from 0, choosing
// row 15 sets the top to 15 - 12 + 1 = 4, which shows rows 4 to 15.
void WorldChooser::show_selected() {
    ChooserScreen& s = screen_;
    const std::size_t visible = layout_of(s).visible_rows;
    if (s.selected < s.top_row) {
        s.top_row = s.selected;
    } else if (s.selected >= s.top_row + visible) {
        s.top_row = s.selected - visible + 1;
    }
}

void WorldChooser::reload(const std::string& name) {
    ChooserScreen& s = screen_;
    s.worlds = world_rows(start_.locations.worlds_dir);
    const auto named = std::find_if(s.worlds.begin(), s.worlds.end(),
                                    [&name](const WorldRow& row) { return row.name == name; });
    // A name that is not found keeps the index, limited to the "New world" row. After deleting the
    // last of five worlds, at index 4, four remain, and index 4 is now "New world".
    s.selected = named != s.worlds.end() ? static_cast<std::size_t>(named - s.worlds.begin())
                                         : std::min(s.selected, s.worlds.size());
    show_selected();
}

void WorldChooser::open(const std::string& name, std::optional<int64_t> seed) {
    if (const std::optional<StartUpFailure> failure =
            open_world(start_.locations.worlds_dir, name, seed, app::world)) {
        screen_.message = failure->message;
        // Looked up before reload replaces the rows. A name not in the list belongs to a new world
        // and counts as playable, so it does not get the advice to mend a world.json.
        const auto row = std::find_if(screen_.worlds.begin(), screen_.worlds.end(),
                                      [&name](const WorldRow& r) { return r.name == name; });
        screen_.advice = open_advice(*failure, row == screen_.worlds.end() || row->playable);
        // The list again, as the attempt may have made the world's directory.
        reload(screen_.page == ChooserPage::LIST ? name : std::string{});
        return;
    }
    // A copy, so that options_ keeps the values the chooser was given and takes on nothing from
    // this pick.
    GameOptions chosen = options_;
    chosen.world_name = name;
    chosen.seed = seed;
    // Unlike a failure of open_world, which leaves the player on the screen to pick again, a
    // failure here ends the chooser and becomes the exit status.
    if (const std::optional<int> failed = start_opened_world(start_, chosen)) {
        failed_status_ = *failed;
        screen_.quit = true;
        return;
    }
    started_ = true;
}

void WorldChooser::draw() const {
    const ChooserScreen& s = screen_;
    const Layout layout = layout_of(s);
    std::vector<Line> lines;
    int y = BODY_Y;
    // Moves y down past the wrapped prompt, so what follows is placed below however many lines it
    // took. The last line counts as a full row step: a one-line prompt at 90 leaves y at 90 + 25 +
    // 5 = 120.
    const auto prompt = [&](const std::string& text) {
        for (std::string& line : wrap(text, layout.width, MAX_PROMPT_LINES)) {
            lines.push_back({std::move(line), LEFT_EDGE, y, WHITE});
            y += LINE_STEP;
        }
        y += ROW_STEP - LINE_STEP;
    };
    switch (s.page) {
        case ChooserPage::LIST: {
            const std::size_t rows = s.worlds.size() + 1;
            for (std::size_t i = s.top_row; i < rows && i < s.top_row + layout.visible_rows; ++i) {
                const std::string text = i < s.worlds.size() ? s.worlds[i].line : NEW_WORLD_ROW;
                const bool chosen = i == s.selected;
                // Both prefixes have two characters, the chosen row's mark and plain spaces. The
                // prefix is added before the line is fitted, so it counts towards the width.
                lines.push_back({fit_line((chosen ? "> " : "  ") + text, layout.width), LEFT_EDGE,
                                 BODY_Y + static_cast<int>(i - s.top_row) * ROW_STEP,
                                 chosen ? YELLOW : WHITE});
            }
            break;
        }
        case ChooserPage::NAME:
            prompt(std::string("Name of the new world: ") + NAME_RULE);
            field_lines(s.name, y, layout.width, lines);
            break;
        case ChooserPage::SEED:
            // The remark on the random seed is shown while the text equals the number offered, and
            // goes as soon as the player changes it.
            prompt("Seed of " + s.name.text + ": a whole number" +
                   (s.seed.text == s.offered_seed ? " (one picked at random is offered)" : ""));
            field_lines(s.seed, y, layout.width, lines);
            break;
        case ChooserPage::RENAME:
            prompt("New name for " + s.worlds[s.selected].name + ": " + NAME_RULE);
            field_lines(s.name, y, layout.width, lines);
            break;
        case ChooserPage::DELETE:
            prompt("Delete the world " + s.worlds[s.selected].name +
                   " and every file in it? This cannot be undone.");
            lines.push_back(
                {fit_line(s.worlds[s.selected].line, layout.width), LEFT_EDGE, y, YELLOW});
            break;
    }
    lines.insert(lines.end(), layout.bottom.begin(), layout.bottom.end());
    DrawText("Choose a world", LEFT_EDGE, TITLE_Y, TITLE_SIZE, WHITE);
    for (const Line& line : lines) {
        DrawText(line.text.c_str(), line.x, line.y, TEXT_SIZE, line.color);
    }
}

// The steps depend on their order: the chooser reads the worlds directory and measures the window
// when it is built, so both must be there first. Each early return passes on the status of the
// step that failed.
int choose_world_command(const GameOptions& options) {
    GameStart start;
    if (const std::optional<int> failed = locate_game(options, start)) {
        return *failed;
    }
    // The window first: without a display nothing is made.
    open_game_window(options);
    if (!IsWindowReady()) {
        return EXIT_FAILURE;  // InitWindow has said why
    }
    set_up_desktop_window(start.locations.atlas.c_str());
    if (const std::optional<int> failed = make_game_directories(start)) {
        return *failed;
    }
    WorldChooser chooser(start, options);
    // As the chooser's constructor takes the exit key away from raylib, WindowShouldClose answers
    // here to the window's close control, while Esc comes through screen().quit.
    while (!WindowShouldClose() && !chooser.screen().quit) {
        if (chooser.frame()) {
            game_loop();
            // shut_down's result decides the status once the game has been played; failed_status
            // is for leaving the chooser without a game.
            return shut_down() ? EXIT_SUCCESS : EXIT_FAILURE;
        }
    }
    return chooser.failed_status();
}

}  // namespace larch
