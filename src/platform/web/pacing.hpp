// The browser backend's pacing of animation frames to the target rate, kept apart from the page
// so that native tests run it.
#pragma once

namespace platform::web {

// Animation frames come at the display's rate; frames run on the ones that fall due at the
// target rate, on a schedule kept from its start so that 60 of a 144 Hz display's frames a
// second run, evenly spread. A frame more than a period late starts the schedule again.
class FramePacer {
public:
    // Whether the animation frame at now_ms (milliseconds) runs a frame; fps <= 0: every one.
    bool due(double now_ms, int fps);

private:
    bool started_ = false;
    double next_ms_ = 0.0;  // milliseconds, when the next frame is due
};

}  // namespace platform::web
