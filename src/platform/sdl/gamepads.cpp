/*
 * Turns SDL's controller events into input sink calls for one gamepad at a time. The mapping text
 * is read first and kept with its path and error; starting the controller support then reports the
 * error or hands the text to SDL and drops it. After that, events open a pad when none is held,
 * pass on the held pad's buttons and axes, and look for a successor when it is removed. The open
 * pad and its instance id are set and cleared together, and decide which events count.
 */
#include "platform/sdl/gamepads.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/raylib.hpp"
#include "platform/sdl/gamepad_mappings.hpp"
#include "platform/sdl/system.hpp"

namespace platform::sdl {

// Matches by position, not by letter: SDL's A is the bottom face button, so it becomes
// RIGHT_FACE_DOWN. Buttons without a case give GAMEPAD_BUTTON_UNKNOWN.
int raylib_button(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return GAMEPAD_BUTTON_LEFT_FACE_UP;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return GAMEPAD_BUTTON_LEFT_FACE_RIGHT;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return GAMEPAD_BUTTON_LEFT_FACE_DOWN;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return GAMEPAD_BUTTON_LEFT_FACE_LEFT;
        case SDL_CONTROLLER_BUTTON_Y:
            return GAMEPAD_BUTTON_RIGHT_FACE_UP;
        case SDL_CONTROLLER_BUTTON_B:
            return GAMEPAD_BUTTON_RIGHT_FACE_RIGHT;
        case SDL_CONTROLLER_BUTTON_A:
            return GAMEPAD_BUTTON_RIGHT_FACE_DOWN;
        case SDL_CONTROLLER_BUTTON_X:
            return GAMEPAD_BUTTON_RIGHT_FACE_LEFT;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return GAMEPAD_BUTTON_LEFT_TRIGGER_1;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return GAMEPAD_BUTTON_RIGHT_TRIGGER_1;
        case SDL_CONTROLLER_BUTTON_BACK:
            return GAMEPAD_BUTTON_MIDDLE_LEFT;
        case SDL_CONTROLLER_BUTTON_GUIDE:
            return GAMEPAD_BUTTON_MIDDLE;
        case SDL_CONTROLLER_BUTTON_START:
            return GAMEPAD_BUTTON_MIDDLE_RIGHT;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return GAMEPAD_BUTTON_LEFT_THUMB;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return GAMEPAD_BUTTON_RIGHT_THUMB;
        default:
            return GAMEPAD_BUTTON_UNKNOWN;
    }
}

int raylib_axis(Uint8 axis) {
    return axis < SDL_CONTROLLER_AXIS_MAX ? axis : -1;
}
float axis_value(Uint8 axis, Sint16 raw) {
    const float value = static_cast<float>(raw) / 32767.0f;
    // Triggers are stretched from 0..1 to -1..1: raw 0 gives -1, 16384 about 0 and 32767 gives 1.
    if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        return value * 2.0f - 1.0f;
    }
    // The negative side has one more step than the positive: -32768 / 32767 is just under -1, so
    // it is clamped.
    return std::max(value, -1.0f);
}

void Gamepads::take_mapping_file() {
    const MappingFile file = find_mapping_file(std::getenv("SDL_GAMECONTROLLERCONFIG_FILE"),
                                               std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    // The path has already been copied into a string, so removing the variable cannot leave it
    // dangling.
    unset_environment("SDL_GAMECONTROLLERCONFIG_FILE");
    mapping_path_ = file.path;
    mappings_ = read_mapping_file(file, mapping_error_);
}

void Gamepads::start() {
    if (!mapping_error_.empty()) {
        std::fprintf(stderr, "Gamepads: cannot read mappings \"%s\": %s; using SDL's own\n",
                     mapping_path_.c_str(), mapping_error_.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "Gamepads: cannot start SDL's game controller support: %s\n",
                     SDL_GetError());
        return;
    }
    // An empty file is skipped, since SDL refuses a memory stream of size zero and that would be
    // reported as a failure. The cast to int cannot overflow because the reader caps the size at 1
    // MiB.
    if (mappings_ && !mappings_->empty()) {
        SDL_RWops* text =
            SDL_RWFromConstMem(mappings_->data(), static_cast<int>(mappings_->size()));
        // The 1 makes SDL close the stream itself; the bytes stay owned by mappings_.
        if (text == nullptr || SDL_GameControllerAddMappingsFromRW(text, 1) < 0) {
            std::fprintf(stderr, "Gamepads: cannot read mappings \"%s\": %s; using SDL's own\n",
                         mapping_path_.c_str(), SDL_GetError());
        }
    }
    mappings_.reset();
}

void Gamepads::event(const SDL_Event& event, InputSink& sink) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // For an added device, `which` is a device index, as open() expects; in the other
            // controller events it is an instance id, comparable with id_.
            if (!pad_) {
                open(event.cdevice.which, sink);
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (pad_ && event.cdevice.which == id_) {
                // The old pad is closed and reported gone before a successor is sought, so the
                // sink hears false before the true that open() sends.
                pad_.reset();
                id_ = -1;
                sink.gamepad_connected(false);
                open_first_other(event.cdevice.which, sink);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (pad_ && event.cbutton.which == id_) {
                sink.gamepad_button(raylib_button(event.cbutton.button),
                                    event.cbutton.state == SDL_PRESSED);
            }
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (pad_ && event.caxis.which == id_) {
                sink.gamepad_axis(raylib_axis(event.caxis.axis),
                                  axis_value(event.caxis.axis, event.caxis.value));
            }
            break;
        default:
            break;
    }
}

bool Gamepads::open(int device_index, InputSink& sink) {
    // On failure pad_ is left empty and id_ stays -1, so a later added device can still be opened.
    pad_.reset(SDL_GameControllerOpen(device_index));
    if (!pad_) {
        std::fprintf(stderr, "Gamepads: cannot open \"%s\": %s\n",
                     SDL_GameControllerNameForIndex(device_index), SDL_GetError());
        return false;
    }
    id_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad_.get()));
    sink.gamepad_connected(true);
    // The full state is sent at once, because a button already held or a stick already tilted
    // would otherwise go unnoticed until it next changes.
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        const auto button = static_cast<SDL_GameControllerButton>(b);
        sink.gamepad_button(raylib_button(static_cast<Uint8>(b)),
                            SDL_GameControllerGetButton(pad_.get(), button) != 0);
    }
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        const auto axis = static_cast<SDL_GameControllerAxis>(a);
        sink.gamepad_axis(
            a, axis_value(static_cast<Uint8>(a), SDL_GameControllerGetAxis(pad_.get(), axis)));
    }
    return true;
}

void Gamepads::open_first_other(SDL_JoystickID gone, InputSink& sink) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // The departed id is excluded in case SDL still lists it. open() comes last, so it runs
        // only for eligible devices, and a failed open moves on to the next index.
        if (SDL_IsGameController(i) && SDL_JoystickGetDeviceInstanceID(i) != gone &&
            open(i, sink)) {
            return;
        }
    }
}

}  // namespace platform::sdl
