// Logic the front end gives every backend (SDL2, headless, browser), so that the headless and
// browser ones behave exactly like the SDL one: the 2-D camera transform, culling of off-screen
// quads, key edges and the frame-rate counter; and the SDL backend's frame schedule, pure
// arithmetic that tests run. Nothing here touches SDL or the screen.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.hpp"

namespace platform {

// The Unicode code points of UTF-8 text, as typed text arrives; a byte that starts no valid
// sequence gives U+FFFD.
std::vector<int> utf8_code_points(std::string_view text);

// A rectangle in screen pixels, by its edges rather than by origin and size, so that two quads
// that share an edge in the world share exactly the same edge coordinate on screen.
struct ScreenRect {
    float left, top, right, bottom;
};

// The 2-D camera while BeginMode2D is open: world pixels to screen pixels as
// (p - target) * zoom + offset; without a camera, the identity. The rotation is not applied: the
// game's camera never turns (BeginMode2D asserts 0).
struct CameraTransform {
    bool active = false;
    Camera2D camera{};

    ScreenRect apply(const Rectangle& r) const {
        if (!active) {
            return {r.x, r.y, r.x + r.width, r.y + r.height};
        }
        const Camera2D& c = camera;
        const auto x = [&c](float world) { return (world - c.target.x) * c.zoom + c.offset.x; };
        const auto y = [&c](float world) { return (world - c.target.y) * c.zoom + c.offset.y; };
        return {x(r.x), y(r.y), x(r.x + r.width), y(r.y + r.height)};
    }
};

// True when no pixel of the rectangle can fall inside a screen of width x height pixels. One
// that only touches the screen's edge covers no pixel of it.
inline bool is_offscreen(const ScreenRect& r, float width, float height) {
    return r.right <= 0.0f || r.left >= width || r.bottom <= 0.0f || r.top >= height;
}

// Buttons numbered 1..COUNT-1 (0 is no button): raylib's key codes, or a gamepad's buttons. A
// button counts as down on a frame if it was held when input was polled or went down during
// that poll (a tap shorter than one frame still shows for one frame); it counts as pressed only
// on the frame it went down. A down while already held (keyboard auto-repeat) is not a new
// press.
template <std::size_t COUNT>
class ButtonEdges {
public:
    // Called at the start of each input poll: the previous frame's presses are over.
    void begin_poll() { went_down_.reset(); }
    void set(int button, bool down) {
        if (!valid(button)) {
            return;
        }
        const auto b = static_cast<std::size_t>(button);
        if (down && !held_[b]) {
            went_down_[b] = true;
        }
        held_[b] = down;
    }
    void release_all() { held_.reset(); }

    bool is_down(int button) const {
        return valid(button) && (held_[static_cast<std::size_t>(button)] ||
                                 went_down_[static_cast<std::size_t>(button)]);
    }
    bool is_pressed(int button) const {
        return valid(button) && went_down_[static_cast<std::size_t>(button)];
    }
    // Held now, as the last set left it (a tap released within the poll is not).
    bool is_held(int button) const {
        return valid(button) && held_[static_cast<std::size_t>(button)];
    }

private:
    static bool valid(int button) { return button > 0 && static_cast<std::size_t>(button) < COUNT; }

    std::bitset<COUNT> held_;
    std::bitset<COUNT> went_down_;
};

using KeyboardState = ButtonEdges<512>;

inline constexpr int GAMEPAD_BUTTON_COUNT = 18;  // raylib's GamepadButton values 0..17
inline constexpr int GAMEPAD_AXIS_COUNT = 6;     // raylib's GamepadAxis values 0..5

// The playing gamepad: its buttons' edges and its axes (-1..1).
struct GamepadState {
    bool available = false;
    ButtonEdges<GAMEPAD_BUTTON_COUNT> buttons;
    float axes[GAMEPAD_AXIS_COUNT] = {};

    // Every button released, every axis at rest.
    void release_all() {
        buttons.release_all();
        for (float& axis : axes) {
            axis = 0.0f;
        }
    }
    void disconnect() {
        available = false;
        release_all();
    }
};

// raylib's code of the key at an SDL scancode, and back; 0 (or -1 for the scancode) for a key
// raylib has no code for. Keys are named by place, so the defaults sit where they do on a US
// keyboard on every layout.
int key_from_scancode(int scancode);
int scancode_from_key(int key);

// Frames per second averaged over the most recent frames that together last about half a second.
class FpsCounter {
public:
    static constexpr double WINDOW_SECONDS = 0.5;

    void add_frame(float seconds);
    // 0 until a frame of nonzero length has been measured.
    int fps() const;

private:
    std::deque<float> frames_;  // seconds, oldest first
    double total_ = 0.0;        // seconds, sum of frames_
};

// The text and colour DrawFPS uses: "NN FPS" in lime at 30 or more, orange from 15 to 29, red
// below 15.
std::string fps_text(int fps);
Color fps_color(int fps);

// Deadlines of a fixed-rate frame schedule on a monotonic nanosecond clock. Deadline n lies at
// start + n * 1e9 / fps, computed from the start rather than by adding rounded periods, so the
// rate does not drift however long the game runs. A frame that ended late restarts the schedule
// at its end, so the frame after it still lasts a whole period: no short catch-up frames.
class FrameSchedule {
public:
    // How late a frame may end and still count as on time: the sleeper's wake-up latency.
    static constexpr std::int64_t LATE_SLACK_NS = 500'000;

    // fps <= 0 means no limit: every deadline is the end of the frame before.
    void start(std::int64_t now_ns, int fps);
    int fps() const { return fps_; }
    // The deadline of the frame after the one that ended at previous_end_ns.
    std::int64_t next_deadline(std::int64_t previous_end_ns);

private:
    int fps_ = 0;
    std::int64_t start_ns_ = 0;
    std::int64_t frame_ = 0;  // index of the deadline last returned
};

// Current time of CLOCK_MONOTONIC, the clock the schedule uses, in nanoseconds.
std::int64_t monotonic_ns();

// Sleeps until deadline_ns on that clock (an absolute deadline, so a wake-up that comes late
// does not push the next one back). Returns at once for a deadline that has passed.
void wait_until(std::int64_t deadline_ns);

}  // namespace platform
