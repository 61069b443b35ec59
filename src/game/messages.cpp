#include "game/messages.hpp"

#include <algorithm>
#include <utility>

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

void draw_messages(const MessageLog& log, int screen_height) {
    // The newest line's row, and how many rows above it stay clear of the overlay.
    const int bottom = screen_height - MESSAGE_BOTTOM_GAP;
    const std::size_t rows =
        bottom < OVERLAY_BOTTOM
            ? 0
            : static_cast<std::size_t>((bottom - OVERLAY_BOTTOM) / MESSAGE_LINE_STEP) + 1;
    const std::size_t shown = std::min(rows, log.lines.size());
    if (shown == 0) {
        return;
    }
    // Top to bottom, oldest first.
    int y = bottom - static_cast<int>(shown - 1) * MESSAGE_LINE_STEP;
    for (std::size_t i = log.lines.size() - shown; i < log.lines.size(); ++i) {
        DrawText(log.lines[i].text.c_str(), MESSAGE_X, y, MESSAGE_FONT_SIZE, WHITE);
        y += MESSAGE_LINE_STEP;
    }
}

}  // namespace larch
