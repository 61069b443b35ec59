// Control and inspection of the headless backend, for tests. No window opens: the test decides
// which keys are held and how long each frame took, runs frames through the game's own code,
// and reads back every draw call each frame made.
#pragma once

#include <string>
#include <vector>

#include "platform/types.hpp"

namespace headless {

// One DrawTextureRec that was submitted (after culling), in screen pixels after the camera.
struct TextureDraw {
    unsigned int texture_id;
    Rectangle source;  // atlas pixels
    Rectangle dest;    // screen pixels
    Color tint;
};

struct TextDraw {
    std::string text;
    int x;  // screen pixels, top-left corner
    int y;
    int font_size;  // pixels
    Color color;
};

// Everything drawn between one BeginDrawing and its EndDrawing.
struct Frame {
    Color clear_color;
    std::vector<TextureDraw> textures;
    std::vector<TextDraw> texts;  // DrawText and DrawFPS, in call order
    int culled_textures;          // DrawTextureRec calls dropped as wholly off-screen
};

// Forgets every recorded frame, key and setting: as if the process had just started.
void reset();

// Key state for the following frames. IsKeyPressed is true on the first frame a key is down.
void set_key_down(int key, bool down);
void release_all_keys();

// The value GetFrameTime returns from now on (seconds).
void set_frame_time(float seconds);

// Makes WindowShouldClose return true (as Esc or the close control would).
void request_close();

// Changes the window size; IsWindowResized is true on the next frame.
void resize_window(int width, int height);

// Frames completed by EndDrawing, oldest first.
const std::vector<Frame>& frames();

}  // namespace headless
