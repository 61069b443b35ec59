// What the SDL backend does as the system it runs on asks, one implementation per system
// (system_posix.cpp, system_windows.cpp), chosen by the build.
#pragma once

#include <string>

namespace platform::sdl {

// Starts SDL's video, once; false with the reason in `error` when no display can be had.
bool init_video(std::string& error);

// Sets what SDL's video drivers read from the environment when they make the window. Before
// SDL starts, while the process has one thread.
void prepare_video_environment();

// Removes a variable from the process's environment. Before SDL starts, as above.
void unset_environment(const char* name);

// Shows an error box, with or without a window; false when it could not be shown (no display).
bool show_error_box(const char* title, const char* text);

}  // namespace platform::sdl
