// The seam between the raylib-style calls (implemented once, in frontend.cpp) and the backend an
// executable links: SDL2 for the game, headless for tests, the browser's for the page. The front
// end owns everything they must agree on (window state, key edges, the camera, culling, texture
// ids, the frame-rate counter); a backend only opens the window, loads, draws, presents and
// reports input.
#pragma once

#include <string>
#include <vector>

#include "platform/common.hpp"
#include "platform/image.hpp"
#include "platform/types.hpp"

namespace platform {

// Receives the input a backend polls; the headless test controls call it directly.
class InputSink {
public:
    virtual void key_event(int key, bool down) = 0;
    // A character typed (a Unicode code point), as text input gives it.
    virtual void char_typed(int codepoint) = 0;
    virtual void window_resized(int width, int height) = 0;
    virtual void close_requested() = 0;
    // Focus went elsewhere: keys held now will never report their release.
    virtual void focus_lost() = 0;
    // The playing gamepad came or went; gone, its buttons read released and its axes 0.
    virtual void gamepad_connected(bool connected) = 0;
    // Of the playing gamepad: a raylib GamepadButton, and a GamepadAxis at -1..1.
    virtual void gamepad_button(int button, bool down) = 0;
    virtual void gamepad_axis(int axis, float value) = 0;
    // The held key auto-repeated, as the system repeats a key held down.
    virtual void key_repeated(int key) = 0;
    // The pointer moved to (x, y) in window pixels; a raylib MouseButton went down or up; the
    // wheel turned by `notches` (positive away from the user).
    virtual void mouse_moved(float x, float y) = 0;
    virtual void mouse_button(int button, bool down) = 0;
    virtual void mouse_wheel(float notches) = 0;

protected:
    ~InputSink() = default;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Starts what a window needs, without one; on failure writes one line naming the reason to
    // standard error and returns false. A backend that always has its surface (the browser's
    // page) has nothing to start.
    virtual bool open_display() { return true; }
    // Opens the window; on failure writes one line naming the reason to standard error and
    // returns false.
    virtual bool open_window(int width, int height, const char* title, unsigned int flags) = 0;

    // Makes the image decoded from the file at path texture `id`; on failure returns false with
    // the reason in `error` (the front end writes the warning).
    virtual bool load_texture(unsigned int id, const char* path, const Image& image,
                              std::string& error) = 0;
    virtual void unload_texture(unsigned int id) = 0;

    virtual void clear(Color color) = 0;
    // A texture cell that survived culling; `dest` is in screen pixels, `source` in the
    // texture's pixels, of positive size.
    virtual void draw_texture(unsigned int id, const Rectangle& source, const ScreenRect& dest,
                              Color tint) = 0;
    // One line of text with its top-left corner at (x, y), in screen pixels.
    virtual void draw_text(const char* text, int x, int y, int font_size, Color color) = 0;
    // The width in pixels draw_text gives that line; 0 when no text can be drawn.
    virtual int measure_text(const char* text, int font_size) = 0;
    // The pixels drawn so far in this frame, at the window's size; false with the reason.
    virtual bool read_frame(Image& image, std::string& error) = 0;
    // Desktop full screen on or off; the new size arrives through the next poll's
    // window_resized. False with the reason when the window cannot change.
    virtual bool set_fullscreen(bool on, std::string& error) = 0;
    // The open window's resizing by the user, its least size in pixels and its icon. A backend
    // whose window is not the desktop's (the browser's page) ignores them.
    virtual void set_resizable(bool) {}
    virtual void set_minimum_size(int, int) {}
    virtual void set_icon(const Image&) {}
    // Presents the frame; `culled` DrawTextureRec calls were dropped from it as off-screen.
    virtual void present(int culled) = 0;
    // Reports the input that arrived since the last poll.
    virtual void poll_input(InputSink& sink) = 0;
    // Holds the frame rate and returns the length of the frame that just ended, in seconds.
    virtual float finish_frame(int target_fps) = 0;
    // What GetFrameTime returns before the first frame has ended, in seconds.
    virtual float initial_frame_time() const = 0;
    // A modal error box; needs no window. False when it could not be shown.
    virtual bool show_error_message(const char* title, const char* text) = 0;
};

// The linked backend's single instance.
Backend& backend();

// The front end's state, for the headless test controls; reset_frontend also closes the
// browser's window between two games (as if no window had been opened).
void reset_frontend();
InputSink& input_sink();
// Makes GetFrameTime return `seconds` until the next frame ends.
void set_frame_time(float seconds);
unsigned int config_flags();
int target_fps();

}  // namespace platform
