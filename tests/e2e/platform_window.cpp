// A real window through the SDL backend, for the end-to-end test to look at and drive.
//
//   larch_platform_window ATLAS CAPTURE.bmp   draws a fixed scene, captures frame 30 to the BMP
//                                             and the first frame after a resize to
//                                             CAPTURE-resized.bmp, reports key D and resizes on
//                                             standard output, and runs until Esc or the close
//                                             control; exits 1 if no window could be opened.
//   larch_platform_window ATLAS --still       draws the scene without DrawFPS, so every frame is
//                                             the same, and prints "frames N presented P" every
//                                             60 frames; runs until Esc.
//   larch_platform_window ATLAS --bench       times frames of 25,600 tile quads and two text
//                                             lines, without a frame-rate limit.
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
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/raylib.hpp"
#include "platform/sdl_testing.hpp"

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
        std::printf("renderer %s, atlas %dx%d\n", sdl_testing::renderer_name().c_str(), atlas.width,
                    atlas.height);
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
            sdl_testing::capture_next_frame(capture_path);
        }
        if (capture_resized) {
            sdl_testing::capture_next_frame(resized_capture);
        }
        EndDrawing();
        if (frame == 31) {
            std::printf("captured, font %s\n", sdl_testing::font_path().c_str());
        }
        ++frame;
    }
    std::printf("closed after %ld frames\n", frame);
    return IsWindowReady() ? 0 : 1;
}

// The same picture every frame: only a window event can make the backend present again.
int run_still(const char* atlas_path) {
    InitWindow(1280, 720, TITLE);
    SetTargetFPS(60);
    const Texture2D atlas = LoadTexture(atlas_path);
    long frame = 0;
    while (!WindowShouldClose()) {
        BeginDrawing();
        draw_scene(atlas, CAMERA);
        EndDrawing();
        if (++frame % 60 == 0) {
            std::printf("frames %ld presented %llu\n", frame,
                        static_cast<unsigned long long>(sdl_testing::frames_presented()));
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
                sdl_testing::renderer_name().c_str(), tiles.size(), frames_per_run);
    std::printf("submission %.3f ms/frame, whole frame (with present) %.3f ms/frame\n",
                median(submit_runs), median(frame_runs));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the test reads lines as they come
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ATLAS (CAPTURE.bmp | --still | --bench)\n", argv[0]);
        return 2;
    }
    if (std::strcmp(argv[2], "--bench") == 0) {
        return run_bench(argv[1]);
    }
    if (std::strcmp(argv[2], "--still") == 0) {
        return run_still(argv[1]);
    }
    return run_scene(argv[1], argv[2]);
}
