// What the browser test compares the page with: the desktop game's frames and files, made by the
// game's own code on the headless backend.
//
//   larch_web_reference OUT_DIR ATLAS
//
// writes into OUT_DIR:
//   frame1.rgba, frame2.rgba  the first two frames of a fresh game, 1280 x 720 RGBA, rendered
//                             from the recorded draws exactly as the desktop composes them;
//   reload2.rgba              frame 2 of a game started on the world after the tree below was
//                             collected;
//   generated/X_Y.chunk       generate_chunk's file for every chunk within 4 of (0, 0);
//   collected/X_Y.chunk       the tree's chunk file once the tree is collected;
//   plan.json                 the walk from (10, 10) to a tile next to the nearest tree of
//                             chunk (0, 0) that is in view from the start, and the arrow that
//                             collects it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <queue>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/app.hpp"
#include "platform/headless/control.hpp"
#include "world/chunk_file.hpp"
#include "world/math.hpp"
#include "world/terrain.hpp"
#include "world/tiles.hpp"
#include "world/world_info.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int WIDTH = 1280;  // pixels: the game's window, and the test's page
constexpr int HEIGHT = 720;
constexpr larch::Vec2i START{10, 10};  // grid
constexpr int64_t TILE_PIXELS = 16;
constexpr int64_t ZOOM = 4;
constexpr int64_t REACH = 4;  // chunks around (0, 0) whose generated files are written

// pixel × tint / 255, rounded to nearest, per channel: the desktop's modulation, exactly.
unsigned char times(unsigned char a, unsigned char b) {
    return static_cast<unsigned char>((unsigned{a} * unsigned{b} + 127u) / 255u);
}

// Source-over onto an opaque pixel, exactly rounded.
void blend(Color source, unsigned char* out) {
    const unsigned a = source.a;
    const unsigned char rgb[3] = {source.r, source.g, source.b};
    for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<unsigned char>((rgb[c] * a + out[c] * (255u - a) + 127u) / 255u);
    }
    out[3] = 255;
}

int snap(float coordinate) {
    return static_cast<int>(std::floor(coordinate + 0.5f));
}

// One recorded frame as the desktop shows it: cleared, then every cell drawn nearest-neighbour
// onto its whole-pixel box, tinted, in order. Text is left out: the test compares the rows
// below the overlay.
std::vector<unsigned char> render(const platform::headless::Frame& frame,
                                  const platform::headless::LoadedTexture& atlas) {
    std::vector<unsigned char> pixels(static_cast<size_t>(WIDTH) * HEIGHT * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = frame.clear_color.r;
        pixels[i + 1] = frame.clear_color.g;
        pixels[i + 2] = frame.clear_color.b;
        pixels[i + 3] = 255;
    }
    for (const platform::headless::TextureDraw& draw : frame.textures) {
        const int left = snap(draw.dest.x);
        const int top = snap(draw.dest.y);
        const int right = snap(draw.dest.x + draw.dest.width);
        const int bottom = snap(draw.dest.y + draw.dest.height);
        const int sx = static_cast<int>(draw.source.x);
        const int sy = static_cast<int>(draw.source.y);
        const int sw = static_cast<int>(draw.source.width);
        const int sh = static_cast<int>(draw.source.height);
        for (int y = std::max(top, 0); y < std::min(bottom, HEIGHT); ++y) {
            for (int x = std::max(left, 0); x < std::min(right, WIDTH); ++x) {
                const int tx = sx + (x - left) * sw / (right - left);
                const int ty = sy + (y - top) * sh / (bottom - top);
                if (tx < 0 || ty < 0 || tx >= atlas.width || ty >= atlas.height) {
                    continue;
                }
                const Color texel =
                    atlas.pixels[static_cast<size_t>(ty) * static_cast<size_t>(atlas.width) +
                                 static_cast<size_t>(tx)];
                const Color tinted{times(texel.r, draw.tint.r), times(texel.g, draw.tint.g),
                                   times(texel.b, draw.tint.b), times(texel.a, draw.tint.a)};
                blend(tinted,
                      &pixels[(static_cast<size_t>(y) * WIDTH + static_cast<size_t>(x)) * 4]);
            }
        }
    }
    return pixels;
}

void write_file(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Runs a fresh game in `dir` for two frames and writes them as NAME1.rgba, NAME2.rgba.
void play_two_frames(const fs::path& dir, const fs::path& atlas, const fs::path& out,
                     const std::string& name) {
    fs::create_directories(dir / "assets");
    fs::copy_file(atlas, dir / "assets" / "tiles.png", fs::copy_options::overwrite_existing);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    platform::headless::reset();
    if (larch::start_up()) {
        throw std::runtime_error("the headless game did not start");
    }
    larch::run_frame();
    larch::run_frame();
    const platform::headless::LoadedTexture* texture =
        platform::headless::texture(larch::app::tilemap_image.id);
    if (texture == nullptr || platform::headless::frames().size() != 2) {
        throw std::runtime_error("the headless game drew no atlas");
    }
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<unsigned char> pixels = render(platform::headless::frames()[i], *texture);
        write_file(out / (name + std::to_string(i + 1) + ".rgba"), pixels.data(), pixels.size());
    }
    larch::shut_down();
    larch::app::world.lock = larch::WorldLock{};
    fs::current_path(previous);
}

larch::Tile tile_at(std::unordered_map<larch::Vec2i, larch::Chunk>& chunks, larch::Vec2i grid) {
    const larch::Vec2i chunk = larch::world_pos_to_chunk_pos(larch::vec2i_to_vec2(grid));
    auto found = chunks.find(chunk);
    if (found == chunks.end()) {
        found = chunks.emplace(chunk, larch::generate_chunk(chunk, larch::GAME_SEED)).first;
    }
    const larch::Vec2i local = larch::get_local_chunk_pos(grid);
    return found->second.tiles[static_cast<size_t>(local.x)][static_cast<size_t>(local.y)];
}

struct Step {
    larch::Vec2i offset;
    const char* walk;   // KeyboardEvent.code of the key that steps this way
    const char* arrow;  // and of the arrow that acts this way
};
constexpr std::array<Step, 4> STEPS{{
    {{0, -1}, "KeyW", "ArrowUp"},
    {{0, 1}, "KeyS", "ArrowDown"},
    {{-1, 0}, "KeyA", "ArrowLeft"},
    {{1, 0}, "KeyD", "ArrowRight"},
}};

bool in_view(larch::Vec2i grid) {
    // The start camera: target (168, 168) world pixels at the window's centre, zoom 4.
    const int64_t left = (grid.x * TILE_PIXELS - 168) * ZOOM + WIDTH / 2;
    const int64_t top = (grid.y * TILE_PIXELS - 168) * ZOOM + HEIGHT / 2;
    return left >= 0 && top >= 0 && left + TILE_PIXELS * ZOOM <= WIDTH &&
           top + TILE_PIXELS * ZOOM <= HEIGHT;
}

struct Plan {
    std::vector<larch::Vec2i> path;  // grid positions after each step
    std::vector<std::string> keys;
    std::string arrow;
    larch::Vec2i tree;
};

// Breadth-first over tiles that do not block, within chunk (0, 0), to the first tile next to a
// tree of that chunk in view from the start.
std::optional<Plan> plan_walk() {
    std::unordered_map<larch::Vec2i, larch::Chunk> chunks;
    std::unordered_map<larch::Vec2i, std::pair<larch::Vec2i, const char*>> came_from;
    std::queue<larch::Vec2i> open;
    open.push(START);
    came_from[START] = {START, nullptr};
    const auto inside = [](larch::Vec2i p) {
        return p.x >= 0 && p.y >= 0 && p.x < larch::CHUNK_SIZE && p.y < larch::CHUNK_SIZE;
    };
    while (!open.empty()) {
        const larch::Vec2i here = open.front();
        open.pop();
        for (const Step& step : STEPS) {
            const larch::Vec2i next{here.x + step.offset.x, here.y + step.offset.y};
            if (!inside(next)) {
                continue;
            }
            const larch::Tile tile = tile_at(chunks, next);
            if (tile.interactable && tile.interaction == larch::TREE && in_view(next)) {
                Plan plan;
                plan.arrow = step.arrow;
                plan.tree = next;
                for (larch::Vec2i p = here; p != START; p = came_from[p].first) {
                    plan.path.push_back(p);
                    plan.keys.emplace_back(came_from[p].second);
                }
                std::reverse(plan.path.begin(), plan.path.end());
                std::reverse(plan.keys.begin(), plan.keys.end());
                return plan;
            }
            if (tile.type != larch::SOLID && !came_from.contains(next)) {
                came_from[next] = {here, step.walk};
                open.push(next);
            }
        }
    }
    return std::nullopt;
}

std::string json_position(larch::Vec2i p) {
    std::string text = "[";
    text += std::to_string(p.x);
    text += ',';
    text += std::to_string(p.y);
    text += ']';
    return text;
}

void write_chunk_bytes(const fs::path& path, const larch::Chunk& chunk) {
    const larch::ChunkBytes bytes = larch::encode_chunk(chunk);
    write_file(path, bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR ATLAS\n", argv[0]);
        return 2;
    }
    try {
        const fs::path out = fs::absolute(argv[1]);
        const fs::path atlas = fs::absolute(argv[2]);
        fs::create_directories(out / "generated");
        fs::create_directories(out / "collected");

        const std::optional<Plan> plan = plan_walk();
        if (!plan) {
            std::fprintf(stderr, "no tree of chunk (0, 0) in view can be reached\n");
            return 1;
        }
        for (int64_t x = -REACH; x <= REACH; ++x) {
            for (int64_t y = -REACH; y <= REACH; ++y) {
                const larch::Chunk chunk = larch::generate_chunk({x, y}, larch::GAME_SEED);
                write_chunk_bytes(out / "generated" / larch::chunk_file_name({x, y}), chunk);
            }
        }
        larch::Chunk collected = larch::generate_chunk({0, 0}, larch::GAME_SEED);
        larch::set_chunk_tile(collected, larch::nothing_tile, plan->tree);
        write_chunk_bytes(out / "collected" / larch::chunk_file_name({0, 0}), collected);

        play_two_frames(out / "fresh", atlas, out, "frame");
        const fs::path reload = out / "reload";
        fs::create_directories(reload / "data/worlds/test_world/chunks");
        fs::copy_file(out / "collected" / "0_0.chunk",
                      reload / "data/worlds/test_world/chunks/0_0.chunk");
        play_two_frames(reload, atlas, out, "reload");

        // Built piece by piece: every value is a number or a plain name.
        std::string json = "{\"width\":" + std::to_string(WIDTH);
        json += ",\"height\":" + std::to_string(HEIGHT);
        json += ",\"keys\":[";
        for (size_t i = 0; i < plan->keys.size(); ++i) {
            json += i == 0 ? "\"" : ",\"";
            json += plan->keys[i];
            json += '"';
        }
        json += "],\"path\":[";
        for (size_t i = 0; i < plan->path.size(); ++i) {
            json += i == 0 ? "" : ",";
            json += json_position(plan->path[i]);
        }
        json += "],\"arrow\":\"";
        json += plan->arrow;
        json += "\",\"tree\":";
        json += json_position(plan->tree);
        json += ",\"tree_line\":\"Collected Tree from ";
        json += larch::to_string(plan->tree);
        json += "\"}\n";
        write_file(out / "plan.json", json.data(), json.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "larch_web_reference: %s\n", error.what());
        return 1;
    }
    return 0;
}
