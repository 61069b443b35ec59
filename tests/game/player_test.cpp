/*
 * Drives the player through whole game frames with simulated keys, gamepad and frame times, then
 * checks position, step timer, mode, camera, tiles, chunk files and printed lines. A step reloads
 * the timer with MOVE_DELAY, and until it has run down to zero or below, movement, actions and
 * mode changes are ignored; many tests therefore wait out a number of frames between inputs.
 * Within a ready frame the order is fixed, and the tests pin it down: arrows act in the old mode
 * before a mode key switches it. Tests share the global player and world, which the fixture sets
 * up afresh each time.
 */
#include "game/player.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "game/app.hpp"
#include "game/game_fixture.hpp"
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"

namespace larch {
namespace {

using app::player;
using app::world;
using testing::GameFixture;
using testing::player_grid;

// A player with zeroed fields apart from its position in pixels, enough for the pure conversions
// and without a started game.
Player player_at(float x, float y) {
    Player p{};
    p.position = {x, y};
    return p;
}

// One position in four systems: world pixels, whole tiles, the chunk holding the tile, and the
// tile's place within that chunk, which runs from 0 to 31 even for negative positions.
struct WorkedPosition {
    Vector2 pixel;
    Vector2 grid;
    Vec2i chunk;
    Vec2i local;
};

TEST(GridCoordinates, WorkedPositionsConvertThroughEverySystem) {
    // Conversions round down, not towards zero. Pixel -1 is in tile -1, as -1/16 rounds down to
    // -1; that tile is in chunk -1, at local -1 + 32 = 31. Tile -33 is in chunk -2, at local -33 +
    // 64 = 31.
    const WorkedPosition cases[] = {
        {{160, 160}, {10, 10}, {0, 0}, {10, 10}},   {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
        {{511, 512}, {31, 32}, {0, 1}, {31, 0}},    {{512, -512}, {32, -32}, {1, -1}, {0, 0}},
        {{-16, -16}, {-1, -1}, {-1, -1}, {31, 31}}, {{-512, -528}, {-32, -33}, {-1, -2}, {0, 31}},
        {{-1, 15.5f}, {-1, 0}, {-1, 0}, {31, 0}},
    };
    for (const WorkedPosition& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pixel " << c.pixel.x << ", " << c.pixel.y);
        const Vector2 grid = get_player_grid_position(player_at(c.pixel.x, c.pixel.y));
        EXPECT_EQ(grid, c.grid);
        EXPECT_EQ(world_pos_to_chunk_pos(grid), c.chunk);
        EXPECT_EQ(get_local_chunk_pos(vec2_to_vec2i(grid)), c.local);
    }
}

// Lies well inside chunk (0, 0), so the short walks in these tests cross no chunk border.
constexpr Vec2i START{10, 10};
constexpr float FRAME_60 = 1.0f / 60.0f;

// The player starts at grid (10, 10) with grass all around it.
class PlayerTest : public GameFixture {
protected:
    // The grass needs a started world to go into, so the fixture's set-up comes first. Radius 3
    // clears cells 7 to 13 on both axes, which keeps generated trees out of the way.
    void SetUp() override {
        GameFixture::SetUp();
        lay_grass(START, 3);
    }
};

TEST_F(PlayerTest, StartsAtGridTenTenReadyInInteractModeWithTheCameraOnItsTile) {
    EXPECT_EQ(player_grid(), START);
    EXPECT_EQ(player.move_timer, 0.0f);
    EXPECT_EQ(player.mode, INTERACT);
    // Half of the 1280 by 720 window. The target below is the tile's centre: 10 * 16 + 8 = 168.
    EXPECT_EQ(player.camera.offset, (Vector2{640.0f, 360.0f}));
    EXPECT_EQ(player.camera.target, (Vector2{168.0f, 168.0f}));
    EXPECT_EQ(player.camera.rotation, 0.0f);
    EXPECT_EQ(player.camera.zoom, 4.0f);
}

TEST_F(PlayerTest, TapOfDMovesExactlyOneTileAndTheCameraFollows) {
    tap({KEY_D});
    // The key is already up again. Thirty frames outlast the cooldown, so a remembered press would
    // show as a second step.
    for (int i = 0; i < 30; ++i) {
        frame();
    }
    EXPECT_EQ(player_grid(), (Vec2i{11, 10}));
    EXPECT_EQ(player.position, (Vector2{176.0f, 160.0f}));
    EXPECT_EQ(player.camera.target, (Vector2{184.0f, 168.0f}));
}

// The chunks around the player as a set of (x, y), for comparing windows.
std::set<std::pair<int64_t, int64_t>> loaded_chunks() {
    // A set gives a fixed order, whatever order the world keeps its chunks in.
    std::set<std::pair<int64_t, int64_t>> loaded;
    for (const auto& [key, chunk] : world.chunks) {
        loaded.insert({key.x, key.y});
    }
    return loaded;
}

// Start-up brings in the window a step would, so a first step inside chunk (0, 0) changes
// nothing of it.
TEST_F(PlayerTest, StartUpLoadsTheTwentyFiveChunksAroundThePlayerAndTheFirstStepKeepsThem) {
    // Five by five chunks centred on chunk (0, 0), which holds the player. The loop also checks
    // that each one already has its file.
    std::set<std::pair<int64_t, int64_t>> window;
    for (int64_t y = -2; y <= 2; ++y) {
        for (int64_t x = -2; x <= 2; ++x) {
            window.insert({x, y});
            EXPECT_TRUE(std::filesystem::exists(testing::chunk_file({x, y}))) << x << "," << y;
        }
    }
    EXPECT_EQ(loaded_chunks(), window);
    // Tile 11 is still in chunk (0, 0), so the centre of the window stays where it was.
    tap({KEY_D});
    ASSERT_EQ(player_grid(), (Vec2i{11, 10}));
    EXPECT_EQ(loaded_chunks(), window);
}

struct HoldCase {
    float frame_time;        // seconds
    int frames;              // frames run with D held
    std::vector<int> steps;  // frames (0-based) in which the held key steps
};

// GoogleTest finds this by its name and argument type and uses it to describe the parameter in its
// output. The PrintTo functions below serve the same end.
void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << "frame time " << c.frame_time << " s";
}

class HoldTest : public PlayerTest, public ::testing::WithParamInterface<HoldCase> {};

// A held key steps again on the first frame by which the frame times after the step frame add
// up to 0.2 s; with 1/60 s frames a remainder of about 1e-8 s is left after 12 of them.
TEST_P(HoldTest, HeldKeyStepsOncePerMoveDelay) {
    const HoldCase& c = GetParam();
    // At 0.25 s a frame, twelve frames make twelve steps, from x = 10 to 22. The grass from SetUp
    // ends at 13, where a generated tree could stop the walk.
    lay_grass(START, 12);
    platform::headless::set_frame_time(c.frame_time);
    hold({KEY_D});
    std::vector<int> steps;
    float last_x = player.position.x;
    for (int i = 0; i < c.frames; ++i) {
        run_frame();
        // Positions change by whole tiles, so comparing floats exactly is sound here. One tile is
        // 16 pixels, and a double step within one frame would fail the check below.
        if (player.position.x != last_x) {
            EXPECT_EQ(player.position.x, last_x + 16.0f);
            steps.push_back(i);
            last_x = player.position.x;
        }
    }
    EXPECT_EQ(steps, c.steps);
}

// At 0.1 s the timer goes 0.2, 0.1, 0, and the frame that reaches 0 steps at once, hence every
// second frame. At 1/60 s twelve frames leave a trace above zero, so the thirteenth steps: 0, 13,
// 26, 39.
INSTANTIATE_TEST_SUITE_P(FrameTimes, HoldTest,
                         ::testing::Values(HoldCase{FRAME_60, 40, {0, 13, 26, 39}},
                                           HoldCase{0.1f, 20, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
                                           // Frames longer than the delay: a step every frame.
                                           HoldCase{
                                               0.25f, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}));

TEST_F(PlayerTest, TimerHoldsATinyRemainderAfterTwelveFramesOfOneSixtieth) {
    platform::headless::set_frame_time(FRAME_60);
    tap({KEY_D});
    // The timer is reloaded in the step frame and not counted down in it, so it holds the full
    // delay afterwards.
    EXPECT_EQ(player.move_timer, MOVE_DELAY);
    for (int i = 0; i < 12; ++i) {
        frame();
    }
    // Twelve times 1/60 s should make 0.2 s, but float rounding leaves a little over. This is why
    // a held key steps on the thirteenth frame and not on the twelfth.
    EXPECT_GT(player.move_timer, 0.0f);
    EXPECT_LT(player.move_timer, 1e-6f);
}

struct ComboCase {
    // Also becomes part of the test's name, so it must be unique within the list and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<int> keys;
    std::vector<Vec2i> solid;  // cells made SOLID (trees) before the frame
    Vec2i end;                 // grid position after one frame
    bool stepped;              // the timer was reloaded
};

void PrintTo(const ComboCase& c, std::ostream* os) {
    *os << c.name;
}

class ComboTest : public PlayerTest, public ::testing::WithParamInterface<ComboCase> {};

// Each movement key is tested from where the previous one left the player, in the order
// D, A, W, S, all in the same ready frame.
TEST_P(ComboTest, KeysHeldTogetherStepFromThePositionAtThatMoment) {
    const ComboCase& c = GetParam();
    // The trees replace grass laid in SetUp; cells not listed stay walkable.
    for (const Vec2i& cell : c.solid) {
        put(cell, tree_tile);
    }
    // All the keys are down before the single frame runs, so their order in the list does not
    // matter. With D and W and a tree at (11, 9), D goes first and reaches (11, 10), then W is
    // refused there, even though (10, 9) was never in the way.
    for (int key : c.keys) {
        platform::headless::set_key_down(key, true);
    }
    run_frame();
    EXPECT_EQ(player_grid(), c.end);
    // One successful step is enough to reload the timer. If each step is refused, it stays at the
    // 0 it had before.
    EXPECT_EQ(player.move_timer, c.stepped ? MOVE_DELAY : 0.0f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keys, ComboTest,
    ::testing::Values(
        ComboCase{"RightThenBackLeft",           {KEY_D, KEY_A},               {},                                     {10, 10}, true},
        ComboCase{"RightBlockedSoLeftFromStart", {KEY_D, KEY_A},               {{11, 10}},                             {9, 10},  true},
        ComboCase{"UpThenBackDown",              {KEY_W, KEY_S},               {},                                     {10, 10}, true},
        ComboCase{"UpBlockedSoDownFromStart",    {KEY_W, KEY_S},               {{10, 9}},                              {10, 11}, true},
        ComboCase{"Diagonal",                    {KEY_D, KEY_W},               {},                                     {11, 9},  true},
        ComboCase{"DiagonalRightBlocked",        {KEY_D, KEY_W},               {{11, 10}},                             {10, 9},  true},
        // (10, 9) is not tested: the up step starts from the cell the right step reached.
        ComboCase{"DiagonalAboveNewCellBlocked", {KEY_D, KEY_W},               {{11, 9}, {10, 9}},                     {11, 10}, true},
        ComboCase{"AllFourSteps",                {KEY_D, KEY_A, KEY_W, KEY_S}, {},                                     {10, 10}, true},
        ComboCase{"AllBlocked",                  {KEY_D, KEY_A, KEY_W, KEY_S}, {{11, 10}, {9, 10}, {10, 9}, {10, 11}}, {10, 10}, false}),
    [](const ::testing::TestParamInfo<ComboCase>& test) { return test.param.name; });
// clang-format on

struct TileCase {
    // Used as the test's name as well, under the same limits as in ComboCase.
    const char* name;
    Tile tile;
};

void PrintTo(const TileCase& c, std::ostream* os) {
    *os << c.name;
}

class SolidTileTest : public PlayerTest, public ::testing::WithParamInterface<TileCase> {};

TEST_P(SolidTileTest, StepIntoSolidTileIsRefusedWithoutTouchingTheTimer) {
    put({11, 10}, GetParam().tile);
    tap({KEY_D});
    EXPECT_EQ(player_grid(), START);
    EXPECT_EQ(player.move_timer, 0.0f);
    // No step, so no streaming: the window start-up loaded is all there is.
    EXPECT_EQ(world.chunks.size(), 25u);

    // The refused key does not start the cooling down: another key still steps this frame.
    tap({KEY_D, KEY_S});
    // S is tested after D within the frame, so this step would be missing if the refused D had
    // loaded the timer.
    EXPECT_EQ(player_grid(), (Vec2i{10, 11}));
}

INSTANTIATE_TEST_SUITE_P(Solids, SolidTileTest,
                         ::testing::Values(TileCase{"Tree", tree_tile},
                                           TileCase{"DoubleTree", double_tree_tile},
                                           TileCase{"Cactus", cactus_tile}),
                         [](const auto& test) { return test.param.name; });

class WalkableTileTest : public PlayerTest, public ::testing::WithParamInterface<TileCase> {};

TEST_P(WalkableTileTest, StepOntoWalkableTileMoves) {
    // Overwrites the grass to the right of the player, so the single D below meets exactly this
    // tile.
    put({11, 10}, GetParam().tile);
    tap({KEY_D});
    EXPECT_EQ(player_grid(), (Vec2i{11, 10}));
    EXPECT_EQ(player.move_timer, MOVE_DELAY);
}

// The last case has a tree's cell, tint and interaction but the type FOLIAGE, so a step onto it
// shows that the type alone decides.
INSTANTIATE_TEST_SUITE_P(
    Walkables, WalkableTileTest,
    ::testing::Values(TileCase{"Water", water_tile}, TileCase{"ShallowWater", shallow_water_tile},
                      TileCase{"Grass", grass_tile}, TileCase{"DeadBush", dead_bush_tile},
                      TileCase{"Nothing", nothing_tile},
                      // Only the type blocks, not the other fields.
                      TileCase{"TreeLookingFoliage",
                               Tile{{0, 1}, {10, 60, 15, 255}, FOLIAGE, true, TREE}}),
    [](const auto& test) { return test.param.name; });

TEST_F(PlayerTest, SolidStartCellCanBeLeftButNotEnteredAgain) {
    // The tree goes under the player. A step looks at the cell it enters and not at the one it
    // leaves, so the walk away succeeds.
    put(START, tree_tile);
    tap({KEY_D});
    ASSERT_EQ(player_grid(), (Vec2i{11, 10}));
    while (player.move_timer > 0.0f) {
        frame();
    }
    // The last frame can carry the timer below zero by part of a frame, so its value is noted
    // rather than assumed to be 0. A ready timer is not counted down further, which lets the check
    // below ask for equality.
    const float ready = player.move_timer;
    tap({KEY_A});
    EXPECT_EQ(player_grid(), (Vec2i{11, 10}));
    EXPECT_EQ(player.move_timer, ready);  // a refused step starts no cooling down
}

TEST_F(PlayerTest, RightAndLeftTogetherAcrossABorderStreamAfterEachStep) {
    // This sets the position alone and loads nothing; the window stays centred on chunk (0, 0)
    // until a step is made.
    place_player({31, 10});
    lay_grass({31, 10}, 1);
    tap({KEY_D, KEY_A});
    // D goes to x = 32 and A comes straight back in the same frame, so only the chunks and their
    // files show that the border was crossed.
    ASSERT_EQ(player_grid(), (Vec2i{31, 10}));
    // The step to x = 32 centred the window on chunk (1, 0), which brought in column 3; the
    // step back dropped it again, writing its files.
    for (int64_t y = -2; y <= 2; ++y) {
        // The window around chunk 1 spans columns -1 to 3, the one around chunk 0 columns -2 to 2,
        // so column 3 was loaded and then dropped.
        EXPECT_TRUE(std::filesystem::exists(testing::chunk_file({3, y}))) << y;
        EXPECT_FALSE(world.chunks.contains({3, y})) << y;
    }
    EXPECT_EQ(world.chunks.size(), 25u);
}

TEST_F(PlayerTest, KeysDuringTheCooldownAreIgnoredAndNotRemembered) {
    platform::headless::set_frame_time(FRAME_60);
    tap({KEY_D});  // the step frame
    ASSERT_EQ(player_grid(), (Vec2i{11, 10}));
    // Stands directly above the player's new cell, so the Up below would collect it if it were not
    // ignored.
    put({11, 9}, tree_tile);

    ::testing::internal::CaptureStdout();
    tap({KEY_TWO, KEY_UP});
    tap({KEY_THREE});
    tap({KEY_S});
    // Three taps and these nine frames make twelve, one short of the cooldown's end at this frame
    // time.
    for (int i = 0; i < 9; ++i) {
        frame();
    }
    ASSERT_GT(player.move_timer, 0.0f);
    frame();  // 13th frame after the step: ready, but no key is down any more
    EXPECT_LE(player.move_timer, 0.0f);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    // Neither the S, the two mode keys nor the arrow took effect late, once the timer had run out.
    EXPECT_EQ(player_grid(), (Vec2i{11, 10}));
    EXPECT_EQ(player.mode, INTERACT);
    EXPECT_EQ(get_world_tile(world, {11, 9}).type, SOLID);
}

struct ModeCase {
    std::vector<int> keys;
    InteractMode mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.keys.size() << " mode keys, expecting " << to_string(c.mode);
}

class ModeKeyTest : public PlayerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeKeyTest, LastModeKeyInTheOrderOneTwoThreeWins) {
    // The order of presses is not the order of testing: with THREE listed before ONE the result is
    // still STEAL, because THREE is tested last.
    for (int key : GetParam().keys) {
        platform::headless::set_key_down(key, true);
    }
    run_frame();
    EXPECT_EQ(player.mode, GetParam().mode);
    // The overlay of the same frame already shows the new mode.
    const std::string status = platform::headless::frames().back().texts.at(1).text;
    // Other fields come before the mode in the status line, so only its end is compared.
    EXPECT_TRUE(status.ends_with("| MODE: " + to_string(GetParam().mode))) << status;
    // Changing the mode costs no time: it leaves the step timer alone.
    EXPECT_EQ(player.move_timer, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Keys, ModeKeyTest,
                         ::testing::Values(ModeCase{{KEY_TWO}, ATTACK},
                                           ModeCase{{KEY_THREE}, STEAL},
                                           ModeCase{{KEY_ONE, KEY_THREE}, STEAL},
                                           ModeCase{{KEY_THREE, KEY_ONE}, STEAL},
                                           ModeCase{{KEY_ONE, KEY_TWO}, ATTACK},
                                           ModeCase{{KEY_TWO, KEY_THREE, KEY_ONE}, STEAL}));

TEST_F(PlayerTest, ModeIsKeptUntilAModeKeyChangesIt) {
    tap({KEY_TWO});
    tap({KEY_D});
    // Lets the cooldown of the step run out. A mode key tapped before that would be ignored, and
    // the return to INTERACT below would fail.
    for (int i = 0; i < 20; ++i) {
        frame();
    }
    EXPECT_EQ(player.mode, ATTACK);
    tap({KEY_ONE});
    EXPECT_EQ(player.mode, INTERACT);
}

TEST_F(PlayerTest, ModeKeyAndArrowInOneFrameInteractFirstThenSwitch) {
    put({10, 9}, tree_tile);
    ::testing::internal::CaptureStdout();
    tap({KEY_TWO, KEY_UP});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Collected Tree from Vec2i{x = 10, y = 9}\n");
    // The tree was collected in the mode the frame began with. Had the switch to ATTACK come
    // first, it would still be standing.
    EXPECT_EQ(get_world_tile(world, {10, 9}), nothing_tile);
    EXPECT_EQ(player.mode, ATTACK);
}

TEST_F(PlayerTest, ArrowsCollectNeighbouringTreesInOrderUpDownLeftRight) {
    put({10, 9}, tree_tile);
    put({10, 11}, double_tree_tile);
    put({9, 10}, tree_tile);
    put({11, 10}, double_tree_tile);
    ::testing::internal::CaptureStdout();
    // Pressed in the reverse of the expected order, so the printed lines show that the game's own
    // order decides. Both kinds of tree are reported as "Tree".
    tap({KEY_RIGHT, KEY_LEFT, KEY_DOWN, KEY_UP});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Collected Tree from Vec2i{x = 10, y = 9}\n"
              "Collected Tree from Vec2i{x = 10, y = 11}\n"
              "Collected Tree from Vec2i{x = 9, y = 10}\n"
              "Collected Tree from Vec2i{x = 11, y = 10}\n");
    for (const Vec2i cell : {Vec2i{10, 9}, Vec2i{10, 11}, Vec2i{9, 10}, Vec2i{11, 10}}) {
        EXPECT_EQ(get_world_tile(world, cell), nothing_tile);
        // Written to the chunk file at once.
        EXPECT_EQ(testing::file_tile_record({0, 0}, cell), testing::nothing_record());
    }
    // Collecting starts no cooldown, so the taps below take effect in the very next frames.
    EXPECT_EQ(player.move_timer, 0.0f);

    // The cells are empty now: nothing more to collect, and the player can walk in.
    ::testing::internal::CaptureStdout();
    tap({KEY_UP});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The cell was solid as long as the tree stood there; stepping in shows that the game now
    // treats it as empty.
    tap({KEY_W});
    EXPECT_EQ(player_grid(), (Vec2i{10, 9}));
}

TEST_F(PlayerTest, OnlyInteractableTreeKindsAreCollected) {
    struct Case {
        Tile tile;
        bool collected;
    };
    // The near misses each differ from a tree in one respect: no kind, not interactable, or a kind
    // other than NONE and TREE. Being SOLID with a tree's cell and tint is not enough.
    const std::vector<Case> cases{
        {cactus_tile, false},
        {water_tile, false},
        {shallow_water_tile, false},
        {grass_tile, false},
        {dead_bush_tile, false},
        {nothing_tile, false},
        {Tile{{0, 1}, {10, 60, 15, 255}, SOLID, true, NONE}, false},
        {Tile{{0, 1}, {10, 60, 15, 255}, SOLID, false, TREE}, false},
        {Tile{{0, 1}, {10, 60, 15, 255}, SOLID, true, static_cast<InteractionKind>(7)}, false},
        // Whatever its cell, tint and type, an interactable TREE is a tree.
        {Tile{{9, 9}, {1, 2, 3, 4}, WATER, true, TREE}, true},
    };
    for (const Case& c : cases) {
        // The same cell is rewritten for each case, so nothing carries over from the one before.
        put({10, 9}, c.tile);
        ::testing::internal::CaptureStdout();
        tap({KEY_UP});
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (c.collected) {
            EXPECT_EQ(out, "Collected Tree from Vec2i{x = 10, y = 9}\n");
            EXPECT_EQ(get_world_tile(world, {10, 9}), nothing_tile);
        } else {
            EXPECT_EQ(out, "") << to_string(c.tile.type);
            // A refused tile must keep all its compared fields and not merely stay in place, so a
            // change of just one of them would show.
            EXPECT_EQ(get_world_tile(world, {10, 9}), c.tile);
        }
    }
}

TEST_F(PlayerTest, AttackAndStealChangeNothing) {
    for (const int mode_key : {KEY_TWO, KEY_THREE}) {
        // The trees are laid again in each round, so the second mode does not depend on what the
        // first one did.
        put({10, 9}, tree_tile);
        put({10, 11}, tree_tile);
        put({9, 10}, double_tree_tile);
        put({11, 10}, double_tree_tile);
        // The mode key needs a frame of its own, because arrows in the same frame would still act
        // in the previous mode.
        tap({mode_key});
        ::testing::internal::CaptureStdout();
        tap({KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT});
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(get_world_tile(world, {10, 9}), tree_tile);
        EXPECT_EQ(get_world_tile(world, {11, 10}), double_tree_tile);
        EXPECT_EQ(player_grid(), START);
        EXPECT_EQ(player.move_timer, 0.0f);
    }
}

TEST_F(PlayerTest, AttackLooksTheNeighbourUpButStealDoesNot) {
    // At grid (-64, 10) the left neighbour lies in chunk (-3, 0), just outside the window that
    // start-up loaded.
    place_player({-64, 10});
    // Tile -65 is in chunk -3, as -65/32 rounds down to -3. STEAL has to come first: once ATTACK
    // has loaded that chunk, its absence could no longer be checked.
    tap({KEY_THREE});
    tap({KEY_LEFT});
    EXPECT_FALSE(world.chunks.contains({-3, 0}));
    tap({KEY_TWO});
    tap({KEY_LEFT});
    // Looking up a tile in a chunk that is not loaded brings that chunk in, so its presence
    // reveals the lookup.
    EXPECT_TRUE(world.chunks.contains({-3, 0}));
}

TEST_F(PlayerTest, TreeAcrossAChunkBorderRewritesTheChunkHoldingIt) {
    // The player stands at local (0, 10) of chunk (1, 0); the tree is at local (31, 10) of
    // chunk (0, 0).
    place_player({32, 10});
    put({31, 10}, tree_tile);
    frame();  // the overlay loads the player's chunk (1, 0)
    ASSERT_TRUE(world.chunks.contains({1, 0}));
    // With both files gone, a file that exists after the action must have been written by it.
    std::filesystem::remove(testing::chunk_file({0, 0}));
    std::filesystem::remove(testing::chunk_file({1, 0}));

    ::testing::internal::CaptureStdout();
    tap({KEY_LEFT});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Collected Tree from Vec2i{x = 31, y = 10}\n");
    // A missing file gives an empty record, so this also proves that the tree's own chunk was
    // written again.
    EXPECT_EQ(testing::file_tile_record({0, 0}, {31, 10}), testing::nothing_record());
    // The player's chunk did not change, and standing in it is no reason to save it.
    EXPECT_FALSE(std::filesystem::exists(testing::chunk_file({1, 0})));
}

TEST_F(PlayerTest, NegativeTreePositionsPrintWithAMinusSign) {
    // Both the player and the tree are in chunk (-1, -1). The tree's local position is (-1 + 32,
    // -4 + 32) = (31, 28), which is where its record is read back below.
    place_player({-1, -3});
    put({-1, -4}, tree_tile);
    ::testing::internal::CaptureStdout();
    tap({KEY_UP});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Collected Tree from Vec2i{x = -1, y = -4}\n");
    EXPECT_EQ(testing::file_tile_record({-1, -1}, {31, 28}), testing::nothing_record());
}

TEST_F(PlayerTest, CameraOffsetFollowsAResizeOnly) {
    frame();
    EXPECT_EQ(player.camera.offset, (Vector2{640.0f, 360.0f}));
    // The odd width makes the half 500.5, so halving in whole numbers would be noticed.
    platform::headless::resize_window(1001, 600);
    frame();
    EXPECT_EQ(player.camera.offset, (Vector2{500.5f, 300.0f}));
    frame();
    EXPECT_EQ(player.camera.offset, (Vector2{500.5f, 300.0f}));
    // The player's tile is centred in the resized window.
    const platform::headless::TextureDraw& drawn =
        platform::headless::frames().back().textures.back();
    // The player is the last texture drawn. The centre of its rectangle on the screen has to
    // coincide with the camera offset, within float rounding.
    EXPECT_FLOAT_EQ(drawn.dest.x + drawn.dest.width / 2.0f, 500.5f);
    EXPECT_FLOAT_EQ(drawn.dest.y + drawn.dest.height / 2.0f, 300.0f);
}

// A gamepad is connected; the helpers press its buttons and set its stick like keys.
class PadTest : public PlayerTest {
protected:
    // Connecting comes last because the base set-up resets the backend.
    void SetUp() override {
        PlayerTest::SetUp();
        platform::headless::connect_gamepad(true);
    }
    // Holds the buttons down for exactly one frame. Keys and a stick position set beforehand stay
    // in force, so a test can combine them with the buttons.
    void press(std::initializer_list<int> buttons) {
        for (const int b : buttons) {
            platform::headless::set_gamepad_button(b, true);
        }
        frame();
        for (const int b : buttons) {
            platform::headless::set_gamepad_button(b, false);
        }
    }
    // The position lasts until it is set again, unlike a press. Negative y is up, as on the
    // screen.
    void stick(float x, float y) {
        platform::headless::set_gamepad_axis(GAMEPAD_AXIS_LEFT_X, x);
        platform::headless::set_gamepad_axis(GAMEPAD_AXIS_LEFT_Y, y);
    }
    // Waits out the step timer without input.
    void rest() {
        // Centres the stick but releases no key or button, so a test must let go of those itself.
        // Fifteen frames cover the thirteen that a cooldown lasts at the default frame time.
        stick(0.0f, 0.0f);
        for (int i = 0; i < 15; ++i) {
            frame();
        }
    }
};

TEST_F(PadTest, DpadAndStickWalkEachWayAndDiagonallyPastTheDeadZone) {
    // Each axis must go past 0.5 to count: 0.51 walks, 0.5 itself does not. The axes are judged
    // separately, so (0.8, 0.5) steps right only, while (0.7, -0.7) moves diagonally.
    const struct {
        const char* what;
        int button;  // 0: the stick alone
        float x, y;  // stick
        Vec2i to;    // from START
    } cases[] = {
        {"d-pad right", GAMEPAD_BUTTON_LEFT_FACE_RIGHT, 0, 0, {11, 10}},
        {"d-pad left", GAMEPAD_BUTTON_LEFT_FACE_LEFT, 0, 0, {9, 10}},
        {"d-pad up", GAMEPAD_BUTTON_LEFT_FACE_UP, 0, 0, {10, 9}},
        {"d-pad down", GAMEPAD_BUTTON_LEFT_FACE_DOWN, 0, 0, {10, 11}},
        {"stick right", 0, 1.0f, 0.0f, {11, 10}},
        {"stick left", 0, -0.6f, 0.0f, {9, 10}},
        {"stick up", 0, 0.0f, -0.51f, {10, 9}},
        {"stick down", 0, 0.0f, 0.9f, {10, 11}},
        {"stick up and right", 0, 0.7f, -0.7f, {11, 9}},
        {"stick down and left", 0, -0.8f, 0.6f, {9, 11}},
        {"stick right, y in the dead zone", 0, 0.8f, 0.5f, {11, 10}},
        {"stick at the dead zone", 0, 0.5f, -0.5f, {10, 10}},
        {"stick inside the dead zone", 0, -0.3f, 0.45f, {10, 10}},
    };
    for (const auto& c : cases) {
        // Position and timer are put back by hand, so each case starts ready from the same cell
        // whatever the previous one did.
        place_player(START);
        player.move_timer = 0.0f;
        stick(c.x, c.y);
        if (c.button != 0) {
            press({c.button});
        } else {
            frame();
        }
        EXPECT_EQ(player_grid(), c.to) << c.what;
        rest();
    }
}

TEST_F(PadTest, HeldStickStepsUnderTheSameTimerAsKeys) {
    stick(1.0f, 0.0f);
    frame();
    EXPECT_EQ(player_grid(), (Vec2i{11, 10}));
    EXPECT_EQ(player.move_timer, MOVE_DELAY);
    for (int i = 0; i < 12; ++i) {
        frame();
    }
    // The twelfth frame still has the rounding remainder on the timer, just as with a held key.
    EXPECT_EQ(player_grid(), (Vec2i{11, 10})) << "still cooling down";
    frame();
    EXPECT_EQ(player_grid(), (Vec2i{12, 10})) << "the 13th frame steps, as a held key does";
}

TEST_F(PadTest, KeyboardAndPadTogetherNeverStepTwiceInOneTick) {
    // The same direction from three inputs: one step.
    hold({KEY_D});
    platform::headless::set_gamepad_button(GAMEPAD_BUTTON_LEFT_FACE_RIGHT, true);
    stick(1.0f, 0.0f);
    frame();
    // The inputs for one direction are merged before the step, so three of them do not move the
    // player three tiles.
    EXPECT_EQ(player_grid(), (Vec2i{11, 10}));
    for (int i = 0; i < 12; ++i) {
        frame();
        EXPECT_EQ(player_grid(), (Vec2i{11, 10})) << "frame " << i;
    }
    // Key and button are released before the rest, as otherwise they would walk on as soon as the
    // timer ran out.
    release({KEY_D});
    platform::headless::set_gamepad_button(GAMEPAD_BUTTON_LEFT_FACE_RIGHT, false);
    rest();

    // Key one way, pad another: one diagonal step, as D and W together.
    place_player(START);
    hold({KEY_D});
    stick(0.0f, -1.0f);
    frame();
    release({KEY_D});
    EXPECT_EQ(player_grid(), (Vec2i{11, 9}));
    // The stick is still pushed up here; the cooldown from the diagonal step is what keeps the
    // player in place.
    frame();
    EXPECT_EQ(player_grid(), (Vec2i{11, 9}));
}

TEST_F(PadTest, FaceButtonsActByTheirPlaceInEveryMode) {
    const struct {
        int button;
        Vec2i tree;
    } faces[] = {
        {GAMEPAD_BUTTON_RIGHT_FACE_UP, {10, 9}},
        {GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, {11, 10}},
        {GAMEPAD_BUTTON_RIGHT_FACE_DOWN, {10, 11}},
        {GAMEPAD_BUTTON_RIGHT_FACE_LEFT, {9, 10}},
    };
    for (const auto& face : faces) {
        put(face.tree, tree_tile);
        // Both modes come before INTERACT, which would remove the tree they are tried on. Each
        // mode key gets its own frame, so that it applies to the button that follows.
        for (const int mode_key : {KEY_THREE, KEY_TWO}) {
            tap({mode_key});
            ::testing::internal::CaptureStdout();
            press({face.button});
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "not in STEAL or ATTACK";
            EXPECT_EQ(get_world_tile(world, face.tree), tree_tile);
        }
        tap({KEY_ONE});
        ::testing::internal::CaptureStdout();
        press({face.button});
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Collected Tree from " + to_string(face.tree) + "\n");
        EXPECT_EQ(get_world_tile(world, face.tree), nothing_tile);
        // The face buttons act on the neighbour without walking, so the next case still finds its
        // tree beside the player.
        EXPECT_EQ(player_grid(), START);
    }
    // An arrow and its face button in one frame act once.
    put({10, 9}, tree_tile);
    ::testing::internal::CaptureStdout();
    hold({KEY_UP});
    press({GAMEPAD_BUTTON_RIGHT_FACE_UP});
    release({KEY_UP});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Collected Tree from Vec2i{x = 10, y = 9}\n");
}

TEST_F(PadTest, ShouldersStepTheModeForwardAndBackAround) {
    const struct {
        int button;
        InteractMode after;
    } steps[] = {
        {GAMEPAD_BUTTON_RIGHT_TRIGGER_1, ATTACK},   {GAMEPAD_BUTTON_RIGHT_TRIGGER_1, STEAL},
        {GAMEPAD_BUTTON_RIGHT_TRIGGER_1, INTERACT}, {GAMEPAD_BUTTON_LEFT_TRIGGER_1, STEAL},
        {GAMEPAD_BUTTON_LEFT_TRIGGER_1, ATTACK},    {GAMEPAD_BUTTON_LEFT_TRIGGER_1, INTERACT},
    };
    // The steps build on one another: three forward lead through ATTACK and STEAL round to
    // INTERACT, and three back go the other way, starting with the wrap from INTERACT to STEAL.
    for (const auto& step : steps) {
        press({step.button});
        EXPECT_EQ(player.mode, step.after);
    }
    press({GAMEPAD_BUTTON_LEFT_TRIGGER_1, GAMEPAD_BUTTON_RIGHT_TRIGGER_1});
    EXPECT_EQ(player.mode, INTERACT) << "both at once cancel";
    // Stays down for three frames. If it counted in each of them, the mode would go full circle
    // and end at INTERACT again.
    platform::headless::set_gamepad_button(GAMEPAD_BUTTON_RIGHT_TRIGGER_1, true);
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_EQ(player.mode, ATTACK) << "a held shoulder steps once";
    platform::headless::set_gamepad_button(GAMEPAD_BUTTON_RIGHT_TRIGGER_1, false);
    // A mode key first, then the shoulder steps from it.
    hold({KEY_THREE});
    press({GAMEPAD_BUTTON_RIGHT_TRIGGER_1});
    release({KEY_THREE});
    // THREE sets STEAL first, and one step forward from there wraps round to INTERACT. The other
    // order would end in STEAL.
    EXPECT_EQ(player.mode, INTERACT);
}

TEST_F(PadTest, PadInputDuringTheCooldownIsIgnoredAndAGonePadHoldsNothing) {
    tap({KEY_D});
    put({11, 9}, tree_tile);
    ::testing::internal::CaptureStdout();
    // The step just made is still cooling down, so neither the tree above nor the mode may change.
    press({GAMEPAD_BUTTON_RIGHT_FACE_UP, GAMEPAD_BUTTON_RIGHT_TRIGGER_1});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(player.mode, INTERACT);

    rest();
    // The stick is pushed before the pad is disconnected, and the timer has run out, so the lost
    // connection is what stops the step.
    stick(1.0f, 0.0f);
    platform::headless::connect_gamepad(false);
    frame();
    EXPECT_EQ(player_grid(), (Vec2i{11, 10})) << "a disconnected stick walks nowhere";
}

// A controls file in the fixture's configuration directory, then a fresh start-up.
class OwnKeysTest : public PlayerTest {
protected:
    void restart_with(const std::string& text) {
        // The file has to be in place before start_up(), which is when it is read.
        write_controls(text);
        // Start-up runs a second time on the same data directory within one process, so the lock
        // of the game already started is given up first.
        world.lock = WorldLock{};
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        platform::headless::reset();
        ASSERT_EQ(start_up(), std::nullopt);
        ::testing::internal::GetCapturedStdout();
        errors = ::testing::internal::GetCapturedStderr();
        // The grass from SetUp was put into loaded chunks without being saved, so it is laid again
        // after start-up.
        lay_grass(START, 3);
    }
    // What the last start-up wrote to the error stream; empty if the controls file was accepted.
    std::string errors;
};

TEST_F(OwnKeysTest, RemappedKeysMoveActAndQuitWhileTheOldOnesDoNothing) {
    restart_with(
        "up = \"I\"\nleft = \"J\"\ndown = \"K\"\nright = \"L\"\n"
        "act_up = \"Keypad 8\"\nmode_attack = \"Q\"\nquit = \"End\"\n");
    EXPECT_EQ(errors, "");
    tap({KEY_D});
    EXPECT_EQ(player_grid(), START) << "D walks no more";
    // For letters, raylib's key codes equal the capital's character code, so the character can
    // stand for the key. The D before it made no step and started no cooldown, so L steps at once.
    tap({'L'});
    EXPECT_EQ(player_grid(), (Vec2i{11, 10}));
    put({11, 9}, tree_tile);
    ::testing::internal::CaptureStdout();
    tap({KEY_UP});
    frame();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the arrow acts no more";
    // Waits out the cooldown left by the step to the right, during which the new act key would be
    // ignored too.
    for (int i = 0; i < 15; ++i) {
        frame();
    }
    ::testing::internal::CaptureStdout();
    // The key is looked up by the same name as in the controls file, so no key code is repeated
    // here.
    tap({GetKeyFromName("Keypad 8")});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Collected Tree from Vec2i{x = 11, y = 9}\n");
    tap({'Q'});
    EXPECT_EQ(player.mode, ATTACK);
    // Escape is raylib's default exit key, so this checks that the configured key replaces it
    // instead of being added to it.
    tap({KEY_ESCAPE});
    EXPECT_FALSE(WindowShouldClose()) << "Esc is not the quit key now";
    platform::headless::set_key_down(GetKeyFromName("End"), true);
    EXPECT_TRUE(WindowShouldClose());
}

TEST_F(OwnKeysTest, BadFileIsOneLineAndTheDefaultsHold) {
    restart_with("up = \"I\"\ndown = \"I\"\n");
    EXPECT_EQ(errors, controls_file() +
                          ":2: key \"I\" is bound to both up and down; using "
                          "the default controls\n");
    tap({'I'});
    EXPECT_EQ(player_grid(), START);
    tap({KEY_W});
    EXPECT_EQ(player_grid(), (Vec2i{10, 9}));
}

TEST(InteractModeText, NamesEveryModeAndFlagsOthers) {
    EXPECT_EQ(to_string(INTERACT), "INTERACT");
    EXPECT_EQ(to_string(ATTACK), "ATTACK");
    EXPECT_EQ(to_string(STEAL), "STEAL");
    // 3 is the first value after the three modes. It comes back as a marked text holding the
    // number, not as one of the names.
    EXPECT_EQ(to_string(static_cast<InteractMode>(3)), "%!(BAD ENUM VALUE=3)");
}

}  // namespace
}  // namespace larch
