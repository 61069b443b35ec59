// The SDL backend's window: the video driver, the window and its renderer, events, full
// screen, the frame rate and the error box.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/raylib.hpp"
#include "platform/sdl/backend.hpp"
#include "platform/sdl/system.hpp"

namespace platform::sdl {

namespace {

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
void report_typed_text(const SDL_TextInputEvent& text, InputSink& sink) {
    for (const int codepoint : utf8_code_points(text.text)) {
        sink.char_typed(codepoint);
    }
}

// raylib's MouseButton of an SDL button; -1 for the others (the side buttons).
int mouse_button_of(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return MOUSE_BUTTON_LEFT;
        case SDL_BUTTON_RIGHT:
            return MOUSE_BUTTON_RIGHT;
        case SDL_BUTTON_MIDDLE:
            return MOUSE_BUTTON_MIDDLE;
        default:
            return -1;
    }
}

}  // namespace

// Before SDL starts, while the process has one thread, so that changing the environment races
// with no reader.
void SdlBackend::prepare_environment() {
    if (std::exchange(environment_ready_, true)) {
        return;
    }
    gamepads_.take_mapping_file();
    prepare_video_environment();
}

bool SdlBackend::open_display() {
    prepare_environment();
    std::string error;
    if (!init_video(error)) {
        std::fprintf(stderr, "InitDisplay: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool SdlBackend::open_window(int width, int height, const char* title, unsigned int flags) {
    prepare_environment();
    std::string error;
    if (!init_video(error)) {
        std::fprintf(stderr, "InitWindow: cannot open a %dx%d window: %s\n", width, height,
                     error.c_str());
        return false;
    }
    text_.start();
    // The name the desktop shows for the program where it names no window (a screensaver
    // inhibitor's list, for one).
    SDL_SetHint(SDL_HINT_APP_NAME, title);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Draws go only through the renderer, so it may queue them until present even when a
    // driver is forced with SDL_RENDER_DRIVER (which otherwise turns queueing off).
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    // Hidden until the renderer exists: an OpenGL renderer may replace the window with a new
    // one, and only the final window should ever appear.
    resizable_ = (flags & FLAG_WINDOW_RESIZABLE) != 0;
    const Uint32 resizable = resizable_ ? SDL_WINDOW_RESIZABLE : 0;
    window_.reset(SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, SDL_WINDOW_HIDDEN | resizable));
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
    last_frame_end_ = monotonic_ns();
    return true;
}

bool SdlBackend::set_fullscreen(bool on, std::string& error) {
    if (!window_) {
        error = "no window is open";
        return false;
    }
    if (SDL_SetWindowFullscreen(window_.get(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        error = SDL_GetError();
        return false;
    }
    // SDL ignores resizing asked for while the window is full screen, and on X11 leaves it with
    // its windowed size as both its least and its largest: what the window was asked to be
    // comes back with it.
    if (!on) {
        apply_resizing();
    }
    filter_.invalidate();  // the size-change event covers most mode changes, but not all
    return true;
}

void SdlBackend::set_resizable(bool resizable) {
    resizable_ = resizable;
    apply_resizing();
}

void SdlBackend::set_minimum_size(int width, int height) {
    min_width_ = width;
    min_height_ = height;
    apply_resizing();
}

void SdlBackend::apply_resizing() {
    if (!window_ || (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0) {
        return;
    }
    // Only what differs is set: each call may also resize the window, which while the window
    // manager is still taking it out of full screen would keep it at the screen's size.
    int min_width = 0;
    int min_height = 0;
    SDL_GetWindowMinimumSize(window_.get(), &min_width, &min_height);
    if (min_width_ > 0 && min_height_ > 0 &&
        (min_width != min_width_ || min_height != min_height_)) {
        SDL_SetWindowMinimumSize(window_.get(), min_width_, min_height_);
    }
    if (((SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_RESIZABLE) != 0) != resizable_) {
        SDL_SetWindowResizable(window_.get(), resizable_ ? SDL_TRUE : SDL_FALSE);
    }
}

void SdlBackend::poll_input(InputSink& sink) {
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
                    // Auto-repeat is not a new press.
                    if (event.type == SDL_KEYDOWN) {
                        sink.key_repeated(key_from_scancode(event.key.keysym.scancode));
                    }
                    break;
                }
                sink.key_event(key_from_scancode(event.key.keysym.scancode),
                               event.type == SDL_KEYDOWN);
                break;
            }
            case SDL_TEXTINPUT:
                report_typed_text(event.text, sink);
                break;
            case SDL_MOUSEMOTION:
                sink.mouse_moved(static_cast<float>(event.motion.x),
                                 static_cast<float>(event.motion.y));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (const int button = mouse_button_of(event.button.button); button >= 0) {
                    sink.mouse_moved(static_cast<float>(event.button.x),
                                     static_cast<float>(event.button.y));
                    sink.mouse_button(button, event.type == SDL_MOUSEBUTTONDOWN);
                }
                break;
            case SDL_MOUSEWHEEL:
                // preciseY: a touchpad's fractions of a notch too; a flipped wheel (natural
                // scrolling) reports its movement as the fingers go, so it is turned back.
                sink.mouse_wheel(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED
                                     ? -event.wheel.preciseY
                                     : event.wheel.preciseY);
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

float SdlBackend::finish_frame(int target_fps) {
    if (!window_) {
        return 0.0f;
    }
    if (target_fps != schedule_.fps()) {
        schedule_.start(last_frame_end_, target_fps);
    }
    wait_until(schedule_.next_deadline(last_frame_end_));
    const std::int64_t end = monotonic_ns();
    const float seconds = static_cast<float>(static_cast<double>(end - last_frame_end_) / 1e9);
    last_frame_end_ = end;
    return seconds;
}

// SDL shows a message box before SDL_Init and without a window; it fails without a display.
bool SdlBackend::show_error_message(const char* title, const char* text) {
    return show_error_box(title, text);
}

}  // namespace platform::sdl
