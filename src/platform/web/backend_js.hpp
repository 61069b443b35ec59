// The calls of the page's JavaScript library (backend.js) that the browser backend makes.
#pragma once

#include <cstdint>

#include "platform/types.hpp"

extern "C" {
// backend.js
int larch_web_open(int width, int height, const char* title);
int larch_web_poll(int* events, int capacity);
void larch_web_poll_gamepad();
void larch_web_clear(int r, int g, int b, int a);
void larch_web_make_image(int handle, const Color* pixels, int width, int height);
void larch_web_drop_images();
void larch_web_draw_images(const std::int32_t* draws, int count);
int larch_web_font_metrics(float* ratios);
void larch_web_draw_text(const char* text, int x, int y, int points, int baseline, int advance,
                         int width, int height, int r, int g, int b, int a);
void larch_web_present(int drawn);
void larch_web_clip(int x, int y, int width, int height);
void larch_web_unclip();
void larch_web_lines_again();
void larch_web_line_shown(const char* text, int x, int y, int width, int height);
void larch_web_frame_ran(double start_ms, double end_ms);
void larch_web_end();
void larch_web_close();
void larch_web_show_error(const char* title, const char* text);
void larch_web_canvas_size(int* size);
void larch_web_read_pixels(Color* pixels, int width, int height);
int larch_web_set_fullscreen(int on);
int larch_web_key_label(int key, char* out, int size);
}

namespace platform::web {

// Closes the canvas "window" at the end of a game, as a desktop window would be closed: its
// textures, recorded frame and input go, and the next game opens it anew.
void close_window();

}  // namespace platform::web
