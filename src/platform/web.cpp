// The browser backend: a <canvas> with a 2-D context, driven through the JavaScript library
// web.js. Atlas cells are tinted here, in integers, and handed to the page as small images, so
// a tinted pixel is exactly the desktop's; the canvas only copies them, unsmoothed, onto whole
// pixels. Text is DejaVu Sans Mono in the boxes SDL2_ttf gives the desktop's lines.
#include <emscripten.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/backend.hpp"
#include "platform/raylib.hpp"
#include "platform/web.hpp"

extern "C" {
// web.js
int larch_web_open(int width, int height, const char* title);
int larch_web_poll(int* events, int capacity);
void larch_web_clear(int r, int g, int b, int a);
void larch_web_make_image(int handle, const Color* pixels, int width, int height);
void larch_web_drop_images();
void larch_web_draw_images(const std::int32_t* draws, int count);
int larch_web_font_metrics(float* ratios);
void larch_web_draw_text(const char* text, int x, int y, int points, int baseline, int advance,
                         int width, int height, int r, int g, int b, int a);
void larch_web_present();
void larch_web_storage_changed(int durable);
int larch_web_storage_busy();
void larch_web_storage_tick(double now_ms);
void larch_web_end();
void larch_web_show_error(const char* title, const char* text);
void larch_web_canvas_size(int* size);
void larch_web_read_pixels(Color* pixels, int width, int height);
int larch_web_set_fullscreen(int on);
}

namespace {

// Event records larch_web_poll writes, three ints each: kind, then two values.
enum EventKind : int {
    EVENT_KEY_DOWN = 1,  // the raylib code of the key's physical place (web.js maps event.code)
    EVENT_KEY_UP = 2,
    EVENT_RESIZED = 3,  // width, height in pixels
    EVENT_FOCUS_LOST = 4,
};

// pixel × tint / 255 per channel, rounded to nearest: the desktop's modulation in exact
// integers.
Color tint_pixel(Color pixel, Color tint) {
    const auto times = [](unsigned char a, unsigned char b) {
        return static_cast<unsigned char>((unsigned{a} * unsigned{b} + 127u) / 255u);
    };
    return {times(pixel.r, tint.r), times(pixel.g, tint.g), times(pixel.b, tint.b),
            times(pixel.a, tint.a)};
}

// Whole-pixel corners: the same snap as the desktop's, so neighbours meet without a seam.
int snap(float coordinate) {
    return static_cast<int>(std::floor(coordinate + 0.5f));
}

// Text metrics of the page's font at one point size, in pixels, rounded as FreeType rounds the
// desktop's: ascent and line height up, advance to the nearest.
struct FontSize {
    int points = 0;
    int ascent = 0;   // baseline below the line's top
    int height = 0;   // line height
    int advance = 0;  // per character: the font is monospaced
};

// The font's ascent, descent and advance per point (SDL2_ttf's points are pixels: 72 dpi), as
// the page measured them.
struct FontRatios {
    float ascent = 0.0f;
    float descent = 0.0f;
    float advance = 0.0f;
};

FontSize font_size_at(const FontRatios& font, int points) {
    const auto p = static_cast<float>(points);
    return {points, static_cast<int>(std::ceil(font.ascent * p)),
            static_cast<int>(std::ceil((font.ascent + font.descent) * p)),
            static_cast<int>(std::lround(font.advance * p))};
}

// The largest point size whose line height is at most `pixels` (at least 1), as the desktop
// picks it. The line height of a usable face grows with the size, so the search ends.
FontSize fit_font_size(const FontRatios& font, int pixels) {
    int points = 1;
    while (font_size_at(font, points + 1).height <= pixels) {
        ++points;
    }
    return font_size_at(font, points);
}

int code_points(const char* text) {
    int count = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if ((static_cast<unsigned char>(*c) & 0xC0u) != 0x80u) {
            ++count;
        }
    }
    return count;
}

struct TextureImage {
    int width = 0;  // pixels
    int height = 0;
    std::vector<Color> pixels;
};

// One source rectangle of one texture under one tint, made into an image once.
using CellKey = std::tuple<unsigned int, int, int, int, int, std::uint32_t>;

class WebBackend final : public platform::Backend {
public:
    bool open_window(int width, int height, const char* title, unsigned int) override {
        if (larch_web_open(width, height, title) == 0) {
            std::fprintf(stderr, "InitWindow: cannot open a %dx%d window: no <canvas> to draw on\n",
                         width, height);
            return false;
        }
        open_ = true;
        last_frame_end_ = emscripten_get_now();
        return true;
    }

    bool load_texture(unsigned int id, const char*, const platform::Image& image,
                      std::string&) override {
        if (textures_.size() <= id) {
            textures_.resize(id + 1);
        }
        textures_[id] = TextureImage{image.width, image.height, image.pixels};
        return true;
    }

    void unload_texture(unsigned int id) override {
        if (id < textures_.size()) {
            flush();
            textures_[id] = TextureImage{};
            drop_cells();  // a later texture may reuse the id
        }
    }

    void clear(Color color) override {
        draws_.clear();  // everything queued so far would be painted over
        larch_web_clear(color.r, color.g, color.b, color.a);
    }

    void draw_texture(unsigned int id, const Rectangle& source, const platform::ScreenRect& dest,
                      Color tint) override {
        if (id >= textures_.size() || textures_[id].pixels.empty()) {
            return;
        }
        const int left = snap(dest.left);
        const int top = snap(dest.top);
        const int width = snap(dest.right) - left;
        const int height = snap(dest.bottom) - top;
        if (width <= 0 || height <= 0) {
            return;
        }
        const int handle = cell_image(id, source, tint);
        if (handle < 0) {
            return;
        }
        draws_.insert(draws_.end(), {handle, left, top, width, height});
    }

    void draw_text(const char* text, int x, int y, int font_size, Color color) override {
        if (!font_ready()) {
            return;
        }
        flush();  // text goes over what was drawn before it
        const FontSize size = fit_font_size(font_, font_size);
        const int width = size.advance * code_points(text);
        // The line is drawn in its box, font_size pixels high, as on the desktop.
        const int height = size.height < font_size ? size.height : font_size;
        larch_web_draw_text(text, x, y, size.points, size.ascent, size.advance, width, height,
                            color.r, color.g, color.b, color.a);
    }

    void present(int) override {
        flush();
        larch_web_present();
        if (cells_.size() > MAX_CELLS) {
            drop_cells();  // only foreign chunk files bring this many tints: start again
        }
    }

    void poll_input(platform::InputSink& sink) override {
        std::array<int, 3 * 64> events{};
        int count = 0;
        do {
            count = larch_web_poll(events.data(), static_cast<int>(events.size() / 3));
            for (int i = 0; i < count; ++i) {
                const int* event = &events[static_cast<std::size_t>(3 * i)];
                switch (event[0]) {
                    case EVENT_KEY_DOWN:
                    case EVENT_KEY_UP:
                        if (event[1] == KEY_ESCAPE && event[0] == EVENT_KEY_DOWN) {
                            sink.close_requested();
                        }
                        sink.key_event(event[1], event[0] == EVENT_KEY_DOWN);
                        break;
                    case EVENT_RESIZED:
                        sink.window_resized(event[1], event[2]);
                        break;
                    case EVENT_FOCUS_LOST:
                        sink.focus_lost();
                        break;
                    default:
                        break;
                }
            }
        } while (count == static_cast<int>(events.size() / 3));
    }

    // The browser paces the frames (one per animation frame); this only measures them, from
    // the end of one frame to the end of the next, as the desktop does.
    float finish_frame(int) override {
        if (!open_) {
            return 0.0f;
        }
        const double end = emscripten_get_now();
        const auto seconds = static_cast<float>((end - last_frame_end_) / 1000.0);
        last_frame_end_ = end;
        return seconds;
    }

    float initial_frame_time() const override { return 0.0f; }

    bool read_frame(platform::Image& image, std::string& error) override {
        if (!open_) {
            error = "no window is open";
            return false;
        }
        flush();
        std::array<int, 2> size{};
        larch_web_canvas_size(size.data());
        image.width = size[0];
        image.height = size[1];
        image.pixels.assign(static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]),
                            BLANK);
        larch_web_read_pixels(image.pixels.data(), size[0], size[1]);
        return true;
    }

    // The page in the browser's full screen; the browser may still refuse (the page then says
    // why), and the new size arrives as a resize.
    bool set_fullscreen(bool on, std::string& error) override {
        if (larch_web_set_fullscreen(on ? 1 : 0) == 0) {
            error = "this browser cannot show the page full screen";
            return false;
        }
        return true;
    }

    // The page's box in its middle, where a second tab is refused too.
    bool show_error_message(const char* title, const char* text) override {
        larch_web_show_error(title, text);
        return true;
    }

private:
    static constexpr std::size_t MAX_CELLS = 4096;

    bool font_ready() {
        if (!font_measured_) {
            font_measured_ = true;
            std::array<float, 3> ratios{};
            if (larch_web_font_metrics(ratios.data()) != 0) {
                font_ = {ratios[0], ratios[1], ratios[2]};
                // A face whose lines had no height would fit every size.
                font_ok_ = font_.ascent + font_.descent > 0.0f && font_.advance > 0.0f;
                if (!font_ok_) {
                    std::fprintf(stderr,
                                 "DrawText: the page's font measures no line height; "
                                 "text is not drawn\n");
                }
            }
        }
        return font_ok_;
    }

    // The image of the source rectangle under the tint, made on first use; -1 when the
    // rectangle holds no pixel of the texture.
    int cell_image(unsigned int id, const Rectangle& source, Color tint) {
        const int x0 = static_cast<int>(std::floor(source.x));
        const int y0 = static_cast<int>(std::floor(source.y));
        const int w = static_cast<int>(std::ceil(source.x + source.width)) - x0;
        const int h = static_cast<int>(std::ceil(source.y + source.height)) - y0;
        if (w <= 0 || h <= 0 || w > 4096 || h > 4096) {
            return -1;
        }
        const std::uint32_t packed = std::uint32_t{tint.r} << 24 | std::uint32_t{tint.g} << 16 |
                                     std::uint32_t{tint.b} << 8 | tint.a;
        const CellKey key{id, x0, y0, w, h, packed};
        if (const auto found = cells_.find(key); found != cells_.end()) {
            return found->second;
        }
        const TextureImage& texture = textures_[id];
        std::vector<Color> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), BLANK);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int tx = x0 + x;
                const int ty = y0 + y;
                if (tx < 0 || ty < 0 || tx >= texture.width || ty >= texture.height) {
                    continue;  // beyond the texture: transparent
                }
                const Color pixel = texture.pixels[static_cast<std::size_t>(ty) *
                                                       static_cast<std::size_t>(texture.width) +
                                                   static_cast<std::size_t>(tx)];
                pixels[static_cast<std::size_t>(y * w + x)] = tint_pixel(pixel, tint);
            }
        }
        const int handle = next_handle_++;
        larch_web_make_image(handle, pixels.data(), w, h);
        cells_.emplace(key, handle);
        return handle;
    }

    void drop_cells() {
        flush();
        cells_.clear();
        larch_web_drop_images();
    }

    void flush() {
        if (!draws_.empty()) {
            larch_web_draw_images(draws_.data(), static_cast<int>(draws_.size() / 5));
            draws_.clear();
        }
    }

    bool open_ = false;
    double last_frame_end_ = 0.0;  // milliseconds, emscripten_get_now
    std::vector<TextureImage> textures_;
    std::map<CellKey, int> cells_;  // tinted images by cell and tint
    int next_handle_ = 0;
    std::vector<std::int32_t> draws_;  // queued image draws: handle, left, top, width, height
    FontRatios font_;
    bool font_measured_ = false;
    bool font_ok_ = false;
};

WebBackend& instance() {
    static WebBackend backend;
    return backend;
}

// Animation frames come at the display's rate; frames run on the ones that fall due at the
// target rate, on a schedule kept from its start so that 60 of a 144 Hz display's frames a
// second run, evenly spread.
class FramePacer {
public:
    bool due(double now_ms, int fps) {
        if (fps <= 0) {
            return true;
        }
        const double period = 1000.0 / fps;
        if (!started_ || now_ms - next_ms_ > period) {
            started_ = true;
            next_ms_ = now_ms;  // the first frame, or late: the schedule starts again
        }
        if (now_ms < next_ms_ - period / 2.0) {
            return false;
        }
        next_ms_ += period;
        return true;
    }

private:
    bool started_ = false;
    double next_ms_ = 0.0;  // milliseconds, when the next frame is due
};

struct Loop {
    void (*frame)() = nullptr;
    void (*finish)() = nullptr;
    FramePacer pacer;
};

Loop& loop() {
    static Loop instance;
    return instance;
}

void animation_frame() {
    Loop& l = loop();
    // While the storage is written, no frame runs: a frame could change a file being copied,
    // and a tile change must be stored before the next frame.
    if (larch_web_storage_busy() != 0) {
        return;
    }
    const double now = emscripten_get_now();
    if (WindowShouldClose()) {
        emscripten_cancel_main_loop();
        l.finish();
        larch_web_end();
        return;
    }
    if (!l.pacer.due(now, platform::target_fps())) {
        return;
    }
    l.frame();
    larch_web_storage_tick(emscripten_get_now());
}

}  // namespace

namespace platform {

Backend& backend() {
    return instance();
}

}  // namespace platform

// The keys the page reads (web.js), under the names SDL gives them on the desktop. The browser
// has no controls file, so these are all a name can be asked of.
namespace {

struct NamedKey {
    const char* name;
    int key;
};
constexpr NamedKey named_keys[] = {
    {"W", KEY_W},       {"A", KEY_A},       {"S", KEY_S},         {"D", KEY_D},
    {"1", KEY_ONE},     {"2", KEY_TWO},     {"3", KEY_THREE},     {"Up", KEY_UP},
    {"Down", KEY_DOWN}, {"Left", KEY_LEFT}, {"Right", KEY_RIGHT}, {"Escape", KEY_ESCAPE},
    {"F11", KEY_F11},   {"F12", KEY_F12},
};

bool same_name(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

}  // namespace

int GetKeyFromName(const char* name) {
    for (const NamedKey& named : named_keys) {
        if (name != nullptr && same_name(name, named.name)) {
            return named.key;
        }
    }
    return 0;
}

const char* GetKeyName(int key) {
    for (const NamedKey& named : named_keys) {
        if (named.key == key) {
            return named.name;
        }
    }
    return "";
}

namespace web {

void run_frames(void (*frame)(), void (*finish)()) {
    loop().frame = frame;
    loop().finish = finish;
    emscripten_set_main_loop(animation_frame, 0, false);
}

void storage_changed(bool durable) {
    larch_web_storage_changed(durable ? 1 : 0);
}

}  // namespace web
