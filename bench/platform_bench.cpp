// Cost of one frame's submission through the platform layer, headless backend: the loaded world
// drawn through the game's camera, and 25,600 tile quads (5 x 5 chunks of 32 x 32 tiles) all on
// screen at once; each frame with the overlay's two text lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "game/draw.hpp"
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"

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

// A fresh headless window and the repository's atlas; id 0 (and the benchmark skipped) when the
// atlas cannot be loaded.
Texture2D open_window_with_atlas(benchmark::State& state) {
    platform::headless::reset();
    InitWindow(1280, 720, "Benchmark");
    const auto atlas_path =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "assets" / "tiles.png";
    const Texture2D atlas = LoadTexture(atlas_path.string().c_str());
    if (atlas.id == 0) {
        state.SkipWithError("cannot load the atlas");
    }
    return atlas;
}

// One frame: what draw_world_part draws through the camera, then the overlay's two lines.
template <typename DrawWorldPart>
void draw_frame(Camera2D camera, DrawWorldPart draw_world_part) {
    BeginDrawing();
    ClearBackground(BLACK);
    BeginMode2D(camera);
    draw_world_part();
    EndMode2D();
    DrawText("POS: [10,10] : NOTHING | Chunk: [0,0] : Forest | MODE: INTERACT", 5, 25, 20, RED);
    DrawText("Grid: (10,10) Chunk: (0,0) Local: (10,10)", 10, 45, 20, YELLOW);
    EndDrawing();
    platform::headless::clear_frames();
}

void draw_frames(benchmark::State& state, Camera2D camera) {
    const Texture2D atlas = open_window_with_atlas(state);
    if (atlas.id == 0) {
        return;
    }
    const std::vector<TileDraw> tiles = world_tiles();
    for (auto _ : state) {
        draw_frame(camera, [&] {
            for (const TileDraw& t : tiles) {
                DrawTextureRec(atlas, t.source, t.position, t.tint);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tiles.size()));
    platform::headless::reset();
}

// Side x side loaded chunks around chunk (0, 0) (the game holds 5 x 5), every tile grass or
// water, drawn through the game's camera at the start with the overlay's two lines. Only the
// tiles in view are visited, so the count of loaded chunks hardly matters.
void BM_DrawWorldBatch(benchmark::State& state) {
    const Texture2D atlas = open_window_with_atlas(state);
    if (atlas.id == 0) {
        return;
    }
    larch::World loaded;
    const int64_t half = state.range(0) / 2;
    for (int64_t cx = -half; cx <= half; ++cx) {
        for (int64_t cy = -half; cy <= half; ++cy) {
            larch::Chunk chunk{};
            chunk.position = {cx, cy};
            for (int64_t x = 0; x < larch::CHUNK_SIZE; ++x) {
                for (int64_t y = 0; y < larch::CHUNK_SIZE; ++y) {
                    larch::set_chunk_tile(
                        chunk, (x * 7 + y * 3) % 2 == 0 ? larch::grass_tile : larch::water_tile,
                        {x, y});
                }
            }
            loaded.chunks.emplace(chunk.position, chunk);
        }
    }
    const Camera2D camera{{640.0f, 360.0f}, {168.0f, 168.0f}, 0.0f, 4.0f};
    for (auto _ : state) {
        draw_frame(camera, [&] { larch::draw_world(loaded, camera, atlas); });
    }
    state.counters["chunks"] = static_cast<double>(loaded.chunks.size());
    platform::headless::reset();
}
BENCHMARK(BM_DrawWorldBatch)->Arg(5)->Arg(9)->Unit(benchmark::kMicrosecond);

// Zoomed out until every quad is on screen: nothing is culled, every quad is recorded.
void BM_DrawWorldBatchAllVisible(benchmark::State& state) {
    draw_frames(state, Camera2D{{640.0f, 360.0f}, {256.0f, 256.0f}, 0.0f, 0.25f});
}
BENCHMARK(BM_DrawWorldBatchAllVisible)->Unit(benchmark::kMicrosecond);

}  // namespace
