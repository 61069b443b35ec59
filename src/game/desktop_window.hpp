// The game's window as a desktop window: resizable and maximisable, never smaller than the
// overlay needs, with the player's cell, tinted as it is drawn, as its icon.
#pragma once

namespace larch {

// The least window size, pixels: the overlay's longest line (about 70 characters of 10 pixels)
// still fits, at the 16:9 of the first window.
inline constexpr int MIN_WINDOW_WIDTH = 800;
inline constexpr int MIN_WINDOW_HEIGHT = 450;

// Once the window is open (without one, nothing is done). An atlas that cannot be read leaves the
// window without an icon (its loader says why).
void set_up_desktop_window(const char* atlas_path);

}  // namespace larch
