// The raylib-style calls, implemented once over whichever backend is linked.
#include <array>
#include <bitset>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.hpp"
#include "platform/raylib.hpp"

namespace platform {
namespace {

// A slot outlives its texture: unloading only marks it dead, so its id is not handed out again and
// an old Texture2D cannot name a newer texture.
struct TextureSlot {
    bool alive = false;
};

// All the state behind the raylib-style calls. The backend writes input into it through the
// InputSink methods while EndDrawing polls, and the query functions below only read what that poll
// left, apart from the two queue readers, which also advance their read positions.
class Frontend final : public InputSink {
public:
    // Characters beyond the 16 that fit in one poll are dropped; the earliest are kept.
    void char_typed(int codepoint) override {
        if (typed_count < typed.size()) {
            typed[typed_count++] = codepoint;
        }
    }
    void key_event(int key, bool down) override {
        // Must run before keyboard.set, which marks the key as held: asked afterwards, is_held
        // would be true for each new press and nothing would be queued. An auto-repeated down is
        // kept out by the same test.
        if (down && !keyboard.is_held(key) && key > 0 && pressed_count < pressed.size()) {
            pressed[pressed_count++] = key;
        }
        keyboard.set(key, down);
        if (down && key != 0 && key == exit_key) {
            close_request = true;
        }
    }
    void window_resized(int new_width, int new_height) override {
        // An event that repeats the known size, such as the one InitWindow stored, does not count
        // as a resize.
        if (new_width != width || new_height != height) {
            width = new_width;
            height = new_height;
            resized = true;
        }
    }
    void close_requested() override { close_request = true; }
    // Nothing held reports its release while the window is in the background (SDL holds back
    // a pad's events then too), so keys and pad both let go.
    void focus_lost() override {
        // Clears only what is held. A press that came earlier in the same poll still shows for its
        // one frame.
        keyboard.release_all();
        gamepad.release_all();
        mouse_buttons.release_all();
    }
    void key_repeated(int key) override {
        // is_held is false for a key outside 1..511, which also keeps the index within the bitset;
        // set() would throw beyond it.
        if (keyboard.is_held(key)) {
            repeated.set(static_cast<std::size_t>(key));
        }
    }
    void mouse_moved(float x, float y) override { mouse = {x, y}; }
    void mouse_button(int button, bool down) override {
        if (button >= MOUSE_BUTTON_LEFT && button <= MOUSE_BUTTON_MIDDLE) {
            mouse_buttons.set(button + 1, down);
        }
    }
    void mouse_wheel(float notches) override { wheel += notches; }
    void gamepad_connected(bool connected) override {
        if (connected) {
            gamepad.available = true;
        } else {
            gamepad.disconnect();
        }
    }
    void gamepad_button(int button, bool down) override {
        // Input counts only after gamepad_connected(true), so a late event cannot leave a button
        // held on a pad that has gone.
        if (gamepad.available) {
            gamepad.buttons.set(button, down);
        }
    }
    void gamepad_axis(int axis, float value) override {
        if (gamepad.available && axis >= 0 && axis < GAMEPAD_AXIS_COUNT) {
            gamepad.axes[axis] = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
        }
    }

    bool window_ready = false;
    bool window_failed = false;  // InitWindow was called and could not open a window
    bool close_request = false;
    bool resized = false;  // the window changed size during the last input poll
    bool fullscreen = false;
    int width = 0;   // pixels
    int height = 0;  // pixels
    unsigned int flags = 0;
    int fps_target = 0;       // frames per second; 0 = no limit
    float frame_time = 0.0f;  // seconds, length of the previous frame
    int culled = 0;  // DrawTextureRec calls dropped as off-screen since the last EndDrawing
    // Bound once, when the state is built; DrawTextureRec draws through it rather than asking
    // backend() for each quad.
    Backend* out = &backend();
    KeyboardState keyboard;
    // The characters typed during the last poll, in order; GetCharPressed reads them from
    // typed_read on.
    std::array<int, 16> typed{};
    std::size_t typed_count = 0;
    std::size_t typed_read = 0;
    // The keys pressed during the last poll, in order; GetKeyPressed reads them from
    // pressed_read on.
    std::array<int, 16> pressed{};
    std::size_t pressed_count = 0;
    std::size_t pressed_read = 0;
    std::bitset<512> repeated;  // keys that auto-repeated during the last poll
    int exit_key = KEY_ESCAPE;
    Vector2 mouse{0.0f, 0.0f};     // window pixels
    ButtonEdges<4> mouse_buttons;  // a raylib MouseButton + 1 (0 is no button)
    float wheel = 0.0f;            // notches during the last poll
    GamepadState gamepad;
    FpsCounter fps;
    CameraTransform camera;
    // The dead first slot makes 1 the first id given out, so a zeroed Texture2D, as a failed load
    // returns, draws nothing.
    std::vector<TextureSlot> textures{TextureSlot{}};  // indexed by id; id 0 is never alive
};

// Asks the backend for a first frame time, so that GetFrameTime has a value before any EndDrawing
// has measured one.
Frontend fresh_frontend() {
    Frontend fresh;
    fresh.frame_time = backend().initial_frame_time();
    return fresh;
}

// Built on first use rather than at program start, so it does not depend on the order in which
// static objects are initialised.
Frontend& state() {
    static Frontend instance = fresh_frontend();
    return instance;
}

}  // namespace

void reset_frontend() {
    // Assigns over the one instance, so references from state() and input_sink() stay valid.
    // Texture ids start again at 1, and the backend is not told here.
    state() = fresh_frontend();
}
InputSink& input_sink() {
    return state();
}
void set_frame_time(float seconds) {
    state().frame_time = seconds;
}
unsigned int config_flags() {
    return state().flags;
}
int target_fps() {
    return state().fps_target;
}

}  // namespace platform

using platform::backend;
using platform::state;

bool InitDisplay(void) {
    return backend().open_display();
}

void InitWindow(int width, int height, const char* title) {
    auto& s = state();
    if (s.window_ready) {
        std::fprintf(stderr, "InitWindow: a window is already open\n");
        return;
    }
    s.width = width;
    s.height = height;
    s.window_ready = backend().open_window(width, height, title ? title : "", s.flags);
    // Remembered so that LoadTextureAtLeast can return empty textures without a warning for each.
    s.window_failed = !s.window_ready;
}

bool ShowErrorMessage(const char* title, const char* text) {
    return backend().show_error_message(title ? title : "", text ? text : "");
}

bool IsWindowReady(void) {
    return state().window_ready;
}

// Flags take effect when the window is created, so after InitWindow they are only recorded.
void SetConfigFlags(unsigned int flags) {
    // Flags add up over several calls; none is ever taken away here.
    state().flags |= flags;
}

void SetTargetFPS(int fps) {
    state().fps_target = fps > 0 ? fps : 0;
}

bool WindowShouldClose(void) {
    // True without a window as well, so a loop that tests this first ends before drawing a frame
    // if InitWindow failed. A close request stays set until reset_frontend.
    return !state().window_ready || state().close_request;
}

int GetScreenWidth(void) {
    return state().width;
}
int GetScreenHeight(void) {
    return state().height;
}
bool IsWindowResized(void) {
    return state().resized;
}
float GetFrameTime(void) {
    return state().frame_time;
}

void ToggleFullscreen(void) {
    auto& s = state();
    if (!s.window_ready) {
        return;
    }
    std::string error;
    // The record flips only once the backend has agreed, so after a failure IsWindowFullscreen
    // still tells the mode in use and the next call tries the same change again.
    if (backend().set_fullscreen(!s.fullscreen, error)) {
        s.fullscreen = !s.fullscreen;
    } else {
        std::fprintf(stderr, "ToggleFullscreen: %s\n", error.c_str());
    }
}

bool IsWindowFullscreen(void) {
    return state().fullscreen;
}

void SetWindowState(unsigned int flags) {
    auto& s = state();
    // Only the resizable flag is acted on; other bits are ignored and not recorded.
    if (s.window_ready && (flags & FLAG_WINDOW_RESIZABLE) != 0) {
        s.flags |= FLAG_WINDOW_RESIZABLE;
        backend().set_resizable(true);
    }
}

void SetWindowMinSize(int width, int height) {
    if (state().window_ready && width > 0 && height > 0) {
        backend().set_minimum_size(width, height);
    }
}

void SetWindowIcon(Image image) {
    // The format is checked because the data is read below as an array of Color, four bytes a
    // pixel. The pixels are copied, so the caller still owns the image.
    if (!state().window_ready || image.data == nullptr || image.width <= 0 || image.height <= 0 ||
        image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) {
        return;
    }
    platform::Image icon;
    icon.width = image.width;
    icon.height = image.height;
    const auto* pixels = static_cast<const Color*>(image.data);
    icon.pixels.assign(pixels, pixels + static_cast<std::size_t>(image.width) *
                                            static_cast<std::size_t>(image.height));
    backend().set_icon(icon);
}

// On failure the result has null data and zero size, which UnloadImage accepts, since
// free(nullptr) does nothing. On success the caller owns the pixels.
Image LoadImageFromScreen(void) {
    assert(!state().camera.active && "LoadImageFromScreen: not inside BeginMode2D");
    Image result{nullptr, 0, 0, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    if (!state().window_ready) {
        return result;
    }
    platform::Image frame;
    std::string error;
    if (!backend().read_frame(frame, error)) {
        std::fprintf(stderr, "LoadImageFromScreen: cannot read the frame: %s\n", error.c_str());
        return result;
    }
    const std::size_t bytes = frame.pixels.size() * sizeof(Color);
    // malloc, as raylib's images are: UnloadImage frees what any loader made.
    result.data = std::malloc(bytes);
    if (result.data == nullptr) {
        std::fprintf(stderr, "LoadImageFromScreen: out of memory for %zu bytes\n", bytes);
        return result;
    }
    std::memcpy(result.data, frame.pixels.data(), bytes);
    result.width = frame.width;
    result.height = frame.height;
    return result;
}

void UnloadImage(Image image) {
    std::free(image.data);
}

void BeginDrawing(void) {
    state().camera.active = false;
}

void ClearBackground(Color color) {
    backend().clear(color);
}

// Ends one frame and gathers the input for the next. The picture is presented first, then the
// per-poll state is cleared, then polling fills it again. Clearing after poll_input would wipe the
// new presses, characters and wheel notches before the game saw them; not clearing would repeat
// the old ones.
void EndDrawing(void) {
    auto& s = state();
    s.camera.active = false;
    // Hands over the number of culled quads and restarts the count in one step.
    backend().present(std::exchange(s.culled, 0));
    s.keyboard.begin_poll();
    s.gamepad.buttons.begin_poll();
    s.typed_count = 0;
    s.typed_read = 0;
    s.pressed_count = 0;
    s.pressed_read = 0;
    s.repeated.reset();
    s.mouse_buttons.begin_poll();
    s.wheel = 0.0f;
    s.resized = false;
    backend().poll_input(s);
    // Comes after the poll; the length it returns is what GetFrameTime reports during the next
    // frame and what the rate counter takes in.
    s.frame_time = backend().finish_frame(s.fps_target);
    s.fps.add_frame(s.frame_time);
}

// The camera is never rotated: the game's rotation is always 0, and the layer does not turn.
void BeginMode2D(Camera2D camera) {
    assert(camera.rotation == 0.0f && "BeginMode2D: a rotated camera is not supported");
    state().camera = {true, camera};
}
void EndMode2D(void) {
    state().camera.active = false;
}

Texture2D LoadTexture(const char* fileName) {
    return LoadTextureAtLeast(fileName, 1, 1);
}

Texture2D LoadTextureAtLeast(const char* fileName, int minWidth, int minHeight) {
    auto& s = state();
    if (s.window_failed) {
        return Texture2D{};  // the failed window was reported once; nothing can be loaded
    }
    const char* path = fileName ? fileName : "";
    // The next free id, which is claimed only by the push_back below. If decoding or the backend
    // fails, the table is unchanged and the next load tries the same id. A failed decode never
    // reaches the backend.
    const auto id = static_cast<unsigned int>(s.textures.size());
    std::string error;
    platform::Image image;
    if (!platform::load_png(path, minWidth, minHeight, image, error) ||
        !backend().load_texture(id, path, image, error)) {
        std::fprintf(stderr, "WARNING: LoadTexture: cannot load \"%s\": %s\n", path, error.c_str());
        return Texture2D{};
    }
    s.textures.push_back(platform::TextureSlot{true});
    return Texture2D{id, image.width, image.height};
}

void UnloadTexture(Texture2D texture) {
    auto& s = state();
    // Unloading the empty texture, an unknown id or the same texture twice does nothing, so the
    // backend hears of each loaded id at most once.
    if (texture.id == 0 || texture.id >= s.textures.size() || !s.textures[texture.id].alive) {
        return;
    }
    s.textures[texture.id].alive = false;
    backend().unload_texture(texture.id);
}

void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint) {
    auto& s = state();
    if (texture.id >= s.textures.size() || !s.textures[texture.id].alive) {
        return;  // the empty texture, or one already unloaded, draws nothing
    }
    // Cells are never mirrored: a source of zero or negative size draws nothing.
    if (!(source.width > 0.0f && source.height > 0.0f)) {
        return;
    }
    // Drawn at the source's own size; only the camera scales it. A 16 x 16 cell at (100, 50), with
    // target (90, 40), zoom 2 and no offset, covers (20, 20) to (52, 52) on screen.
    const Rectangle dest{position.x, position.y, source.width, source.height};
    const platform::ScreenRect screen = s.camera.apply(dest);
    if (platform::is_offscreen(screen, static_cast<float>(s.width), static_cast<float>(s.height))) {
        ++s.culled;
        return;
    }
    s.out->draw_texture(texture.id, source, screen, tint);
}

// Text is drawn in screen pixels only, as the overlay is: never inside BeginMode2D.
void DrawText(const char* text, int posX, int posY, int fontSize, Color color) {
    assert(!state().camera.active && "DrawText: text is not drawn through a camera");
    if (text == nullptr || text[0] == '\0' || fontSize < 1) {
        return;
    }
    backend().draw_text(text, posX, posY, fontSize, color);
}

int MeasureText(const char* text, int fontSize) {
    if (text == nullptr || text[0] == '\0' || fontSize < 1) {
        return 0;
    }
    return backend().measure_text(text, fontSize);
}

void DrawFPS(int posX, int posY) {
    const int fps = state().fps.fps();
    // The temporary string lives until the call returns. Going through DrawText means this must
    // not be called inside BeginMode2D either.
    DrawText(platform::fps_text(fps).c_str(), posX, posY, 20, platform::fps_color(fps));
}

bool IsKeyDown(int key) {
    return state().keyboard.is_down(key);
}
// Gives one character per call, oldest first, then 0. What is left unread is lost at the next
// EndDrawing, so callers loop until 0.
int GetCharPressed(void) {
    auto& s = state();
    return s.typed_read < s.typed_count ? s.typed[s.typed_read++] : 0;
}

bool IsKeyPressed(int key) {
    return state().keyboard.is_pressed(key);
}

bool IsKeyPressedRepeat(int key) {
    // The range is tested first because bitset::test throws for an index of 512 or more.
    return key > 0 && key < 512 && state().repeated.test(static_cast<std::size_t>(key));
}

int GetKeyPressed(void) {
    auto& s = state();
    return s.pressed_read < s.pressed_count ? s.pressed[s.pressed_read++] : 0;
}

Vector2 GetMousePosition(void) {
    return state().mouse;
}

bool IsMouseButtonPressed(int button) {
    // The range is tested before adding 1, so -1 cannot become the "no button" 0 and the largest
    // int cannot overflow.
    return button >= MOUSE_BUTTON_LEFT && button <= MOUSE_BUTTON_MIDDLE &&
           state().mouse_buttons.is_pressed(button + 1);
}

float GetMouseWheelMove(void) {
    return state().wheel;
}

void SetExitKey(int key) {
    // 0 turns the exit key off, as key_event never matches it; closing the window still works.
    state().exit_key = key;
}

bool IsGamepadAvailable(int gamepad) {
    // Only pad 0 exists here; the other gamepad calls ask this first, so any other index reads as
    // released and at rest.
    return gamepad == 0 && state().gamepad.available;
}

bool IsGamepadButtonDown(int gamepad, int button) {
    return IsGamepadAvailable(gamepad) && state().gamepad.buttons.is_down(button);
}

bool IsGamepadButtonPressed(int gamepad, int button) {
    return IsGamepadAvailable(gamepad) && state().gamepad.buttons.is_pressed(button);
}

float GetGamepadAxisMovement(int gamepad, int axis) {
    // An unknown axis gives 0, the same as a stick at rest, and never indexes outside the array.
    if (!IsGamepadAvailable(gamepad) || axis < 0 || axis >= platform::GAMEPAD_AXIS_COUNT) {
        return 0.0f;
    }
    return state().gamepad.axes[axis];
}
