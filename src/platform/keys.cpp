// raylib's key codes for SDL's scancodes, and the keys' names. SDL's scancode tables are plain
// data: no SDL subsystem needs to be started to use them.
#include <SDL.h>

#include <utility>

#include "platform/common.hpp"
#include "platform/raylib.hpp"

namespace platform {
namespace {

// Every key raylib has a code for that is not in a run handled by key_from_scancode.
constexpr std::pair<SDL_Scancode, int> single_keys[] = {
    {SDL_SCANCODE_0, 48},
    {SDL_SCANCODE_RETURN, 257},
    {SDL_SCANCODE_ESCAPE, KEY_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, 259},
    {SDL_SCANCODE_TAB, 258},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_MINUS, 45},
    {SDL_SCANCODE_EQUALS, 61},
    {SDL_SCANCODE_LEFTBRACKET, 91},
    {SDL_SCANCODE_RIGHTBRACKET, 93},
    {SDL_SCANCODE_BACKSLASH, 92},
    {SDL_SCANCODE_SEMICOLON, 59},
    {SDL_SCANCODE_APOSTROPHE, 39},
    {SDL_SCANCODE_GRAVE, 96},
    {SDL_SCANCODE_COMMA, 44},
    {SDL_SCANCODE_PERIOD, 46},
    {SDL_SCANCODE_SLASH, 47},
    {SDL_SCANCODE_CAPSLOCK, 280},
    {SDL_SCANCODE_PRINTSCREEN, 283},
    {SDL_SCANCODE_SCROLLLOCK, 281},
    {SDL_SCANCODE_PAUSE, 284},
    {SDL_SCANCODE_INSERT, 260},
    {SDL_SCANCODE_HOME, 268},
    {SDL_SCANCODE_PAGEUP, 266},
    {SDL_SCANCODE_DELETE, 261},
    {SDL_SCANCODE_END, 269},
    {SDL_SCANCODE_PAGEDOWN, 267},
    {SDL_SCANCODE_RIGHT, KEY_RIGHT},
    {SDL_SCANCODE_LEFT, KEY_LEFT},
    {SDL_SCANCODE_DOWN, KEY_DOWN},
    {SDL_SCANCODE_UP, KEY_UP},
    {SDL_SCANCODE_NUMLOCKCLEAR, 282},
    {SDL_SCANCODE_KP_DIVIDE, 331},
    {SDL_SCANCODE_KP_MULTIPLY, 332},
    {SDL_SCANCODE_KP_MINUS, 333},
    {SDL_SCANCODE_KP_PLUS, 334},
    {SDL_SCANCODE_KP_ENTER, 335},
    {SDL_SCANCODE_KP_0, 320},
    {SDL_SCANCODE_KP_PERIOD, 330},
    {SDL_SCANCODE_KP_EQUALS, 336},
    {SDL_SCANCODE_APPLICATION, 348},
    {SDL_SCANCODE_LSHIFT, 340},
    {SDL_SCANCODE_LCTRL, 341},
    {SDL_SCANCODE_LALT, 342},
    {SDL_SCANCODE_LGUI, 343},
    {SDL_SCANCODE_RSHIFT, 344},
    {SDL_SCANCODE_RCTRL, 345},
    {SDL_SCANCODE_RALT, 346},
    {SDL_SCANCODE_RGUI, 347},
};

// Runs of scancodes whose raylib codes run alongside.
struct KeyRun {
    SDL_Scancode first;
    SDL_Scancode last;
    int first_key;
};

constexpr KeyRun key_runs[] = {
    {SDL_SCANCODE_A, SDL_SCANCODE_Z, KEY_A},      // letters: their ASCII upper case
    {SDL_SCANCODE_1, SDL_SCANCODE_9, KEY_ONE},    // digits 1..9; 0 comes after 9 in SDL
    {SDL_SCANCODE_F1, SDL_SCANCODE_F12, 290},     // F1..F12
    {SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_9, 321},  // keypad 1..9
};

}  // namespace

int key_from_scancode(int scancode) {
    for (const KeyRun& run : key_runs) {
        if (scancode >= run.first && scancode <= run.last) {
            return run.first_key + (scancode - run.first);
        }
    }
    for (const auto& [code, key] : single_keys) {
        if (code == scancode) {
            return key;
        }
    }
    return 0;
}

int scancode_from_key(int key) {
    for (const KeyRun& run : key_runs) {
        if (key >= run.first_key && key <= run.first_key + (run.last - run.first)) {
            return run.first + (key - run.first_key);
        }
    }
    for (const auto& [code, k] : single_keys) {
        if (k == key) {
            return code;
        }
    }
    return -1;
}

}  // namespace platform

int GetKeyFromName(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    return platform::key_from_scancode(SDL_GetScancodeFromName(name));
}

const char* GetKeyName(int key) {
    const int scancode = platform::scancode_from_key(key);
    return scancode < 0 ? "" : SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
}

const char* GetKeyLabel(int key) {
    const int scancode = platform::scancode_from_key(key);
    if (scancode < 0) {
        return "";
    }
    // The layout's key at that place; without a keyboard (no window yet) SDL's default one.
    const char* label = SDL_GetKeyName(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)));
    return label[0] != '\0' ? label : GetKeyName(key);
}
