// Logic both backends share, so that the headless backend behaves exactly like the SDL one:
// the 2-D camera transform, culling of off-screen quads, key edges, the frame-rate counter and
// the frame schedule. Nothing here touches SDL or the screen.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/types.hpp"

namespace platform {

// Four corners in screen pixels, in the order top-left, top-right, bottom-right, bottom-left of
// the rectangle they came from (so a rotated camera keeps the texture coordinates attached).
struct ScreenQuad {
    Vector2 corners[4];
};

// World pixels to screen pixels: (p - target) * zoom, rotated by the camera's angle (degrees,
// clockwise on screen because y grows downwards), plus offset. Without a camera it is the
// identity. Every drawn quad goes through here, so the common unrotated path is inline.
class CameraTransform {
public:
    void set(const Camera2D& camera);
    void clear() { *this = CameraTransform{}; }

    bool active() const { return active_; }
    bool rotated() const { return rotated_; }
    float zoom() const { return active_ ? zoom_ : 1.0f; }

    Vector2 apply(Vector2 p) const {
        if (!active_) {
            return p;
        }
        const float x = (p.x - target_.x) * zoom_;
        const float y = (p.y - target_.y) * zoom_;
        if (!rotated_) {
            return {x + offset_.x, y + offset_.y};
        }
        return {x * cos_ - y * sin_ + offset_.x, x * sin_ + y * cos_ + offset_.y};
    }

    ScreenQuad apply(const Rectangle& rect) const {
        const float right = rect.x + rect.width;
        const float bottom = rect.y + rect.height;
        if (!rotated_) {
            // Two corners fix an axis-aligned rectangle.
            const Vector2 a = apply(Vector2{rect.x, rect.y});
            const Vector2 b = apply(Vector2{right, bottom});
            return {{{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}}};
        }
        return {{apply(Vector2{rect.x, rect.y}), apply(Vector2{right, rect.y}),
                 apply(Vector2{right, bottom}), apply(Vector2{rect.x, bottom})}};
    }

private:
    bool active_ = false;
    bool rotated_ = false;
    Vector2 offset_{0.0f, 0.0f};
    Vector2 target_{0.0f, 0.0f};
    float zoom_ = 1.0f;
    float cos_ = 1.0f;
    float sin_ = 0.0f;
};

// Smallest and largest screen coordinates of the quad's corners.
struct Extent {
    float min_x, max_x, min_y, max_y;
};

inline Extent extent(const ScreenQuad& quad) {
    Extent e{quad.corners[0].x, quad.corners[0].x, quad.corners[0].y, quad.corners[0].y};
    for (int i = 1; i < 4; ++i) {
        const Vector2 c = quad.corners[i];
        e.min_x = c.x < e.min_x ? c.x : e.min_x;
        e.max_x = c.x > e.max_x ? c.x : e.max_x;
        e.min_y = c.y < e.min_y ? c.y : e.min_y;
        e.max_y = c.y > e.max_y ? c.y : e.max_y;
    }
    return e;
}

// Axis-aligned bounds of the quad, in screen pixels.
inline Rectangle bounds(const ScreenQuad& quad) {
    const Extent e = extent(quad);
    return {e.min_x, e.min_y, e.max_x - e.min_x, e.max_y - e.min_y};
}

// True when no pixel of the quad can fall inside a screen of width x height pixels. A quad that
// only touches the screen's edge covers no pixel of it.
inline bool is_offscreen(const ScreenQuad& quad, float width, float height) {
    const Extent e = extent(quad);
    return e.max_x <= 0.0f || e.min_x >= width || e.max_y <= 0.0f || e.min_y >= height;
}

// The same test for a quad with corners a and b opposite each other and its sides parallel to
// the screen's (any unrotated quad): two corners decide it.
inline bool is_offscreen(Vector2 a, Vector2 b, float width, float height) {
    const float min_x = a.x < b.x ? a.x : b.x;
    const float max_x = a.x < b.x ? b.x : a.x;
    const float min_y = a.y < b.y ? a.y : b.y;
    const float max_y = a.y < b.y ? b.y : a.y;
    return max_x <= 0.0f || min_x >= width || max_y <= 0.0f || min_y >= height;
}

// Key codes are raylib's (0..511). A key counts as down on a frame if it was held when input was
// polled or went down during that poll (a tap shorter than one frame still shows for one frame);
// it counts as pressed only on the frame it went down. A key-down while already held (keyboard
// auto-repeat) is not a new press.
class KeyboardState {
public:
    static constexpr int KEY_COUNT = 512;

    // Called at the start of each input poll: the previous frame's presses are over.
    void begin_poll() { went_down_.reset(); }
    void key_event(int key, bool down);
    void release_all() { held_.reset(); }
    void reset();

    bool is_down(int key) const;
    bool is_pressed(int key) const;

private:
    std::bitset<KEY_COUNT> held_;
    std::bitset<KEY_COUNT> went_down_;
};

// Frames per second averaged over the most recent frames that together last about half a second.
class FpsCounter {
public:
    static constexpr double WINDOW_SECONDS = 0.5;

    void add_frame(float seconds);
    void reset();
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

// Reads the whole file at path into bytes. Only a regular file is read: a FIFO, a device or a
// directory is refused without waiting on it. On failure returns false with the reason in
// `error`.
bool read_regular_file(const char* path, std::vector<unsigned char>& bytes, std::string& error);

// Current time of CLOCK_MONOTONIC, the clock the schedule uses, in nanoseconds.
std::int64_t monotonic_ns();

// Sleeps until deadline_ns on that clock (an absolute deadline, so a wake-up that comes late
// does not push the next one back). Returns at once for a deadline that has passed.
void wait_until(std::int64_t deadline_ns);

}  // namespace platform
