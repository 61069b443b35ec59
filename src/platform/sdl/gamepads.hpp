// The SDL backend's gamepads: SDL's game controller support, with the player's mapping file,
// and the one gamepad that plays.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

#include "platform/backend.hpp"
#include "platform/sdl/owned.hpp"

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
    // Reads the player's mapping file, bounded, and takes SDL_GAMECONTROLLERCONFIG_FILE out of
    // the process's environment, so that SDL never opens that file itself (an unbounded,
    // blocking read of whatever the name holds). Called before SDL starts, while the process
    // has one thread, so changing the environment races with no reader.
    void take_mapping_file();

    // Starts SDL's game controller support, with the mapping file's text when there is one. A
    // failure is said in one line; without support the game has no gamepads, with a refused file
    // it has SDL's own mappings.
    void start();

    // Takes the controller events; the rest are not its business.
    void event(const SDL_Event& event, InputSink& sink);

private:
    // Opens the controller at a device index and reports what it holds now.
    bool open(int device_index, InputSink& sink);
    void open_first_other(SDL_JoystickID gone, InputSink& sink);

    std::string mapping_path_;
    std::optional<std::string> mappings_;  // the file's text, when it could be read
    std::string mapping_error_;            // why it could not, or ""
    Owned<SDL_GameController> pad_;
    SDL_JoystickID id_ = -1;
};

}  // namespace platform::sdl
