// Control and inspection of the headless backend, for tests. No window opens: the test decides
// which keys are held and how long each frame took, runs frames through the game's own code,
// and reads back every draw call each frame made.
#pragma once

#include <string>
#include <vector>

#include "platform/types.hpp"

namespace platform::headless {

// One DrawTextureRec that was submitted (after culling), in screen pixels after the camera.
struct TextureDraw {
    unsigned int texture_id;
    Rectangle source;  // atlas pixels, as passed
    Rectangle dest;    // screen pixels
    Color tint;
};

// One DrawText; DrawFPS is recorded as the DrawText it makes ("NN FPS", size 20).
struct TextDraw {
    std::string text;
    int x;  // screen pixels, top-left corner
    int y;
    int font_size;  // pixels
    Color color;
};

// Everything drawn between one BeginDrawing and its EndDrawing.
struct Frame {
    Color clear_color;  // the last ClearBackground's colour; BLANK if the frame made none
    std::vector<TextureDraw> textures;
    std::vector<TextDraw> texts;  // DrawText and DrawFPS, in call order
    int culled_textures;          // DrawTextureRec calls dropped as wholly off-screen
    int texts_before_read;        // texts drawn when LoadImageFromScreen read the frame; -1: none
    // The SDL backend would draw and present this frame: it differs from the last frame
    // presented, or that picture may be lost (the window was exposed or resized, full screen was
    // toggled, a texture was loaded or unloaded), or LoadImageFromScreen read it. False means the
    // window keeps showing the last presented frame.
    bool presented;
};

// What InitWindow, SetConfigFlags, SetTargetFPS and the window's settings were told.
struct WindowInfo {
    bool open;          // InitWindow was called and succeeded
    std::string title;  // as passed to InitWindow
    int width;          // pixels, as passed to InitWindow
    int height;
    bool vsync;          // FLAG_VSYNC_HINT was set before InitWindow, so the window asked for it
    unsigned int flags;  // every flag SetConfigFlags was given, before or after InitWindow
    int target_fps;      // the last SetTargetFPS; 0 = no limit
    bool resizable;      // by FLAG_WINDOW_RESIZABLE before InitWindow or SetWindowState
    int min_width;       // pixels, the last SetWindowMinSize; 0: none
    int min_height;
    int icon_width;  // pixels, of the last SetWindowIcon; 0: none
    int icon_height;
    std::vector<Color> icon;  // row-major, top row first
};

// A texture LoadTexture decoded, with its pixels.
struct LoadedTexture {
    std::string path;
    int width;  // pixels
    int height;
    std::vector<Color> pixels;  // row-major, top row first
};

// Forgets every recorded frame, texture, key and setting: as if the process had just started.
// The frame time goes back to 1/60 s; the screen is 0 x 0 pixels until InitWindow.
void reset();

// Forgets the recorded frames only (a long-running loop can keep memory bounded).
void clear_frames();

// Makes the next InitDisplay or InitWindow fail as if there were no display: one message on
// standard error, and WindowShouldClose is true at once.
void fail_next_window();

WindowInfo window();

// Writes an RGBA PNG file of width x height pixels (row-major, top row first), for fixtures.
// Returns false if the sizes disagree or the file cannot be written.
bool write_png(const std::string& path, int width, int height, const std::vector<Color>& pixels);

// The texture with that id, or nullptr if none is loaded under it.
const LoadedTexture* texture(unsigned int id);

// Key state for the following frames, as if the key went down or up just before the next frame
// began. IsKeyPressed is true on the first frame a key is down. A key put down and up again
// between two frames counts as a tap: down and pressed for one frame. Each time a key goes down
// it is queued for GetKeyPressed, so several taps before one frame are several presses.
void set_key_down(int key, bool down);
// Text typed (UTF-8) before the next frame, one character after the other, for GetCharPressed
// in that frame.
void type_text(const std::string& text);
// As if the held key auto-repeated once before the next frame (IsKeyPressedRepeat); a key that
// is not held does not repeat.
void repeat_key(int key);
// The mouse for the following frames, as set_key_down is for keys: the pointer at (x, y) in
// window pixels, a raylib MouseButton down or up, and the wheel turned by `notches` before the
// next frame (positive away from the user).
void set_mouse_position(float x, float y);
void set_mouse_button(int button, bool down);
void turn_mouse_wheel(float notches);
// As when the window loses the focus: every key, mouse and gamepad button is released, every
// axis 0.
void release_all_keys();

// The value GetFrameTime returns from now on (seconds; 1/60 s after reset). The frame-rate
// counter of DrawFPS measures these values.
void set_frame_time(float seconds);

// Makes WindowShouldClose return true (as Esc or the close control would).
void request_close();

// Changes the window size at once; IsWindowResized is true until the next EndDrawing (if the size
// really changed). The next frame is presented whatever it draws, as after any resize event.
void resize_window(int width, int height);

// As if the window system reported the window exposed (uncovered, shown, restored): the next
// frame is presented whatever it draws.
void expose_window();

// The size ToggleFullscreen gives the window (pixels; 1920 x 1080 after reset). The change is
// reported by the next EndDrawing's poll, as a real window reports it. LoadImageFromScreen
// gives the window's size in the frame's clear colour: nothing is rasterised.
void set_screen_size(int width, int height);

// Gamepad 0 connects or disconnects; disconnected, every button is released and every axis 0.
void connect_gamepad(bool connected);
// State of gamepad 0 for the following frames, as set_key_down is for keys (raylib's
// GamepadButton and GamepadAxis values; an axis at -1..1).
void set_gamepad_button(int button, bool down);
void set_gamepad_axis(int axis, float value);

// Frames completed by EndDrawing, oldest first.
const std::vector<Frame>& frames();

// A ShowErrorMessage box; each is "shown" and closed at once.
struct ErrorMessage {
    std::string title;
    std::string text;
};
const std::vector<ErrorMessage>& error_messages();

}  // namespace platform::headless
