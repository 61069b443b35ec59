// What the frame shows over the world: the debug overlay (F3) and the help (F1), each line
// broken to the window's width where it does not fit.
#include "game/app.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "game/controls.hpp"
#include "game/messages.hpp"
#include "game/text_layout.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"
#include "world/math.hpp"
#include "world/terrain.hpp"
#include "world/tiles.hpp"

namespace larch {

namespace {

// Below the overlay's rows, in white.
constexpr int HELP_X = 10;
constexpr int HELP_TOP = 80;
constexpr int HELP_LINE_STEP = 25;

}  // namespace

OverlayStatus read_overlay_status(const Player& player, World& world) {
    const Vector2 grid = get_player_grid_position(player);
    OverlayStatus status{};
    status.tile_type = get_world_tile(world, vec2_to_vec2i(grid)).type;
    // Already loaded by the tile's look-up, so this inserts nothing.
    const Chunk& chunk = get_chunk_from_world_pos(world, grid);
    status.chunk_position = chunk.position;
    status.biome_name = get_biome_from_id(chunk.biome_id).name;
    return status;
}

namespace {

constexpr int OVERLAY_FONT_SIZE = 20;
constexpr int OVERLAY_LINE_STEP = 20;
constexpr int OVERLAY_RIGHT_MARGIN = 5;
constexpr std::size_t MAX_WRAPPED_LINES = 8;  // of one overlay or help line on a narrow window

// One line of the overlay or the help at (x, y), broken where it does not fit the window: at
// its " | " separators first, then at spaces. A window wide enough (every desktop size) shows
// it whole on one line. Returns the row below the last line drawn.
int draw_wrapped(const std::string& text, int x, int y, int step, Color color) {
    const int width = GetScreenWidth() - x - OVERLAY_RIGHT_MARGIN;
    std::vector<std::string> lines;
    if (text_width(text, OVERLAY_FONT_SIZE) <= width) {
        lines.push_back(text);
    } else {
        constexpr std::string_view SEPARATOR = " | ";
        for (std::size_t from = 0; from <= text.size();) {
            const std::size_t to = std::min(text.find(SEPARATOR, from), text.size());
            for (std::string& line : wrap_text(text.substr(from, to - from), width,
                                               OVERLAY_FONT_SIZE, MAX_WRAPPED_LINES)) {
                lines.push_back(std::move(line));
            }
            from = to + SEPARATOR.size();
        }
    }
    for (const std::string& line : lines) {
        DrawText(line.c_str(), x, y, OVERLAY_FONT_SIZE, color);
        y += step;
    }
    return y;
}

}  // namespace

int draw_debug_overlay(const Player& player, const OverlayStatus& status) {
    DrawFPS(5, 5);

    const Vector2 grid = get_player_grid_position(player);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "POS: [%" PRId64 ",%" PRId64 "] : %s | Chunk: [%" PRId64 ",%" PRId64
                  "] : %.*s | MODE: %s",
                  whole_to_int(grid.x), whole_to_int(grid.y), to_string(status.tile_type).c_str(),
                  status.chunk_position.x, status.chunk_position.y,
                  static_cast<int>(status.biome_name.size()), status.biome_name.data(),
                  to_string(player.mode).c_str());
    int y = draw_wrapped(text, 5, 25, OVERLAY_LINE_STEP, RED);

    // Computed from the grid position, not read from the chunk record.
    const Vec2i chunk_pos = world_pos_to_chunk_pos(grid);
    const Vec2i local_pos = get_local_chunk_pos(vec2_to_vec2i(grid));
    // Adding 0.0 turns a -0 into 0, which would otherwise print as "-0".
    std::snprintf(text, sizeof text,
                  "Grid: (%.0f,%.0f) Chunk: (%" PRId64 ",%" PRId64 ") Local: (%" PRId64 ",%" PRId64
                  ")",
                  static_cast<double>(grid.x) + 0.0, static_cast<double>(grid.y) + 0.0, chunk_pos.x,
                  chunk_pos.y, local_pos.x, local_pos.y);
    y = draw_wrapped(text, 10, y, OVERLAY_LINE_STEP, YELLOW);
    return y;
}

void draw_help(const Controls& controls, int top) {
    int y = std::max(HELP_TOP, top + HELP_TOP - OVERLAY_BOTTOM);
    for (const std::string& line : help_lines(controls)) {
        y = draw_wrapped(line, HELP_X, y, HELP_LINE_STEP, WHITE);
    }
}

}  // namespace larch
