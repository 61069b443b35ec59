// The browser backend: a <canvas> with a 2-D context, driven through the JavaScript library
// backend.js. Atlas cells are tinted here, in integers, and handed to the page as small images,
// so a tinted pixel is exactly the desktop's; the canvas only copies them, unsmoothed, onto
// whole pixels. Text is DejaVu Sans Mono in the boxes SDL2_ttf gives the desktop's lines.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/backend.hpp"
#include "platform/font_fit.hpp"
#include "platform/frame_record.hpp"
#include "platform/raylib.hpp"

#include "platform/web/backend_js.hpp"

namespace platform::web {
namespace {

// Event records larch_web_poll writes, three ints each: kind, then two values.
enum EventKind : int {
    EVENT_KEY_DOWN = 1,  // the raylib code of the key's physical place (backend.js maps event.code)
    EVENT_KEY_UP = 2,
    EVENT_RESIZED = 3,  // width, height in pixels
    EVENT_FOCUS_LOST = 4,
    EVENT_REDRAW = 5,   // the canvas may have lost its picture (the page was hidden, restored)
    EVENT_GAMEPAD = 6,  // 1 connected, 0 gone
    EVENT_GAMEPAD_BUTTON = 7,  // raylib's button code, 1 down or 0 up
    EVENT_GAMEPAD_AXIS = 8,    // raylib's axis, value from -32767 to 32767
    EVENT_KEY_REPEAT = 9,      // the raylib code of a held key the browser repeated
    EVENT_MOUSE_MOVED = 10,    // x, y in canvas pixels
    EVENT_MOUSE_BUTTON = 11,   // raylib's MouseButton, 1 down or 0 up
    EVENT_MOUSE_WHEEL = 12,    // thousandths of a notch, positive away from the user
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
        filter_.invalidate();
        return true;
    }

    void unload_texture(unsigned int id) override {
        if (id < textures_.size()) {
            textures_[id] = TextureImage{};
            drop_cells();  // a later texture may reuse the id
            filter_.invalidate();
        }
    }

    // Draws are recorded, and the canvas is drawn at present only when the frame differs from
    // the picture it shows: a still game costs the browser no painting.
    void clear(Color color) override { frame_.clear(color); }

    void draw_texture(unsigned int id, const Rectangle& source, const platform::ScreenRect& dest,
                      Color tint) override {
        if (id >= textures_.size() || textures_[id].pixels.empty()) {
            return;
        }
        frame_.add_quad(id, source, dest, tint);
    }

    void draw_text(const char* text, int x, int y, int font_size, Color color) override {
        if (font_ready()) {
            frame_.add_text(text, x, y, font_size, color);
        }
    }

    // As paint_text lays the line out: one advance per character.
    int measure_text(const char* text, int font_size) override {
        return font_ready() ? fit_font_size(font_, font_size).advance * code_points(text) : 0;
    }

    void present(int) override {
        const bool read = std::exchange(frame_read_, false);
        const bool drawn = read || filter_.must_draw(frame_);
        const platform::FrameRecord* shown = filter_.on_screen();
        std::optional<std::vector<std::size_t>> changed;
        if (drawn && !read && shown != nullptr) {
            changed = changed_lines(*shown, frame_);
        }
        if (changed) {
            // Only the text of some lines changed (the frame-rate counter, standing still): the
            // boxes they had and have are drawn again, everything else stays as painted.
            std::vector<Box> boxes;
            for (const std::size_t i : *changed) {
                boxes.push_back(united(text_box(shown->texts()[i]), text_box(frame_.texts()[i])));
            }
            for (const Box& box : boxes) {
                paint_frame(&box);
            }
            tell_lines();
            filter_.drawn(frame_);
        } else if (drawn) {
            paint_frame(nullptr);
            filter_.drawn(frame_);
        } else {
            frame_.reset();
        }
        larch_web_present(drawn ? 1 : 0);
        if (cells_.size() > MAX_CELLS) {
            drop_cells();  // only foreign chunk files bring this many tints: start again
        }
    }

    void poll_input(platform::InputSink& sink) override {
        larch_web_poll_gamepad();  // the Gamepad API has no events for buttons: it is read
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
                        filter_.invalidate();  // a resized canvas holds no picture
                        sink.window_resized(event[1], event[2]);
                        break;
                    case EVENT_FOCUS_LOST:
                        sink.focus_lost();
                        break;
                    case EVENT_REDRAW:
                        filter_.invalidate();
                        break;
                    case EVENT_GAMEPAD:
                        sink.gamepad_connected(event[1] != 0);
                        break;
                    case EVENT_GAMEPAD_BUTTON:
                        sink.gamepad_button(event[1], event[2] != 0);
                        break;
                    case EVENT_GAMEPAD_AXIS:
                        sink.gamepad_axis(event[1], static_cast<float>(event[2]) / 32767.0f);
                        break;
                    case EVENT_KEY_REPEAT:
                        sink.key_repeated(event[1]);
                        break;
                    case EVENT_MOUSE_MOVED:
                        sink.mouse_moved(static_cast<float>(event[1]),
                                         static_cast<float>(event[2]));
                        break;
                    case EVENT_MOUSE_BUTTON:
                        sink.mouse_button(event[1], event[2] != 0);
                        break;
                    case EVENT_MOUSE_WHEEL:
                        sink.mouse_wheel(static_cast<float>(event[1]) / 1000.0f);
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
        paint_frame(nullptr);  // the pixels of the frame being built
        frame_read_ = true;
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

    // The game has ended: the canvas keeps its last picture, and the next open starts afresh
    // with no texture, tinted cell or input of this game's.
    void close() {
        draws_.clear();
        cells_.clear();
        textures_.clear();
        frame_.reset();
        filter_.invalidate();
        frame_read_ = false;
        open_ = false;
        larch_web_close();
    }

private:
    static constexpr std::size_t MAX_CELLS = 4096;

    // A rectangle of the canvas, in game pixels.
    struct Box {
        int x, y, width, height;
    };
    static Box united(const Box& a, const Box& b) {
        const int left = std::min(a.x, b.x);
        const int top = std::min(a.y, b.y);
        return {left, top, std::max(a.x + a.width, b.x + b.width) - left,
                std::max(a.y + a.height, b.y + b.height) - top};
    }
    static bool meets(const Box& a, const Box& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    }
    static Box quad_box(const platform::QuadDraw& quad) {
        const int left = snap(quad.dest.left);
        const int top = snap(quad.dest.top);
        return {left, top, snap(quad.dest.right) - left, snap(quad.dest.bottom) - top};
    }
    // The box paint_text draws the line in.
    Box text_box(const platform::TextLine& line) const {
        const FontSize size = fit_font_size(font_, line.font_size);
        return {line.x, line.y, size.advance * code_points(line.text.c_str()),
                size.height < line.font_size ? size.height : line.font_size};
    }

    // Paints the recorded frame onto the canvas: clear, then quads and lines in their order;
    // with `region`, only what reaches it, clipped to it, which gives the region exactly the
    // pixels the whole frame would.
    void paint_frame(const Box* region) {
        if (region != nullptr) {
            larch_web_clip(region->x, region->y, region->width, region->height);
        }
        if (frame_.cleared()) {
            const Color c = frame_.clear_color();
            larch_web_clear(c.r, c.g, c.b, c.a);
        }
        const std::vector<platform::QuadDraw>& quads = frame_.quads();
        std::size_t next_quad = 0;
        const auto queue_quads_until = [&](std::size_t end) {
            for (; next_quad < end; ++next_quad) {
                if (region == nullptr || meets(*region, quad_box(quads[next_quad]))) {
                    queue_quad(quads[next_quad]);
                }
            }
        };
        for (const platform::TextLine& line : frame_.texts()) {
            queue_quads_until(line.quads_before);
            if (region == nullptr || meets(*region, text_box(line))) {
                flush();  // text goes over what was drawn before it
                paint_text(line);
            }
        }
        queue_quads_until(quads.size());
        flush();
        if (region != nullptr) {
            larch_web_unclip();
        }
    }

    // The page keeps every line of the picture, in order, once: after boxes were drawn again
    // (a line met by two of them drawn twice, one met by none not at all), it is told them all.
    void tell_lines() {
        larch_web_lines_again();
        for (const platform::TextLine& line : frame_.texts()) {
            const Box box = text_box(line);
            larch_web_line_shown(line.text.c_str(), box.x, box.y, box.width, box.height);
        }
    }

    void queue_quad(const platform::QuadDraw& quad) {
        const int left = snap(quad.dest.left);
        const int top = snap(quad.dest.top);
        const int width = snap(quad.dest.right) - left;
        const int height = snap(quad.dest.bottom) - top;
        if (width <= 0 || height <= 0 || quad.texture_id >= textures_.size() ||
            textures_[quad.texture_id].pixels.empty()) {
            return;
        }
        const int handle = cell_image(quad.texture_id, quad.source, quad.tint);
        if (handle >= 0) {
            draws_.insert(draws_.end(), {handle, left, top, width, height});
        }
    }

    void paint_text(const platform::TextLine& line) {
        const FontSize size = fit_font_size(font_, line.font_size);
        const int width = size.advance * code_points(line.text.c_str());
        // The line is drawn in its box, font_size pixels high, as on the desktop.
        const int height = size.height < line.font_size ? size.height : line.font_size;
        larch_web_draw_text(line.text.c_str(), line.x, line.y, size.points, size.ascent,
                            size.advance, width, height, line.color.r, line.color.g, line.color.b,
                            line.color.a);
    }

    bool font_ready() {
        if (!font_measured_) {
            font_measured_ = true;
            std::array<float, 3> ratios{};
            if (larch_web_font_metrics(ratios.data()) != 0) {
                font_ = {ratios[0], ratios[1], ratios[2]};
                // A face whose lines had no height would fit every size.
                font_ok_ = usable_font(font_);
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
    platform::FrameRecord frame_;      // what the frame being built draws, until its present
    platform::PresentFilter filter_;   // the picture on the canvas
    bool frame_read_ = false;          // read_frame painted the frame being built
    FontRatios font_;
    bool font_measured_ = false;
    bool font_ok_ = false;
};

WebBackend& instance() {
    static WebBackend backend;
    return backend;
}

}  // namespace

void close_window() {
    instance().close();
}

}  // namespace platform::web

namespace platform {

Backend& backend() {
    return web::instance();
}

}  // namespace platform
