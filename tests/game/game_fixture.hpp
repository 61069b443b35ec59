// A fresh game in its own temporary working directory, started through the real start-up and
// run frame by frame through the headless backend.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "game/app.hpp"
#include "game/controls.hpp"
#include "game/messages.hpp"
#include "game/player.hpp"
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_file.hpp"
#include "world/math.hpp"
#include "world/tiles.hpp"

namespace larch::testing {

using app::player;
using app::world;

// The repository's atlas, found from this file's own path.
inline std::filesystem::path source_atlas() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "assets" /
           "tiles.png";
}

// The chunk's file in the game's world, as the world names it.
inline std::filesystem::path chunk_file(Vec2i chunk) {
    return chunk_file_path(world, chunk);
}

inline Vec2i chunk_of(Vec2i grid) {
    return world_pos_to_chunk_pos(vec2i_to_vec2(grid));
}

inline Vec2i player_grid() {
    return vec2_to_vec2i(get_player_grid_position(player));
}

// The 23 bytes of the tile record at a local position, read straight from a chunk file; empty
// when the file is missing or short.
inline std::vector<unsigned char> file_tile_record(Vec2i chunk, Vec2i local) {
    std::ifstream in(chunk_file(chunk), std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    const size_t offset =
        16 + TILE_RECORD_SIZE * static_cast<size_t>(CHUNK_SIZE * local.x + local.y);
    if (bytes.size() < offset + TILE_RECORD_SIZE) {
        return {};
    }
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + TILE_RECORD_SIZE)};
}

// The record nothing_tile is stored as: cell (0, 0), tint (0, 0, 0, 255), NOTHING, false, NONE.
inline std::vector<unsigned char> nothing_record() {
    std::vector<unsigned char> record(TILE_RECORD_SIZE, 0);
    record[19] = 255;
    return record;
}

// Draws of the player: its atlas cell (25, 0) and its tint.
inline constexpr Color PLAYER_TINT{30, 100, 120, 255};

// Rectangles have no operator==; compare them field by field.
inline std::tuple<float, float, float, float> fields(const Rectangle& r) {
    return {r.x, r.y, r.width, r.height};
}

inline bool is_player_draw(const platform::headless::TextureDraw& draw) {
    return fields(draw.source) == fields(Rectangle{400.0f, 0.0f, 16.0f, 16.0f}) &&
           draw.tint == PLAYER_TINT;
}

class GameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::reset();
        player = Player{};
        world = World{};
        std::filesystem::create_directory("assets");
        if (with_atlas_) {
            std::filesystem::copy_file(source_atlas(), "assets/tiles.png");
        }
        // The player's own controls file must not reach a test; a test may write one here.
        larch::testing::set_env("XDG_CONFIG_HOME", config_dir().c_str());
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(start_up(), std::nullopt);
        start_up_output_ = ::testing::internal::GetCapturedStdout();
        // Every fixture is a first start, whose hint would be in its first seconds of frames;
        // the tests of the hint look at it themselves.
        first_start_messages_ = app::messages;
        app::messages = MessageLog{};
    }

    void TearDown() override {
        world = World{};
        player = Player{};
        platform::headless::reset();
    }

    // Runs one frame with these keys held (they go down before it and stay down).
    void frame(std::initializer_list<int> held = {}) {
        hold(held);
        run_frame();
    }

    // Runs one frame with these keys down for that frame only.
    void tap(std::initializer_list<int> keys) {
        hold(keys);
        run_frame();
        release(keys);
    }

    void hold(std::initializer_list<int> keys) {
        for (int key : keys) {
            platform::headless::set_key_down(key, true);
        }
    }

    void release(std::initializer_list<int> keys) {
        for (int key : keys) {
            platform::headless::set_key_down(key, false);
        }
    }

    // Writes a tile into the loaded chunk store without saving (its chunk is loaded first).
    void put(Vec2i grid, const Tile& tile) {
        Chunk& chunk = get_chunk(world, chunk_of(grid));
        set_chunk_tile(chunk, tile, get_local_chunk_pos(grid));
    }

    // Makes the cells within `radius` of `centre` plain grass, so walks go where a test says.
    void lay_grass(Vec2i centre, int64_t radius) {
        for (int64_t x = centre.x - radius; x <= centre.x + radius; ++x) {
            for (int64_t y = centre.y - radius; y <= centre.y + radius; ++y) {
                put({x, y}, grass_tile);
            }
        }
    }

    void place_player(Vec2i grid) {
        player.position = {static_cast<float>(grid.x * TILE_SIZE),
                           static_cast<float>(grid.y * TILE_SIZE)};
    }

    // Where start-up looks for larch/controls.toml on systems with XDG directories.
    std::string config_dir() const { return (dir_.path() / "config").string(); }
    // The controls file start-up reads, as this system places it.
    static std::string controls_file() { return controls_path(); }
    // Writes `text` as the controls file.
    static void write_controls(const std::string& text) {
        const std::filesystem::path file = controls_file();
        if (file.has_parent_path()) {
            std::filesystem::create_directories(file.parent_path());
        }
        std::ofstream(file) << text;
    }

    bool with_atlas_ = true;
    TempDir dir_;
    ScopedCwd cwd_{dir_.path()};
    std::string start_up_output_;
    MessageLog first_start_messages_;  // the lines start-up showed
};

}  // namespace larch::testing
