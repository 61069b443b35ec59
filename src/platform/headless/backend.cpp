// The headless backend: no window and no clock. The test sets the input and the frame time;
// every draw is recorded per frame, with whether the SDL backend's rule would present it. Images
// load through SDL2_image, which needs no window.
#include "platform/headless/control.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "platform/backend.hpp"
#include "platform/font_fit.hpp"
#include "platform/frame_record.hpp"
#include "platform/raylib.hpp"

namespace platform::headless {
namespace {

constexpr float DEFAULT_FRAME_TIME = 1.0f / 60.0f;  // seconds

class HeadlessBackend final : public platform::Backend {
public:
    // fail_next_window stands for no display here as well.
    bool open_display() override {
        if (fail_next_window) {
            fail_next_window = false;
            std::fprintf(stderr, "InitDisplay: no display (headless)\n");
            return false;
        }
        return true;
    }

    bool open_window(int width, int height, const char* title, unsigned int flags) override {
        if (fail_next_window) {
            fail_next_window = false;
            std::fprintf(stderr, "InitWindow: cannot open a %dx%d window: no display (headless)\n",
                         width, height);
            return false;
        }
        info.open = true;
        info.title = title;
        info.width = width;
        info.height = height;
        info.vsync = (flags & FLAG_VSYNC_HINT) != 0;
        info.resizable = (flags & FLAG_WINDOW_RESIZABLE) != 0;
        return true;
    }

    bool load_texture(unsigned int id, const char* path, const platform::Image& image,
                      std::string&) override {
        textures[id] = LoadedTexture{path, image.width, image.height, image.pixels};
        filter.invalidate();
        return true;
    }

    void unload_texture(unsigned int id) override {
        textures.erase(id);
        filter.invalidate();
    }

    void clear(Color color) override { current.clear(color); }

    void draw_texture(unsigned int id, const Rectangle& source, const platform::ScreenRect& dest,
                      Color tint) override {
        current.add_quad(id, source, dest, tint);
    }

    void draw_text(const char* text, int x, int y, int font_size, Color color) override {
        current.add_text(text, x, y, font_size, color);
    }

    // Nothing is rasterised, so lines are measured as the page measures its DejaVu Sans Mono
    // (the desktop's face): the advance of the size fitted to the line's height, per character.
    int measure_text(const char* text, int font_size) override {
        constexpr platform::FontRatios dejavu_sans_mono{1901.0f / 2048.0f, 483.0f / 2048.0f,
                                                        1233.0f / 2048.0f};
        return platform::fit_font_size(dejavu_sans_mono, font_size).advance *
               platform::code_points(text);
    }

    bool read_frame(platform::Image& image, std::string&) override {
        // Nothing is rasterised here: the picture is the clear colour over the whole window.
        image.width = GetScreenWidth();
        image.height = GetScreenHeight();
        image.pixels.assign(
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height),
            current.clear_color());
        // A frame that is read is always presented, as the SDL backend must draw it to read it.
        texts_before_read = static_cast<int>(current.texts().size());
        return true;
    }

    void set_resizable(bool resizable) override { info.resizable = resizable; }
    void set_minimum_size(int width, int height) override {
        info.min_width = width;
        info.min_height = height;
    }
    void set_icon(const platform::Image& image) override {
        info.icon_width = image.width;
        info.icon_height = image.height;
        info.icon = image.pixels;
    }

    bool set_fullscreen(bool on, std::string&) override {
        if (on) {
            windowed = {GetScreenWidth(), GetScreenHeight()};
            pending_size = screen_size;
        } else {
            pending_size = windowed;
        }
        filter.invalidate();  // the mode change may take the picture, even at the same size
        return true;
    }

    void present(int culled) override {
        const bool presented = texts_before_read >= 0 || filter.must_draw(current);
        Frame frame{current.clear_color(), {}, {}, culled, texts_before_read, presented};
        frame.textures.reserve(current.quads().size());
        for (const platform::QuadDraw& q : current.quads()) {
            const Rectangle screen{q.dest.left, q.dest.top, q.dest.right - q.dest.left,
                                   q.dest.bottom - q.dest.top};
            frame.textures.push_back(TextureDraw{q.texture_id, q.source, screen, q.tint});
        }
        for (const platform::TextLine& t : current.texts()) {
            frame.texts.push_back(TextDraw{t.text, t.x, t.y, t.font_size, t.color});
        }
        frames.push_back(std::move(frame));
        if (presented) {
            filter.drawn(current);
        } else {
            current.reset();
        }
        texts_before_read = -1;
    }

    // The test feeds input directly; only a full-screen change arrives here, as a window would
    // report it.
    void poll_input(platform::InputSink& sink) override {
        if (pending_size.first > 0) {
            if (pending_size != std::pair{GetScreenWidth(), GetScreenHeight()}) {
                filter.invalidate();  // as a real size change does
            }
            sink.window_resized(pending_size.first, pending_size.second);
            pending_size = {0, 0};
        }
    }

    float finish_frame(int) override { return frame_time; }
    float initial_frame_time() const override { return frame_time; }

    bool show_error_message(const char* title, const char* text) override {
        error_messages.push_back({title, text});
        return true;
    }

    WindowInfo info{};
    bool fail_next_window = false;
    float frame_time = DEFAULT_FRAME_TIME;
    std::map<unsigned int, LoadedTexture> textures;
    platform::FrameRecord current;  // the frame being drawn
    platform::PresentFilter filter;
    int texts_before_read =
        -1;  // of the frame being drawn; -1: LoadImageFromScreen did not read it
    std::pair<int, int> screen_size{1920, 1080};  // pixels, the size full screen takes
    std::pair<int, int> windowed{0, 0};           // pixels, the size before full screen
    std::pair<int, int> pending_size{0, 0};       // reported at the next poll; 0: nothing to report
    std::vector<Frame> frames;
    std::vector<ErrorMessage> error_messages;
};

HeadlessBackend& instance() {
    static HeadlessBackend backend;
    return backend;
}

}  // namespace

void reset() {
    instance() = HeadlessBackend{};
    platform::reset_frontend();
}

void clear_frames() {
    instance().frames.clear();
}

void fail_next_window() {
    instance().fail_next_window = true;
}

WindowInfo window() {
    WindowInfo info = instance().info;
    info.flags = platform::config_flags();
    info.target_fps = platform::target_fps();
    return info;
}

bool write_png(const std::string& path, int width, int height, const std::vector<Color>& pixels) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return false;
    }
    // SDL only reads the pixels, though its signature asks for a mutable pointer.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<Color*>(pixels.data()), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        return false;
    }
    const bool saved = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return saved;
}

const LoadedTexture* texture(unsigned int id) {
    const auto& textures = instance().textures;
    const auto it = textures.find(id);
    return it == textures.end() ? nullptr : &it->second;
}

void set_key_down(int key, bool down) {
    platform::input_sink().key_event(key, down);
}

void type_text(const std::string& text) {
    for (const int codepoint : platform::utf8_code_points(text)) {
        platform::input_sink().char_typed(codepoint);
    }
}

void repeat_key(int key) {
    platform::input_sink().key_repeated(key);
}

void set_mouse_position(float x, float y) {
    platform::input_sink().mouse_moved(x, y);
}

void set_mouse_button(int button, bool down) {
    platform::input_sink().mouse_button(button, down);
}

void turn_mouse_wheel(float notches) {
    platform::input_sink().mouse_wheel(notches);
}

void release_all_keys() {
    platform::input_sink().focus_lost();
}

void set_frame_time(float seconds) {
    instance().frame_time = seconds;
    platform::set_frame_time(seconds);
}

void request_close() {
    platform::input_sink().close_requested();
}

void resize_window(int width, int height) {
    instance().filter.invalidate();
    platform::input_sink().window_resized(width, height);
}

void expose_window() {
    instance().filter.invalidate();
}

void set_screen_size(int width, int height) {
    instance().screen_size = {width, height};
}

void connect_gamepad(bool connected) {
    platform::input_sink().gamepad_connected(connected);
}

void set_gamepad_button(int button, bool down) {
    platform::input_sink().gamepad_button(button, down);
}

void set_gamepad_axis(int axis, float value) {
    platform::input_sink().gamepad_axis(axis, value);
}

const std::vector<Frame>& frames() {
    return instance().frames;
}

const std::vector<ErrorMessage>& error_messages() {
    return instance().error_messages;
}

}  // namespace platform::headless

namespace platform {

Backend& backend() {
    return headless::instance();
}

}  // namespace platform
