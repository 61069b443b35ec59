// The SDL2 backend: one window with an SDL renderer, textures from the images the front end
// decoded, text through SDL2_ttf with a font fontconfig finds. A frame's draws are recorded and
// drawn at present, quads batched per texture into SDL_RenderGeometry; a frame equal to the one
// on screen is neither drawn nor presented.
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/backend.hpp"
#include "platform/frame_record.hpp"
#include "platform/raylib.hpp"
#include "platform/sdl_testing.hpp"

namespace {

struct SdlDeleter {
    void operator()(SDL_Window* p) const { SDL_DestroyWindow(p); }
    void operator()(SDL_Renderer* p) const { SDL_DestroyRenderer(p); }
    void operator()(SDL_Texture* p) const { SDL_DestroyTexture(p); }
    void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
    void operator()(TTF_Font* p) const { TTF_CloseFont(p); }
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};

template <class T>
using Owned = std::unique_ptr<T, SdlDeleter>;

// The SDL video and font libraries. Started once and never shut down: like the window and the
// GL driver, they last until the process ends (see instance()).
class SdlLibraries {
public:
    bool init(std::string& error) {
        if (!init_video(error)) {
            return false;
        }
        ttf_ = TTF_Init() == 0;
        return true;
    }
    bool ttf() const { return ttf_; }
    // Starts fontconfig on first use; false if it cannot start.
    bool fontconfig() {
        if (!fontconfig_) {
            fontconfig_ = FcInit() == FcTrue;
        }
        return fontconfig_;
    }

private:
    // Without SDL_VIDEODRIVER, SDL would fall back to a window-less driver (offscreen) when no
    // display answers, and the game would run unseen. So only the drivers of a display the
    // environment names are tried; SDL_VIDEODRIVER, when set, is obeyed as it is.
    static bool init_video(std::string& error) {
        const char* x11 = SDL_getenv("DISPLAY");
        const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
        const auto describe = [x11, wayland](const char* state) {
            const auto one = [state](const char* name, const char* value) {
                return value == nullptr || value[0] == '\0'
                           ? std::string(name) + " is not set"
                           : std::string(name) + " \"" + value + "\"" + state;
            };
            return one("DISPLAY", x11) + ", " + one("WAYLAND_DISPLAY", wayland);
        };
        const char* forced = SDL_getenv("SDL_VIDEODRIVER");
        if (forced != nullptr && forced[0] != '\0') {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
                return true;
            }
            error = std::string("SDL_VIDEODRIVER \"") + forced + "\" failed: " + SDL_GetError() +
                    " (" + describe(" is set") + ")";
            return false;
        }
        const bool has_x11 = x11 != nullptr && x11[0] != '\0';
        const bool has_wayland = wayland != nullptr && wayland[0] != '\0';
        for (const auto& [driver, named] : {std::pair{"x11", has_x11}, {"wayland", has_wayland}}) {
            if (named) {
                SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
                if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
                    return true;
                }
            }
        }
        error = "no display (" + describe(" cannot be reached") + ")";
        return false;
    }

    bool fontconfig_ = false;
    bool ttf_ = false;
};

// raylib's code of an SDL game controller button (by its place on the pad), or 0.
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

// raylib's axis for an SDL axis (the two orders agree), and its value at -1..1: sticks from
// -32768..32767, triggers from 0..32767 to -1 (released) .. 1.
int raylib_axis(Uint8 axis) {
    return axis < SDL_CONTROLLER_AXIS_MAX ? axis : -1;
}
float axis_value(Uint8 axis, Sint16 raw) {
    const float value = static_cast<float>(raw) / 32767.0f;
    if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        return value * 2.0f - 1.0f;
    }
    return std::max(value, -1.0f);
}

// The mapping file to add to SDL's own database: the one SDL_GAMECONTROLLERCONFIG_FILE names,
// or else larch/gamecontrollerdb.txt in the user's configuration directory; "" for none.
std::string mapping_file(bool& named) {
    named = false;
    const char* env = SDL_getenv("SDL_GAMECONTROLLERCONFIG_FILE");
    if (env != nullptr && env[0] != '\0') {
        named = true;
        return env;
    }
    const char* config = SDL_getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/larch/gamecontrollerdb.txt";
    }
    const char* home = SDL_getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/larch/gamecontrollerdb.txt";
    }
    return {};
}

// The playing gamepad: the first connected, while it stays; when it goes, the first of those
// still connected.
class Gamepads {
public:
    // Starts SDL's game controller support, with the mapping file when there is one. A failure
    // is said once and leaves the game without gamepads.
    void start() {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            std::fprintf(stderr, "Gamepads: cannot start SDL's game controller support: %s\n",
                         SDL_GetError());
            return;
        }
        bool named = false;
        const std::string path = mapping_file(named);
        SDL_RWops* probe = path.empty() ? nullptr : SDL_RWFromFile(path.c_str(), "rb");
        if (probe == nullptr) {
            // Only a file the environment names is expected to exist.
            if (named) {
                std::fprintf(stderr, "Gamepads: cannot read mappings \"%s\": %s\n", path.c_str(),
                             SDL_GetError());
            }
            return;
        }
        SDL_RWclose(probe);
        if (SDL_GameControllerAddMappingsFromFile(path.c_str()) < 0) {
            std::fprintf(stderr, "Gamepads: cannot read mappings \"%s\": %s\n", path.c_str(),
                         SDL_GetError());
        }
    }

    // Takes the controller events; the rest are not its business.
    void event(const SDL_Event& event, platform::InputSink& sink) {
        switch (event.type) {
            case SDL_CONTROLLERDEVICEADDED:
                if (!pad_) {
                    open(event.cdevice.which, sink);
                }
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                if (pad_ && event.cdevice.which == id_) {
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

private:
    struct ControllerCloser {
        void operator()(SDL_GameController* p) const { SDL_GameControllerClose(p); }
    };

    // Opens the controller at a device index and reports what it holds now.
    bool open(int device_index, platform::InputSink& sink) {
        pad_.reset(SDL_GameControllerOpen(device_index));
        if (!pad_) {
            std::fprintf(stderr, "Gamepads: cannot open \"%s\": %s\n",
                         SDL_GameControllerNameForIndex(device_index), SDL_GetError());
            return false;
        }
        id_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad_.get()));
        sink.gamepad_connected(true);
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

    void open_first_other(SDL_JoystickID gone, platform::InputSink& sink) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_IsGameController(i) && SDL_JoystickGetDeviceInstanceID(i) != gone &&
                open(i, sink)) {
                return;
            }
        }
    }

    std::unique_ptr<SDL_GameController, ControllerCloser> pad_;
    SDL_JoystickID id_ = -1;
};

// Whether a window event may leave the window without the picture last presented (exposed,
// resized, shown, restored, moved to another display, ...), so the next frame must be drawn even
// if it equals that picture. Only events known to leave the pixels alone say no.
bool may_lose_picture(Uint8 window_event) {
    switch (window_event) {
        case SDL_WINDOWEVENT_ENTER:
        case SDL_WINDOWEVENT_LEAVE:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_TAKE_FOCUS:
        case SDL_WINDOWEVENT_HIT_TEST:
        case SDL_WINDOWEVENT_CLOSE:
            return false;
        default:
            return true;
    }
}

// Typed text, which SDL gives as UTF-8 (text input is on from the window's start), one
// character after the other.
void report_typed_text(const SDL_TextInputEvent& text, platform::InputSink& sink) {
    for (const int codepoint : platform::utf8_code_points(text.text)) {
        sink.char_typed(codepoint);
    }
}

// The text font's family. Text must look the same on every desktop, so the family is named
// rather than left to whatever "monospace" resolves to.
constexpr const char* FONT_FAMILY = "DejaVu Sans Mono";

// The file of the best match for a fontconfig pattern, and whether one of the match's family
// names is `family` (fontconfig always matches something, if only a stand-in).
std::string match_font(const char* pattern_text, const char* family, bool& family_found) {
    family_found = false;
    const Owned<FcPattern> pattern(FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text)));
    if (!pattern) {
        return {};
    }
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const Owned<FcPattern> match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        return {};
    }
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) {
            family_found = true;
        }
    }
    return reinterpret_cast<const char*>(file);
}

// The file of the text font: FONT_FAMILY, or fontconfig's monospace face when that family is
// not installed (said once on standard error, with the file used instead).
std::string find_font_file() {
    bool found = false;
    std::string file = match_font(FONT_FAMILY, FONT_FAMILY, found);
    if (found) {
        return file;
    }
    file = match_font("monospace", FONT_FAMILY, found);
    if (!file.empty()) {
        std::fprintf(stderr, "DrawText: font family \"%s\" is not installed; using \"%s\"\n",
                     FONT_FAMILY, file.c_str());
    }
    return file;
}

// Sets the font to the largest point size whose line height is at most `pixels`, so a line of
// text drawn at y fills rows y to y + pixels - 1 and no more, whatever the face's proportions.
bool fit_font_size(TTF_Font* font, int pixels) {
    const auto height_at = [font](int points) {
        return TTF_SetFontSize(font, points) == 0 ? TTF_FontHeight(font) : -1;
    };
    const int at_pixels = height_at(pixels);
    if (at_pixels <= 0) {
        return false;
    }
    int points = std::max(1, pixels * pixels / at_pixels);
    while (points > 1 && height_at(points) > pixels) {
        --points;
    }
    // Bounded: a bitmap font takes the size as the index of one of its fixed sizes and keeps
    // its largest past the last, so its height may never pass `pixels`. The estimate is close
    // for a scalable font, so the bound never stops one short.
    const int max_points = 2 * points + 1;
    while (points < max_points && height_at(points + 1) > 0 && height_at(points + 1) <= pixels) {
        ++points;
    }
    return height_at(points) > 0;
}

// A string rasterised once in white; DrawText's colour tints it at draw time, so one texture
// serves every colour.
struct TextTexture {
    Owned<SDL_Texture> texture;
    int width = 0;                // pixels
    int height = 0;               // pixels drawn, from the top
    float bottom = 1.0f;          // texture coordinate of the last row drawn, 0..1
    std::uint64_t last_used = 0;  // frame number
};

struct TextureEntry {
    Owned<SDL_Texture> texture;
    float width = 0;  // pixels
    float height = 0;
};

class SdlBackend final : public platform::Backend {
public:
    bool open_window(int width, int height, const char* title, unsigned int flags) override {
        std::string error;
        if (!libraries_.init(error)) {
            std::fprintf(stderr, "InitWindow: cannot open a %dx%d window: %s\n", width, height,
                         error.c_str());
            return false;
        }
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        // Draws go only through the renderer, so it may queue them until present even when a
        // driver is forced with SDL_RENDER_DRIVER (which otherwise turns queueing off).
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        // Hidden until the renderer exists: an OpenGL renderer may replace the window with a new
        // one, and only the final window should ever appear.
        window_.reset(SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                       height, SDL_WINDOW_HIDDEN));
        if (!window_) {
            std::fprintf(stderr, "InitWindow: cannot open a %dx%d window: %s\n", width, height,
                         SDL_GetError());
            return false;
        }
        // SDL picks the first driver that works (OpenGL, then software); ask for the software
        // renderer outright only if that fails.
        const Uint32 vsync = (flags & FLAG_VSYNC_HINT) != 0 ? SDL_RENDERER_PRESENTVSYNC : 0;
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, vsync));
        if (!renderer_) {
            renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE | vsync));
        }
        if (!renderer_) {
            std::fprintf(stderr, "InitWindow: cannot draw in the window: %s\n", SDL_GetError());
            window_.reset();
            return false;
        }
        SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_BLEND);
        SDL_ShowWindow(window_.get());
        gamepads_.start();
        last_frame_end_ = platform::monotonic_ns();
        return true;
    }

    bool load_texture(unsigned int id, const char*, const platform::Image& image,
                      std::string& error) override {
        if (!renderer_) {
            error = "no window is open";
            return false;
        }
        Owned<SDL_Texture> texture(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGBA32,
                                                     SDL_TEXTUREACCESS_STATIC, image.width,
                                                     image.height));
        if (!texture || SDL_UpdateTexture(texture.get(), nullptr, image.pixels.data(),
                                          image.width * static_cast<int>(sizeof(Color))) != 0) {
            error = SDL_GetError();
            return false;
        }
        set_texture_modes(texture.get());
        filter_.invalidate();
        if (textures_.size() <= id) {
            textures_.resize(id + 1);
        }
        textures_[id] = TextureEntry{std::move(texture), static_cast<float>(image.width),
                                     static_cast<float>(image.height)};
        return true;
    }

    void unload_texture(unsigned int id) override {
        if (id < textures_.size() && textures_[id].texture) {
            textures_[id] = TextureEntry{};
            filter_.invalidate();
        }
    }

    void clear(Color color) override {
        frame_.clear(color);
        drawn_ = {};  // what was drawn of the frame so far will be painted over
    }

    void draw_texture(unsigned int id, const Rectangle& source, const platform::ScreenRect& dest,
                      Color tint) override {
        frame_.add_quad(id, source, dest, tint);
    }

    void draw_text(const char* text, int x, int y, int font_size, Color color) override {
        frame_.add_text(text, x, y, font_size, color);
    }

    bool read_frame(platform::Image& image, std::string& error) override {
        if (!renderer_) {
            error = "no window is open";
            return false;
        }
        // The pixels come from the renderer, so the recording so far is drawn first; the rest of
        // the frame is drawn over it at present, which may not skip a frame that was read.
        draw_frame();
        frame_read_ = true;
        int w = 0;
        int h = 0;
        if (SDL_GetRendererOutputSize(renderer_.get(), &w, &h) != 0) {
            error = SDL_GetError();
            return false;
        }
        image.width = w;
        image.height = h;
        image.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), BLANK);
        if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_RGBA32,
                                 image.pixels.data(), w * static_cast<int>(sizeof(Color))) != 0) {
            error = SDL_GetError();
            return false;
        }
        // The window is opaque, whatever alpha the frame buffer keeps.
        for (Color& pixel : image.pixels) {
            pixel.a = 255;
        }
        return true;
    }

    bool set_fullscreen(bool on, std::string& error) override {
        if (!window_) {
            error = "no window is open";
            return false;
        }
        if (SDL_SetWindowFullscreen(window_.get(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
            error = SDL_GetError();
            return false;
        }
        filter_.invalidate();  // the size-change event covers most mode changes, but not all
        return true;
    }

    // Draws and presents the recorded frame, unless the window still shows exactly that picture;
    // a frame to capture or one read back is always drawn, since its pixels come from the
    // renderer.
    void present(int) override {
        const bool forced = !capture_path_.empty() || std::exchange(frame_read_, false);
        if (!renderer_ || (!forced && !filter_.must_draw(frame_))) {
            frame_.reset();
            drawn_ = {};
            return;
        }
        draw_frame();
        if (!capture_path_.empty()) {
            save_capture();
        }
        SDL_RenderPresent(renderer_.get());
        filter_.drawn(frame_);
        drawn_ = {};
        ++frame_number_;
        evict_unused_text();
    }

    void poll_input(platform::InputSink& sink) override {
        if (!window_) {
            return;
        }
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            switch (event.type) {
                case SDL_QUIT:
                    sink.close_requested();
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    if (event.key.repeat != 0) {
                        break;  // auto-repeat is not a new press
                    }
                    sink.key_event(platform::key_from_scancode(event.key.keysym.scancode),
                                   event.type == SDL_KEYDOWN);
                    break;
                }
                case SDL_TEXTINPUT:
                    report_typed_text(event.text, sink);
                    break;
                case SDL_RENDER_TARGETS_RESET:
                case SDL_RENDER_DEVICE_RESET:
                    filter_.invalidate();
                    break;
                case SDL_WINDOWEVENT:
                    if (may_lose_picture(event.window.event)) {
                        filter_.invalidate();
                    }
                    if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                        sink.window_resized(event.window.data1, event.window.data2);
                    } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                        sink.focus_lost();
                    } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                        sink.close_requested();
                    }
                    break;
                default:
                    gamepads_.event(event, sink);
                    break;
            }
        }
    }

    float finish_frame(int target_fps) override {
        if (!window_) {
            return 0.0f;
        }
        if (target_fps != schedule_.fps()) {
            schedule_.start(last_frame_end_, target_fps);
        }
        platform::wait_until(schedule_.next_deadline(last_frame_end_));
        const std::int64_t end = platform::monotonic_ns();
        const float seconds = static_cast<float>(static_cast<double>(end - last_frame_end_) / 1e9);
        last_frame_end_ = end;
        return seconds;
    }

    float initial_frame_time() const override { return 0.0f; }

    // SDL shows a message box before SDL_Init and without a window; it fails without a display.
    bool show_error_message(const char* title, const char* text) override {
        return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
    }

    std::string capture_path_;
    std::string font_file_;

    std::uint64_t frames_presented() const { return frame_number_; }

    std::string renderer_name() const {
        SDL_RendererInfo info;
        if (!renderer_ || SDL_GetRendererInfo(renderer_.get(), &info) != 0) {
            return {};
        }
        return info.name;
    }

private:
    static void set_texture_modes(SDL_Texture* texture) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    }

    Owned<SDL_Texture> make_texture(SDL_Surface* surface) {
        Owned<SDL_Texture> texture(SDL_CreateTextureFromSurface(renderer_.get(), surface));
        if (texture) {
            set_texture_modes(texture.get());
        }
        return texture;
    }

    // The part of the recorded frame not drawn yet, in submission order: the clear, then quads
    // and text lines.
    void draw_frame() {
        if (frame_.cleared() && !drawn_.clear) {
            const Color c = frame_.clear_color();
            SDL_SetRenderDrawColor(renderer_.get(), c.r, c.g, c.b, c.a);
            SDL_RenderClear(renderer_.get());
        }
        const std::vector<platform::QuadDraw>& quads = frame_.quads();
        const std::vector<platform::TextLine>& texts = frame_.texts();
        auto text = texts.begin() + static_cast<std::ptrdiff_t>(drawn_.texts);
        for (std::size_t i = drawn_.quads; i <= quads.size(); ++i) {
            for (; text != texts.end() && text->quads_before == i; ++text) {
                draw_text_line(*text);
            }
            if (i < quads.size()) {
                draw_quad(quads[i]);
            }
        }
        flush();
        drawn_ = {frame_.cleared(), quads.size(), texts.size()};
    }

    void draw_quad(const platform::QuadDraw& quad) {
        if (quad.texture_id >= textures_.size() || !textures_[quad.texture_id].texture) {
            return;
        }
        const TextureEntry& entry = textures_[quad.texture_id];
        const Rectangle& source = quad.source;
        push_quad(entry.texture.get(), quad.dest, source.x / entry.width, source.y / entry.height,
                  (source.x + source.width) / entry.width,
                  (source.y + source.height) / entry.height, quad.tint);
    }

    void draw_text_line(const platform::TextLine& line) {
        const TextTexture* rendered = text_texture(line.text, line.font_size);
        if (rendered == nullptr) {
            return;
        }
        const auto left = static_cast<float>(line.x);
        const auto top = static_cast<float>(line.y);
        const platform::ScreenRect dest{left, top, left + static_cast<float>(rendered->width),
                                        top + static_cast<float>(rendered->height)};
        push_quad(rendered->texture.get(), dest, 0.0f, 0.0f, 1.0f, rendered->bottom, line.color);
    }

    void push_quad(SDL_Texture* texture, const platform::ScreenRect& dest, float u0, float v0,
                   float u1, float v1, Color tint) {
        if (texture != batch_texture_) {
            flush();
            batch_texture_ = texture;
        }
        const SDL_Color c{tint.r, tint.g, tint.b, tint.a};
        // Corners snap to whole pixels. At an odd window size the camera puts tile edges on
        // half pixels, where the rasteriser leaves a row of pixels to neither neighbour (a black
        // seam) or samples the next atlas cell; neighbours share an edge coordinate, so they
        // snap to the same pixel and meet exactly.
        const auto snap = [](float coordinate) { return std::floor(coordinate + 0.5f); };
        const float left = snap(dest.left);
        const float top = snap(dest.top);
        const float right = snap(dest.right);
        const float bottom = snap(dest.bottom);
        const std::size_t first = vertices_.size();
        vertices_.resize(first + 4);
        SDL_Vertex* v = vertices_.data() + first;
        v[0] = SDL_Vertex{{left, top}, c, {u0, v0}};
        v[1] = SDL_Vertex{{right, top}, c, {u1, v0}};
        v[2] = SDL_Vertex{{right, bottom}, c, {u1, v1}};
        v[3] = SDL_Vertex{{left, bottom}, c, {u0, v1}};
    }

    void flush() {
        const std::size_t quads = vertices_.size() / 4;
        if (quads > 0 && renderer_) {
            // Indices for two triangles per quad; the pattern only ever grows.
            while (indices_.size() < quads * 6) {
                const int base = static_cast<int>(indices_.size() / 6) * 4;
                indices_.insert(indices_.end(),
                                {base, base + 1, base + 2, base, base + 2, base + 3});
            }
            SDL_RenderGeometry(renderer_.get(), batch_texture_, vertices_.data(),
                               static_cast<int>(vertices_.size()), indices_.data(),
                               static_cast<int>(quads * 6));
        }
        discard_batch();
    }

    void discard_batch() {
        vertices_.clear();
        batch_texture_ = nullptr;
    }

    TTF_Font* font(int size) {
        auto it = fonts_.find(size);
        if (it != fonts_.end()) {
            return it->second.get();
        }
        if (!font_searched_) {
            font_searched_ = true;
            font_file_ =
                libraries_.ttf() && libraries_.fontconfig() ? find_font_file() : std::string{};
            if (font_file_.empty()) {
                std::fprintf(stderr,
                             "DrawText: no font found through fontconfig; text is not drawn\n");
            }
        }
        if (font_file_.empty()) {
            return nullptr;
        }
        Owned<TTF_Font> opened(TTF_OpenFont(font_file_.c_str(), size));
        if (!opened || !fit_font_size(opened.get(), size)) {
            if (!font_failed_) {
                font_failed_ = true;
                std::fprintf(stderr, "DrawText: cannot open font \"%s\": %s\n", font_file_.c_str(),
                             TTF_GetError());
            }
            return nullptr;
        }
        return fonts_.emplace(size, std::move(opened)).first->second.get();
    }

    const TextTexture* text_texture(const std::string& text, int size) {
        std::pair<int, std::string> key{size, text};
        auto it = text_cache_.find(key);
        if (it != text_cache_.end()) {
            it->second.last_used = frame_number_;
            return &it->second;
        }
        TTF_Font* f = font(size);
        if (f == nullptr) {
            return nullptr;
        }
        const SDL_Color white{255, 255, 255, 255};
        const Owned<SDL_Surface> surface(TTF_RenderUTF8_Blended(f, text.c_str(), white));
        if (!surface) {
            return nullptr;
        }
        Owned<SDL_Texture> texture = make_texture(surface.get());
        if (!texture) {
            return nullptr;
        }
        // The line is drawn in its box, size pixels high, even if a glyph reaches below it.
        const int height = std::min(surface->h, size);
        TextTexture entry{std::move(texture), surface->w, height,
                          static_cast<float>(height) / static_cast<float>(surface->h),
                          frame_number_};
        return &text_cache_.emplace(std::move(key), std::move(entry)).first->second;
    }

    // Strings not drawn for a few seconds are dropped, so text that changes every frame (a
    // position, a counter) does not pile up textures.
    void evict_unused_text() {
        constexpr std::uint64_t check_every = 64;  // frames
        if (frame_number_ % check_every != 0) {
            return;
        }
        std::erase_if(text_cache_, [now = frame_number_](const auto& item) {
            constexpr std::uint64_t keep_for = 256;  // frames without use
            return now - item.second.last_used > keep_for;
        });
    }

    void save_capture() {
        const std::string path = std::exchange(capture_path_, std::string{});
        int w = 0;
        int h = 0;
        SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
        const Owned<SDL_Surface> surface(
            SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_BGR24));
        if (!surface || SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_BGR24,
                                             surface->pixels, surface->pitch) != 0) {
            std::fprintf(stderr, "capture_next_frame: cannot read the frame: %s\n", SDL_GetError());
            return;
        }
        const std::string partial = path + ".partial";
        if (SDL_SaveBMP(surface.get(), partial.c_str()) != 0 ||
            std::rename(partial.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "capture_next_frame: cannot write \"%s\": %s\n", path.c_str(),
                         SDL_GetError());
        }
    }

    SdlLibraries libraries_;
    Gamepads gamepads_;
    Owned<SDL_Window> window_;
    Owned<SDL_Renderer> renderer_;
    std::vector<TextureEntry> textures_;                             // indexed by texture id
    std::unordered_map<int, Owned<TTF_Font>> fonts_;                 // by pixel size
    std::map<std::pair<int, std::string>, TextTexture> text_cache_;  // by pixel size and text
    bool font_searched_ = false;
    bool font_failed_ = false;

    std::vector<SDL_Vertex> vertices_;  // the open batch, four per quad
    std::vector<int> indices_;
    SDL_Texture* batch_texture_ = nullptr;
    platform::FrameRecord frame_;  // what the frame being built draws, until its present
    platform::PresentFilter filter_;
    // How much of frame_ is already in the renderer (a read draws the frame so far).
    struct DrawnPart {
        bool clear = false;
        std::size_t quads = 0;
        std::size_t texts = 0;
    };
    DrawnPart drawn_;
    bool frame_read_ = false;  // read_frame read the frame being built: it must be presented

    platform::FrameSchedule schedule_;
    std::int64_t last_frame_end_ = 0;  // nanoseconds
    std::uint64_t frame_number_ = 0;   // frames drawn and presented
};

// Never destroyed: like the window, SDL and the GL driver stay until the process ends. Tearing
// them down at exit would only unload the GL driver, after which its own leftovers show up as
// leaks that no longer name the library they came from.
SdlBackend& instance() {
    static SdlBackend* const backend = new SdlBackend;
    return *backend;
}

}  // namespace

namespace platform {

Backend& backend() {
    return instance();
}

}  // namespace platform

namespace sdl_testing {

void capture_next_frame(const std::string& path) {
    instance().capture_path_ = path;
}

std::string renderer_name() {
    return instance().renderer_name();
}

std::string font_path() {
    return instance().font_file_;
}

std::uint64_t frames_presented() {
    return instance().frames_presented();
}

int fitted_line_height(const std::string& font_file, int pixels) {
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        return -1;
    }
    const Owned<TTF_Font> font(TTF_OpenFont(font_file.c_str(), pixels));
    return font && fit_font_size(font.get(), pixels) ? TTF_FontHeight(font.get()) : -1;
}

}  // namespace sdl_testing
