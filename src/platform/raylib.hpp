// The platform layer: the raylib 5.0 calls the game makes, with raylib's names and signatures.
// Game code includes only this header. Two backends implement it: SDL2 for the game and a
// headless one for tests (see headless.hpp); an executable links exactly one of them.
#pragma once

#include "platform/types.hpp"

// Flags take effect when InitWindow creates the window; set later, they are only recorded.
enum ConfigFlags : unsigned int {
    FLAG_VSYNC_HINT = 0x00000040,
};

// The keys the game reads, and Esc, which closes the window.
enum KeyboardKey : int {
    KEY_ONE = 49,
    KEY_TWO = 50,
    KEY_THREE = 51,
    KEY_A = 65,
    KEY_D = 68,
    KEY_S = 83,
    KEY_W = 87,
    KEY_ESCAPE = 256,
    KEY_RIGHT = 262,
    KEY_LEFT = 263,
    KEY_DOWN = 264,
    KEY_UP = 265,
};

// Window and frame pacing.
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

// Drawing.
void BeginDrawing(void);
void ClearBackground(Color color);
void EndDrawing(void);
void BeginMode2D(Camera2D camera);
void EndMode2D(void);

// Textures.
Texture2D LoadTexture(const char* fileName);
void UnloadTexture(Texture2D texture);
void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint);

// Text: one line each (no line breaks), in screen pixels, so outside BeginMode2D.
void DrawFPS(int posX, int posY);
void DrawText(const char* text, int posX, int posY, int fontSize, Color color);

// Not a raylib call: a modal error box titled `title` with one button, which Return or Esc
// also presses, for a program that cannot start. Returns when the box is closed; false when no
// box could be shown (no display), so the caller has only standard error left.
bool ShowErrorMessage(const char* title, const char* text);

// Keyboard.
bool IsKeyDown(int key);
bool IsKeyPressed(int key);
