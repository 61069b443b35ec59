// The platform layer: the raylib 5.0 calls the game makes, with raylib's names and signatures.
// Game code includes only this header. Three backends implement it, each in a folder of its own:
// SDL2 for the game (sdl/), a headless one for tests (headless/, see headless/control.hpp) and
// the browser's for the page (web/); an executable links exactly one of them.
#pragma once

#include "platform/types.hpp"

// Flags take effect when InitWindow creates the window; set later, they are only recorded.
enum ConfigFlags : unsigned int {
    FLAG_WINDOW_RESIZABLE = 0x00000004,  // the user may resize and maximise the window
    FLAG_VSYNC_HINT = 0x00000040,
};

// The keys the game names, and Esc, which closes the window by default. Every other key has
// raylib's code too (GetKeyFromName finds it): a printable key's is its ASCII upper case, the
// others' lie from 256 on.
enum KeyboardKey : int {
    KEY_ONE = 49,
    KEY_TWO = 50,
    KEY_THREE = 51,
    KEY_A = 65,
    KEY_D = 68,
    KEY_S = 83,
    KEY_W = 87,
    KEY_ESCAPE = 256,
    KEY_ENTER = 257,
    KEY_BACKSPACE = 259,
    KEY_DELETE = 261,
    KEY_RIGHT = 262,
    KEY_LEFT = 263,
    KEY_DOWN = 264,
    KEY_UP = 265,
    KEY_PAGE_UP = 266,
    KEY_PAGE_DOWN = 267,
    KEY_HOME = 268,
    KEY_END = 269,
    KEY_F1 = 290,
    KEY_F2 = 291,
    KEY_F3 = 292,
    KEY_F11 = 300,
    KEY_F12 = 301,
    KEY_KP_ENTER = 335,
};

enum MouseButton : int {
    MOUSE_BUTTON_LEFT = 0,
    MOUSE_BUTTON_RIGHT = 1,
    MOUSE_BUTTON_MIDDLE = 2,
};

// Buttons by their place on the pad: the left face is the d-pad, the right face the four action
// buttons (on an Xbox pad Y, B, A, X from the top clockwise), trigger 1 the shoulder and 2 the
// trigger below it.
enum GamepadButton : int {
    GAMEPAD_BUTTON_UNKNOWN = 0,
    GAMEPAD_BUTTON_LEFT_FACE_UP = 1,
    GAMEPAD_BUTTON_LEFT_FACE_RIGHT = 2,
    GAMEPAD_BUTTON_LEFT_FACE_DOWN = 3,
    GAMEPAD_BUTTON_LEFT_FACE_LEFT = 4,
    GAMEPAD_BUTTON_RIGHT_FACE_UP = 5,
    GAMEPAD_BUTTON_RIGHT_FACE_RIGHT = 6,
    GAMEPAD_BUTTON_RIGHT_FACE_DOWN = 7,
    GAMEPAD_BUTTON_RIGHT_FACE_LEFT = 8,
    GAMEPAD_BUTTON_LEFT_TRIGGER_1 = 9,
    GAMEPAD_BUTTON_LEFT_TRIGGER_2 = 10,
    GAMEPAD_BUTTON_RIGHT_TRIGGER_1 = 11,
    GAMEPAD_BUTTON_RIGHT_TRIGGER_2 = 12,
    GAMEPAD_BUTTON_MIDDLE_LEFT = 13,
    GAMEPAD_BUTTON_MIDDLE = 14,
    GAMEPAD_BUTTON_MIDDLE_RIGHT = 15,
    GAMEPAD_BUTTON_LEFT_THUMB = 16,
    GAMEPAD_BUTTON_RIGHT_THUMB = 17,
};

// Sticks read -1..1 (x grows to the right, y downwards), triggers -1 (released) to 1.
enum GamepadAxis : int {
    GAMEPAD_AXIS_LEFT_X = 0,
    GAMEPAD_AXIS_LEFT_Y = 1,
    GAMEPAD_AXIS_RIGHT_X = 2,
    GAMEPAD_AXIS_RIGHT_Y = 3,
    GAMEPAD_AXIS_LEFT_TRIGGER = 4,
    GAMEPAD_AXIS_RIGHT_TRIGGER = 5,
};

// The one pixel format LoadImageFromScreen makes: 8-bit red, green, blue, alpha.
enum PixelFormat : int {
    PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 = 7,
};

// Window and frame pacing.
// Not a raylib call: starts the display InitWindow would open its window on, without opening
// one, so that a program can find out before it writes anything. False when there is none,
// with one line on standard error saying why (InitWindow would fail the same way).
bool InitDisplay(void);
void InitWindow(int width, int height, const char* title);
// True once InitWindow has opened the window; false before, and after a failed InitWindow.
bool IsWindowReady(void);
void SetConfigFlags(unsigned int flags);
void SetTargetFPS(int fps);
bool WindowShouldClose(void);
int GetScreenWidth(void);
int GetScreenHeight(void);
bool IsWindowResized(void);
float GetFrameTime(void);
// Desktop full screen: the window covers the screen at the screen's own mode. The new size
// arrives with the next input poll, where IsWindowResized reports it.
void ToggleFullscreen(void);
bool IsWindowFullscreen(void);
// Of the open window: SetWindowState(FLAG_WINDOW_RESIZABLE) lets the user resize and maximise
// it (other flags are ignored), down to the size SetWindowMinSize gives, in pixels. Each new
// size arrives with an input poll, where IsWindowResized reports it.
void SetWindowState(unsigned int flags);
void SetWindowMinSize(int width, int height);
// The window's icon, from an image of PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 pixels (copied).
void SetWindowIcon(Image image);

// Drawing.
void BeginDrawing(void);
void ClearBackground(Color color);
void EndDrawing(void);
void BeginMode2D(Camera2D camera);
void EndMode2D(void);

// The frame drawn so far, read back in screen pixels (PIXELFORMAT_UNCOMPRESSED_R8G8B8A8, top row
// first); data is null when it cannot be read, with one line on standard error. Between
// BeginDrawing and EndDrawing, outside BeginMode2D. UnloadImage frees it.
Image LoadImageFromScreen(void);
void UnloadImage(Image image);
// A PNG file's pixels (PIXELFORMAT_UNCOMPRESSED_R8G8B8A8), bounded as LoadTexture's are; on
// failure one warning on standard error and data null. Needs no window.
Image LoadImage(const char* fileName);
// A copy of the part of an image inside `rec` (pixels, cut to the image).
Image ImageFromImage(Image image, Rectangle rec);
// Multiplies every pixel by `color`, channel by channel (c * t / 255, rounded).
void ImageColorTint(Image* image, Color color);

// Textures.
// A PNG file of at most 16 MiB and 4096 x 4096 pixels; anything else gives one warning on
// standard error and the empty texture (id 0), which draws nothing.
Texture2D LoadTexture(const char* fileName);
// LoadTexture for an image that must be at least minWidth x minHeight pixels, such as an atlas
// whose every cell is drawn: a smaller one is refused, from its header, like a broken file.
Texture2D LoadTextureAtLeast(const char* fileName, int minWidth, int minHeight);
void UnloadTexture(Texture2D texture);
void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint);

// Text: one line each (no line breaks), in screen pixels, so outside BeginMode2D.
void DrawFPS(int posX, int posY);
void DrawText(const char* text, int posX, int posY, int fontSize, Color color);
// The width in pixels DrawText gives the line at that size; 0 when no text can be drawn.
int MeasureText(const char* text, int fontSize);

// Not a raylib call: a modal error box titled `title` with one button, which Return or Esc
// also presses, for a program that cannot start. Returns when the box is closed; false when no
// box could be shown (no display), so the caller has only standard error left.
bool ShowErrorMessage(const char* title, const char* text);

// Keyboard.
bool IsKeyDown(int key);
bool IsKeyPressed(int key);
// True on a frame the held key auto-repeated (the system's key repeat), never on its first press.
bool IsKeyPressedRepeat(int key);
// The next key pressed during the last frame, in the order pressed, however quickly: a key
// pressed three times within one frame comes three times; 0 when none is left. Auto-repeats are
// not presses. At most 16 are kept a frame; those not read by the next frame are lost.
int GetKeyPressed(void);
// The key that makes WindowShouldClose true when pressed (KEY_ESCAPE until changed; 0: none).
void SetExitKey(int key);
// The next character typed during the last frame, as a Unicode code point, in the order typed;
// 0 when none is left. At most 16 are kept a frame; those not read by the next frame are lost.
int GetCharPressed(void);

// Beyond raylib: keys by SDL's scancode names ("W", "Left", "Escape", "Keypad 1"; any case),
// which name a place on the keyboard whatever its layout. 0 for a name no key has.
int GetKeyFromName(const char* name);
// The name of a key as GetKeyFromName takes it; "" for a code no key has.
const char* GetKeyName(int key);
// What the key's cap shows on the player's keyboard layout ("Z" for the key in W's place on a
// French keyboard), for telling the player which key to press; GetKeyName's where the layout is
// not known. Valid until the next call.
const char* GetKeyLabel(int key);

// Mouse, in screen pixels from the window's top-left corner.
Vector2 GetMousePosition(void);
// True only on the frame the button went down; raylib's MouseButton.
bool IsMouseButtonPressed(int button);
// The wheel's movement during the last frame, in notches: positive away from the user (up).
float GetMouseWheelMove(void);

// Gamepads. Only gamepad 0 exists: the first pad connected, while it stays connected (then the
// next one still connected). Buttons and axes of a pad that is not available read as released
// and 0.
bool IsGamepadAvailable(int gamepad);
bool IsGamepadButtonDown(int gamepad, int button);
// True only on the frame the button went down.
bool IsGamepadButtonPressed(int gamepad, int button);
float GetGamepadAxisMovement(int gamepad, int axis);
