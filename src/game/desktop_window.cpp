/*
 * Sets the resize flag and minimum size before touching the atlas, so a failed image load still
 * leaves both in force. The icon is then cut from one atlas cell, tinted and handed to the window.
 */
#include "game/desktop_window.hpp"

#include "game/draw.hpp"
#include "platform/raylib.hpp"
#include "world/math.hpp"
#include "world/tiles.hpp"

namespace larch {

void set_up_desktop_window(const char* atlas_path) {
    if (!IsWindowReady()) {
        return;  // the failed window was reported once
    }
    SetWindowState(FLAG_WINDOW_RESIZABLE);
    SetWindowMinSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);
    const Image atlas = LoadImage(atlas_path);
    if (atlas.data == nullptr) {
        return;
    }
    const auto cell = static_cast<float>(TILE_SIZE);
    Image icon =
        ImageFromImage(atlas, {static_cast<float>(player_atlas_cell.x) * cell,
                               static_cast<float>(player_atlas_cell.y) * cell, cell, cell});
    // The cut-out cell is a copy with its own pixels, so the atlas can be released before the
    // tint.
    UnloadImage(atlas);
    ImageColorTint(&icon, PLAYER_TINT);
    SetWindowIcon(icon);
    UnloadImage(icon);
}

}  // namespace larch
