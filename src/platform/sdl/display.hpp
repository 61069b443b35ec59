// Whether the X server a DISPLAY value names is there, asked of its socket directly: SDL's
// X11 driver reports only that it is "not available", the same for a server that is absent
// and one that was slow to take a connection.
#pragma once

namespace platform::sdl {

enum class DisplaySocket {
    LISTENING,  // a local server's socket took a connection
    ABSENT,     // a local display, and no server takes connections on its socket
    UNKNOWN,    // not a local display (a host name, or not of the form [unix]:N[.S])
};

// DISPLAY ":N", ":N.S", "unix:N" or "unix:N.S": the abstract socket "/tmp/.X11-unix/XN" and then
// the file of that name, as Xlib tries them. `directory` stands for "/tmp/.X11-unix" in tests.
DisplaySocket probe_x11_socket(const char* display, const char* directory = "/tmp/.X11-unix");

}  // namespace platform::sdl
