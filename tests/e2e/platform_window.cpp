// A real window through the SDL backend, for the end-to-end test to look at and drive.
//
//   larch_platform_window ATLAS CAPTURE.bmp   draws a fixed scene, captures frame 30 to the BMP
//                                             and the first frame after a resize to
//                                             CAPTURE-resized.bmp, reports key D and resizes on
//                                             standard output, and runs until Esc or the close
//                                             control; exits 1 if no window could be opened.
//   larch_platform_window ATLAS --still READ.bmp
//                                             draws the scene without DrawFPS, so every frame is
//                                             the same, and prints "frames N presented P" every
//                                             60 frames; runs until Esc. F12 reads two frames
//                                             back with LoadImageFromScreen after the scene's
//                                             draws: one equal to the frame on screen, to
//                                             READ.bmp, then one with a marker cell drawn
//                                             before the read, to READ-marked.bmp. F11 toggles
//                                             full screen. Each prints "read" or "fullscreen 0|1",
//                                             then "presented B A", the count before and after
//                                             its frame.
//   larch_platform_window ATLAS --bench       times frames of 25,600 tile quads and two text
//                                             lines, without a frame-rate limit.
//   larch_platform_window ATLAS --gamepad GUID
//                                             attaches a virtual game controller, feeds it
//                                             and prints what the gamepad calls read back
//                                             ("ok ..." or "FAIL ..." per check), with a second
//                                             one that takes over when the first goes; says
//                                             whether SDL knows a mapping for GUID (the test's
//                                             mapping file; "-": not asked); exits 1 on a
//                                             failure.
//
// The scene, through a camera with target (168, 168), zoom 4 and offset the window's centre,
// (640, 360) before any resize:
//   grass cell (5, 0) at world (160, 160), tint (50, 120, 25)   -> screen 608..671 x 328..391
//   player cell (25, 0) at world (176, 160), tint (30, 100, 120) -> screen 672..735 x 328..391
//   a block of 3 x 2 grass cells from world (96, 176), tint (50, 120, 25)
//                                                                -> screen 352..543 x 392..519
//   DrawFPS at (5, 5); "Larch 0123" at (5, 25), size 20, RED; "Grid: (10,10)" at (10, 45),
//   size 20, YELLOW.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/raylib.hpp"
#include "platform/sdl/testing.hpp"

namespace {

constexpr const char* TITLE = "Larch platform check";
constexpr Camera2D CAMERA{{640.0f, 360.0f}, {168.0f, 168.0f}, 0.0f, 4.0f};
constexpr Color GRASS_TINT{50, 120, 25, 255};

// The scene of this file's header, without the frame-rate counter.
void draw_scene(Texture2D atlas, Camera2D camera) {
    ClearBackground(BLACK);
    BeginMode2D(camera);
    DrawTextureRec(atlas, Rectangle{80, 0, 16, 16}, Vector2{160, 160}, GRASS_TINT);
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 2; ++row) {
            DrawTextureRec(
                atlas, Rectangle{80, 0, 16, 16},
                Vector2{static_cast<float>(96 + 16 * column), static_cast<float>(176 + 16 * row)},
                GRASS_TINT);
        }
    }
    DrawTextureRec(atlas, Rectangle{400, 0, 16, 16}, Vector2{176, 160}, Color{30, 100, 120, 255});
    // Wholly off-screen: culled, and must not show anywhere.
    DrawTextureRec(atlas, Rectangle{80, 0, 16, 16}, Vector2{-400, -400}, WHITE);
    EndMode2D();
    DrawText("Larch 0123", 5, 25, 20, RED);
    DrawText("Grid: (10,10)", 10, 45, 20, YELLOW);
}

int run_scene(const char* atlas_path, const char* capture_path) {
    InitWindow(1280, 720, TITLE);
    SetTargetFPS(60);
    const Texture2D atlas = LoadTexture(atlas_path);
    if (!WindowShouldClose()) {
        std::printf("renderer %s, atlas %dx%d\n", platform::sdl::testing::renderer_name().c_str(),
                    atlas.width, atlas.height);
    }
    Camera2D camera = CAMERA;
    std::string resized_capture = capture_path;
    if (resized_capture.ends_with(".bmp")) {
        resized_capture.resize(resized_capture.size() - 4);
    }
    resized_capture += "-resized.bmp";
    bool resize_captured = false;
    long frame = 0;
    int presses = 0;
    int held_frames = 0;
    while (!WindowShouldClose()) {
        if (IsKeyPressed(KEY_D)) {
            ++presses;
            std::printf("pressed D %d\n", presses);
        }
        if (IsKeyDown(KEY_D)) {
            ++held_frames;
            if (held_frames == 45) {
                std::printf("held D %d frames\n", held_frames);
            }
        } else if (held_frames > 0) {
            std::printf("released D after %d frames, presses %d\n", held_frames, presses);
            held_frames = 0;
        }
        bool capture_resized = false;
        if (IsWindowResized()) {
            std::printf("resized %d %d\n", GetScreenWidth(), GetScreenHeight());
            camera.offset = {static_cast<float>(GetScreenWidth()) / 2.0f,
                             static_cast<float>(GetScreenHeight()) / 2.0f};
            capture_resized = !resize_captured;
            resize_captured = true;
        }

        BeginDrawing();
        draw_scene(atlas, camera);
        DrawFPS(5, 5);
        if (frame == 30) {
            platform::sdl::testing::capture_next_frame(capture_path);
        }
        if (capture_resized) {
            platform::sdl::testing::capture_next_frame(resized_capture);
        }
        EndDrawing();
        if (frame == 31) {
            std::printf("captured, font %s\n", platform::sdl::testing::font_path().c_str());
        }
        ++frame;
    }
    std::printf("closed after %ld frames\n", frame);
    return IsWindowReady() ? 0 : 1;
}

// Writes a LoadImageFromScreen image as a 24-bit BMP, as the capture does; false on failure.
bool save_image_bmp(const Image& image, const std::string& path) {
    SDL_Surface* rgba = SDL_CreateRGBSurfaceWithFormatFrom(
        image.data, image.width, image.height, 32, image.width * 4, SDL_PIXELFORMAT_RGBA32);
    SDL_Surface* bgr =
        rgba == nullptr ? nullptr : SDL_ConvertSurfaceFormat(rgba, SDL_PIXELFORMAT_BGR24, 0);
    const bool saved = bgr != nullptr && SDL_SaveBMP(bgr, path.c_str()) == 0;
    SDL_FreeSurface(bgr);
    SDL_FreeSurface(rgba);
    return saved;
}

// The same picture every frame: only a window event, a full-screen toggle or a read-back can
// make the backend present again.
int run_still(const char* atlas_path, const std::string& read_path) {
    InitWindow(1280, 720, TITLE);
    SetTargetFPS(60);
    const Texture2D atlas = LoadTexture(atlas_path);
    std::string marked_path = read_path;
    if (marked_path.ends_with(".bmp")) {
        marked_path.resize(marked_path.size() - 4);
    }
    marked_path += "-marked.bmp";
    long frame = 0;
    int reads = 0;  // frames still to read back: 2 after F12, the equal one first
    while (!WindowShouldClose()) {
        const bool toggle = IsKeyPressed(KEY_F11);
        if (toggle) {
            ToggleFullscreen();
        }
        if (IsKeyPressed(KEY_F12)) {
            reads = 2;
        }
        const std::uint64_t before = platform::sdl::testing::frames_presented();
        BeginDrawing();
        draw_scene(atlas, CAMERA);
        if (reads == 1) {
            // Grass at world (208, 160): screen 800..863 x 328..391.
            BeginMode2D(CAMERA);
            DrawTextureRec(atlas, Rectangle{80, 0, 16, 16}, Vector2{208, 160}, GRASS_TINT);
            EndMode2D();
        }
        const int read = reads;
        if (read > 0) {
            const Image image = LoadImageFromScreen();
            const std::string& path = read == 2 ? read_path : marked_path;
            if (image.data == nullptr || !save_image_bmp(image, path)) {
                std::printf("read FAIL: cannot save \"%s\"\n", path.c_str());
            }
            UnloadImage(image);
            --reads;
        }
        EndDrawing();
        const auto after =
            static_cast<unsigned long long>(platform::sdl::testing::frames_presented());
        if (read == 2) {
            std::printf("read presented %llu %llu\n", static_cast<unsigned long long>(before),
                        after);
        } else if (read == 1) {
            std::printf("read marked\n");
        }
        if (toggle) {
            std::printf("fullscreen %d presented %llu %llu\n", IsWindowFullscreen() ? 1 : 0,
                        static_cast<unsigned long long>(before), after);
        }
        if (++frame % 60 == 0) {
            std::printf(
                "frames %ld presented %llu\n", frame,
                static_cast<unsigned long long>(platform::sdl::testing::frames_presented()));
            std::fflush(
                stdout);  // Windows' C runtime buffers whole blocks even when asked for lines
        }
    }
    return IsWindowReady() ? 0 : 1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int run_bench(const char* atlas_path) {
    InitWindow(1280, 720, TITLE);
    SetTargetFPS(0);
    const Texture2D atlas = LoadTexture(atlas_path);
    if (WindowShouldClose() || atlas.id == 0) {
        return 1;
    }
    // The game's worst case: 5 x 5 chunks of 32 x 32 tiles around chunk (0, 0).
    struct Tile {
        Rectangle source;
        Vector2 position;
        Color tint;
    };
    std::vector<Tile> tiles;
    for (int gx = -64; gx < 96; ++gx) {
        for (int gy = -64; gy < 96; ++gy) {
            const float column = static_cast<float>((gx * 7 + gy * 3) % 2 == 0 ? 5 : 19);
            tiles.push_back(Tile{Rectangle{column * 16, 0, 16, 16},
                                 Vector2{static_cast<float>(gx * 16), static_cast<float>(gy * 16)},
                                 Color{50, 120, 25, 255}});
        }
    }
    using clock = std::chrono::steady_clock;
    constexpr int frames_per_run = 200;
    std::vector<double> submit_runs;
    std::vector<double> frame_runs;
    for (int run = 0; run < 11; ++run) {  // run 0 warms up
        double submit = 0.0;
        double whole = 0.0;
        for (int f = 0; f < frames_per_run; ++f) {
            const auto t0 = clock::now();
            // A pixel's move every other frame: each frame differs from the one on screen, so
            // every frame is drawn and presented.
            Camera2D camera = CAMERA;
            camera.target.x += static_cast<float>(f % 2);
            BeginDrawing();
            ClearBackground(BLACK);
            BeginMode2D(camera);
            for (const Tile& t : tiles) {
                DrawTextureRec(atlas, t.source, t.position, t.tint);
            }
            EndMode2D();
            DrawText("POS: [10,10] : NOTHING | Chunk: [0,0] : Forest | MODE: INTERACT", 5, 25, 20,
                     RED);
            DrawText("Grid: (10,10) Chunk: (0,0) Local: (10,10)", 10, 45, 20, YELLOW);
            const auto t1 = clock::now();
            EndDrawing();
            const auto t2 = clock::now();
            submit += std::chrono::duration<double, std::milli>(t1 - t0).count();
            whole += std::chrono::duration<double, std::milli>(t2 - t0).count();
        }
        if (run > 0) {
            submit_runs.push_back(submit / frames_per_run);
            frame_runs.push_back(whole / frames_per_run);
        }
    }
    std::printf("renderer %s: %zu quads + 2 text lines, median of 10 runs x %d frames\n",
                platform::sdl::testing::renderer_name().c_str(), tiles.size(), frames_per_run);
    std::printf("submission %.3f ms/frame, whole frame (with present) %.3f ms/frame\n",
                median(submit_runs), median(frame_runs));
    return 0;
}

// Runs frames until the condition holds, at most two seconds' worth; true if it came.
template <class Condition>
bool frames_until(Condition condition) {
    for (int frame = 0; frame < 120; ++frame) {
        if (condition()) {
            return true;
        }
        BeginDrawing();
        ClearBackground(BLACK);
        EndDrawing();
    }
    return condition();
}

// A virtual game controller whose buttons and axes are SDL's own, in SDL's order; null (said
// on standard output) when SDL cannot make one.
SDL_Joystick* attach_virtual_pad() {
    const int index = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    SDL_Joystick* pad = index < 0 ? nullptr : SDL_JoystickOpen(index);
    if (pad == nullptr) {
        std::printf("FAIL cannot attach a virtual controller: %s\n", SDL_GetError());
    }
    return pad;
}

// Device indices move as pads come and go, so the pad is found by its instance.
void detach_virtual_pad(SDL_Joystick* pad) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    SDL_JoystickClose(pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            return;
        }
    }
}

int run_gamepad(const char* mapping_guid) {
    InitWindow(320, 200, TITLE);
    SetTargetFPS(60);
    if (WindowShouldClose()) {
        return 1;
    }
    int failures = 0;
    const auto check = [&failures](bool ok, const char* what) {
        std::printf("%s %s\n", ok ? "ok" : "FAIL", what);
        failures += ok ? 0 : 1;
    };
    if (std::strcmp(mapping_guid, "-") != 0) {
        char* mapping =
            SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(mapping_guid));
        check(mapping != nullptr, "the mapping file was added");
        SDL_free(mapping);
    }

    check(!IsGamepadAvailable(0), "no gamepad before one is attached");
    SDL_Joystick* pad = attach_virtual_pad();
    if (pad == nullptr) {
        return 1;
    }
    check(frames_until([] { return IsGamepadAvailable(0); }), "attached pad is available");

    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    check(frames_until([] { return IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN); }),
          "A is the bottom face button, down");
    check(IsGamepadButtonPressed(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN), "pressed on its first frame");
    frames_until([] { return false; });
    check(IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN) &&
              !IsGamepadButtonPressed(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN),
          "held: down, not pressed again");
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
    check(frames_until([] { return !IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN); }),
          "released");

    const struct {
        SDL_GameControllerButton sdl;
        int button;
        const char* what;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_Y, GAMEPAD_BUTTON_RIGHT_FACE_UP, "Y is the top face button"},
        {SDL_CONTROLLER_BUTTON_B, GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, "B is the right face button"},
        {SDL_CONTROLLER_BUTTON_X, GAMEPAD_BUTTON_RIGHT_FACE_LEFT, "X is the left face button"},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, GAMEPAD_BUTTON_LEFT_FACE_UP, "d-pad up"},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GAMEPAD_BUTTON_LEFT_FACE_RIGHT, "d-pad right"},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GAMEPAD_BUTTON_LEFT_FACE_DOWN, "d-pad down"},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GAMEPAD_BUTTON_LEFT_FACE_LEFT, "d-pad left"},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GAMEPAD_BUTTON_LEFT_TRIGGER_1, "left shoulder"},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GAMEPAD_BUTTON_RIGHT_TRIGGER_1, "right shoulder"},
    };
    for (const auto& b : buttons) {
        SDL_JoystickSetVirtualButton(pad, b.sdl, SDL_PRESSED);
        const int button = b.button;
        check(frames_until([button] { return IsGamepadButtonPressed(0, button); }), b.what);
        SDL_JoystickSetVirtualButton(pad, b.sdl, SDL_RELEASED);
        check(frames_until([button] { return !IsGamepadButtonDown(0, button); }),
              (std::string(b.what) + ", released").c_str());
    }

    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    check(frames_until([] {
              return GetGamepadAxisMovement(0, GAMEPAD_AXIS_LEFT_X) == 1.0f &&
                     GetGamepadAxisMovement(0, GAMEPAD_AXIS_LEFT_Y) == -1.0f;
          }),
          "left stick right and up reads (1, -1)");
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 16384);
    check(frames_until([] {
              const float x = GetGamepadAxisMovement(0, GAMEPAD_AXIS_LEFT_X);
              return x > 0.49f && x < 0.51f;
          }),
          "half way reads 0.5");

    // A second pad waits while the first plays, and takes over, as it is, when the first goes.
    SDL_Joystick* second = attach_virtual_pad();
    if (second == nullptr) {
        return 1;
    }
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
    frames_until([] { return IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_RIGHT); });
    // One poll updates both pads: had the second played, its A would show by now.
    check(!IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN),
          "a second pad does not play while the first is there");
    detach_virtual_pad(pad);
    check(frames_until([] {
              return IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN) &&
                     !IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_RIGHT);
          }),
          "the second pad takes over when the first goes, holding its A");
    check(GetGamepadAxisMovement(0, GAMEPAD_AXIS_LEFT_X) == 0.0f, "with its own stick");
    detach_virtual_pad(second);
    check(frames_until([] { return !IsGamepadAvailable(0); }), "detached pad is gone");
    check(!IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN), "a gone pad holds nothing");
    std::printf("gamepad checks done, %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the test reads lines as they come
    if (argc == 4 && std::strcmp(argv[2], "--gamepad") == 0) {
        return run_gamepad(argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[2], "--still") == 0) {
        return run_still(argv[1], argv[3]);
    }
    if (argc != 3) {
        std::fprintf(
            stderr, "usage: %s ATLAS (CAPTURE.bmp | --still READ.bmp | --bench | --gamepad GUID)\n",
            argv[0]);
        return 2;
    }
    if (std::strcmp(argv[2], "--bench") == 0) {
        return run_bench(argv[1]);
    }
    return run_scene(argv[1], argv[2]);
}
