/*
 * Keeps a list of timed text lines and draws them above the window's bottom edge. New lines join
 * at the back, and a full list first drops its front, the oldest. Ageing removes lines whose time
 * has run out; drawing wraps the rest and shows the newest rows that fit.
 */
#include "game/messages.hpp"

#include <algorithm>
#include <utility>

#include "game/text_layout.hpp"
#include "platform/raylib.hpp"

namespace larch {

namespace app {
MessageLog messages;
}

void show_message(MessageLog& log, std::string line, float seconds) {
    if (log.lines.size() >= MAX_MESSAGE_LINES) {
        log.lines.erase(log.lines.begin());
    }
    log.lines.push_back({std::move(line), seconds});
}

void tell_player(const std::string& line, std::FILE* stream, float seconds) {
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
    show_message(app::messages, line, seconds);
}

void age_messages(MessageLog& log, float seconds) {
    for (MessageLine& line : log.lines) {
        line.seconds -= seconds;
    }
    std::erase_if(log.lines, [](const MessageLine& line) { return line.seconds <= 0.0f; });
}

void draw_messages(const MessageLog& log, int screen_height, int top) {
    // The newest line's row, and how many rows above it stay clear of the overlay.
    const int bottom = screen_height - MESSAGE_BOTTOM_GAP;
    // The + 1 counts the row at bottom itself: with a step of 20, bottom 400 and top 100 give 300
    // / 20 + 1 = 16. Testing bottom < top first keeps a negative difference out of the unsigned
    // cast.
    const std::size_t rows =
        bottom < top ? 0 : static_cast<std::size_t>((bottom - top) / MESSAGE_LINE_STEP) + 1;
    // Each line broken to the window's width (a narrow one's), oldest first.
    const int width = GetScreenWidth() - MESSAGE_X - MESSAGE_RIGHT_MARGIN;
    std::vector<std::string> broken;
    for (const MessageLine& line : log.lines) {
        for (std::string& part : wrap_text(line.text, width, MESSAGE_FONT_SIZE, rows)) {
            broken.push_back(std::move(part));
        }
    }
    const std::size_t shown = std::min(rows, broken.size());
    if (shown == 0) {
        return;
    }
    // Top to bottom, oldest first.
    int y = bottom - static_cast<int>(shown - 1) * MESSAGE_LINE_STEP;
    // Rows are counted after wrapping, so a message can lose its upper rows: 5 rows with room for
    // 3 start at i = 2.
    for (std::size_t i = broken.size() - shown; i < broken.size(); ++i) {
        DrawText(broken[i].c_str(), MESSAGE_X, y, MESSAGE_FONT_SIZE, WHITE);
        y += MESSAGE_LINE_STEP;
    }
}

}  // namespace larch
