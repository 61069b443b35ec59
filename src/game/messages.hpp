// The lines the game tells its player: each is printed as it always was and also shown along
// the bottom of the window for a few seconds, newest last, clear of the debug overlay.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace larch {

inline constexpr float MESSAGE_SECONDS = 4.0f;  // how long a line stays on screen
// At most this many lines are shown; a new one pushes the oldest out.
inline constexpr std::size_t MAX_MESSAGE_LINES = 5;
// Screen pixels: the lines' left edge, the newest line's distance from the bottom edge, the
// step between lines, and the lowest row the overlay uses (it ends above this).
inline constexpr int MESSAGE_X = 10;
inline constexpr int MESSAGE_RIGHT_MARGIN = 5;
inline constexpr int MESSAGE_BOTTOM_GAP = 30;
inline constexpr int MESSAGE_LINE_STEP = 25;
inline constexpr int OVERLAY_BOTTOM = 70;
inline constexpr int MESSAGE_FONT_SIZE = 20;

struct MessageLine {
    std::string text;  // one line, no newline
    float seconds;     // still shown while > 0
};

struct MessageLog {
    std::vector<MessageLine> lines;  // oldest first
};

namespace app {
extern MessageLog messages;
}

// Shows the line for `seconds` (the oldest line goes when MAX_MESSAGE_LINES are shown).
void show_message(MessageLog& log, std::string line, float seconds = MESSAGE_SECONDS);
// Prints the line and a newline on `stream` (flushed: a pipe's reader sees it now) and shows
// it in app::messages.
void tell_player(const std::string& line, std::FILE* stream = stdout,
                 float seconds = MESSAGE_SECONDS);
// Counts the frame's seconds off every line and drops the lines whose time is up.
void age_messages(MessageLog& log, float seconds);
// The lines, newest at the bottom, in white; in screen pixels. A line wider than the window is
// broken into lines that fit it; lines that would reach the overlay's rows (above `top`) on a
// short window are left out, oldest first.
void draw_messages(const MessageLog& log, int screen_height, int top = OVERLAY_BOTTOM);

}  // namespace larch
