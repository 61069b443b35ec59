// Cost of one frame's submission through the platform layer, headless backend: 25,600 tile
// quads (5 x 5 chunks of 32 x 32 tiles, the game's worst case) and two overlay text lines.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "platform/headless.hpp"
#include "platform/raylib.hpp"

namespace {

struct TileDraw {
    Rectangle source;
    Vector2 position;
    Color tint;
};

std::vector<TileDraw> world_tiles() {
    std::vector<TileDraw> tiles;
    for (int gx = -64; gx < 96; ++gx) {
        for (int gy = -64; gy < 96; ++gy) {
            const float column = (gx * 7 + gy * 3) % 2 == 0 ? 5.0f : 19.0f;
            const Vector2 position{static_cast<float>(gx * 16), static_cast<float>(gy * 16)};
            tiles.push_back(TileDraw{Rectangle{column * 16.0f, 0.0f, 16.0f, 16.0f}, position,
                                     Color{50, 120, 25, 255}});
        }
    }
    return tiles;
}

void draw_frames(benchmark::State& state, Camera2D camera) {
    headless::reset();
    InitWindow(1280, 720, "Benchmark");
    const auto atlas_path =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "assets" / "tiles.png";
    const Texture2D atlas = LoadTexture(atlas_path.string().c_str());
    if (atlas.id == 0) {
        state.SkipWithError("cannot load the atlas");
        return;
    }
    const std::vector<TileDraw> tiles = world_tiles();
    for (auto _ : state) {
        BeginDrawing();
        ClearBackground(BLACK);
        BeginMode2D(camera);
        for (const TileDraw& t : tiles) {
            DrawTextureRec(atlas, t.source, t.position, t.tint);
        }
        EndMode2D();
        DrawText("POS: [10,10] : NOTHING | Chunk: [0,0] : Forest | MODE: INTERACT", 5, 25, 20, RED);
        DrawText("Grid: (10,10) Chunk: (0,0) Local: (10,10)", 10, 45, 20, YELLOW);
        EndDrawing();
        headless::clear_frames();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tiles.size()));
    headless::reset();
}

// The game's camera: zoom 4 on the player's start, so most quads fall outside the window.
void BM_DrawWorldBatch(benchmark::State& state) {
    draw_frames(state, Camera2D{{640.0f, 360.0f}, {168.0f, 168.0f}, 0.0f, 4.0f});
}
BENCHMARK(BM_DrawWorldBatch)->Unit(benchmark::kMicrosecond);

// Zoomed out until every quad is on screen: nothing is culled, every quad is recorded.
void BM_DrawWorldBatchAllVisible(benchmark::State& state) {
    draw_frames(state, Camera2D{{640.0f, 360.0f}, {256.0f, 256.0f}, 0.0f, 0.25f});
}
BENCHMARK(BM_DrawWorldBatchAllVisible)->Unit(benchmark::kMicrosecond);

}  // namespace
