// The SDL backend's gamepads: SDL's game controller support, with the player's mapping file,
// and the one gamepad that plays.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/backend.hpp"
#include "platform/sdl_owned.hpp"

namespace platform::sdl {

// raylib's code of an SDL game controller button (by its place on the pad), or 0.
int raylib_button(Uint8 button);
// raylib's axis for an SDL axis (the two orders agree), or -1.
int raylib_axis(Uint8 axis);
// An axis at -1..1: sticks from -32768..32767, triggers from 0..32767 to -1 (released) .. 1.
float axis_value(Uint8 axis, Sint16 raw);

// The playing gamepad: the first connected, while it stays; when it goes, the first of those
// still connected.
class Gamepads {
public:
    // Starts SDL's game controller support, with the mapping file when there is one. A failure
    // is said once and leaves the game without gamepads.
    void start();

    // Takes the controller events; the rest are not its business.
    void event(const SDL_Event& event, InputSink& sink);

private:
    // Opens the controller at a device index and reports what it holds now.
    bool open(int device_index, InputSink& sink);
    void open_first_other(SDL_JoystickID gone, InputSink& sink);

    Owned<SDL_GameController> pad_;
    SDL_JoystickID id_ = -1;
};

}  // namespace platform::sdl
