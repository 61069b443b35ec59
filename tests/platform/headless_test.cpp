// The raylib-style calls as the game sees them, driven through the headless backend.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/common.hpp"
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "support/temp_dir.hpp"

namespace {

using larch::testing::TempDir;

// The repository's atlas, found from this file's own path so the test runs from any directory.
const std::filesystem::path atlas_path =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "assets" /
    "tiles.png";

// Each test starts with an open 1280 x 720 window on a freshly reset backend. Tests feed input
// through platform::headless, read it back through the raylib-style calls, and cross a frame with
// BeginDrawing and EndDrawing; what was drawn is then found in frames().
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend's state belongs to the process, not to this object, so keys, settings and
        // frames of an earlier test would still be there. Tests that look at frames()[0] or count
        // frames rely on starting from none.
        platform::headless::reset();
        InitWindow(1280, 720, "Headless test");
    }
    void TearDown() override { platform::headless::reset(); }

    // A loaded texture (the id is all drawing needs).
    Texture2D texture() {
        // The image is 64 x 64, four cells of 16 pixels each way, so the source rectangles used
        // below lie inside it. A second call rewrites the same file but still yields a texture
        // with an id of its own.
        const std::filesystem::path path = dir.path() / "cells.png";
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
        // in a function that returns a texture.
        EXPECT_TRUE(platform::headless::write_png(path.string(), 64, 64,
                                                  std::vector<Color>(64 * 64, WHITE)));
        return LoadTexture(path.string().c_str());
    }

    // An empty frame ends the life of one-frame input such as presses, typed characters and wheel
    // turns. It is recorded too, so it adds an entry to frames().
    static void run_frame() {
        BeginDrawing();
        EndDrawing();
    }

    // GoogleTest builds a new fixture object for each test, so files are not shared through this
    // member from one test to the next.
    TempDir dir;
};

// Down is a state and pressed is an edge: the state lasts until the release, while the edge is
// seen in the frame the key went down and is gone after it.
TEST_F(HeadlessTest, HeldKeyIsDownEveryFrameButPressedOnce) {
    platform::headless::set_key_down(KEY_D, true);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(IsKeyDown(KEY_D)) << "frame " << frame;
        EXPECT_EQ(IsKeyPressed(KEY_D), frame == 0) << "frame " << frame;
        run_frame();
        platform::headless::set_key_down(KEY_D, true);  // still held: no new press
    }
    platform::headless::set_key_down(KEY_D, false);
    // A key that had been held through a frame reads as up at once, with no frame in between.
    EXPECT_FALSE(IsKeyDown(KEY_D));
    EXPECT_FALSE(IsKeyPressed(KEY_D));
    run_frame();
    platform::headless::set_key_down(KEY_D, true);
    EXPECT_TRUE(IsKeyPressed(KEY_D)) << "a second press after a release";
    EXPECT_FALSE(IsKeyDown(KEY_A));
}

// The key is already up again when the game looks. The press has to be kept until the frame ends,
// or a game that polls once a frame would miss quick taps.
TEST_F(HeadlessTest, TapBetweenFramesShowsForExactlyOneFrame) {
    platform::headless::set_key_down(KEY_UP, true);
    platform::headless::set_key_down(KEY_UP, false);
    EXPECT_TRUE(IsKeyDown(KEY_UP));
    EXPECT_TRUE(IsKeyPressed(KEY_UP));
    run_frame();
    EXPECT_FALSE(IsKeyDown(KEY_UP));
    EXPECT_FALSE(IsKeyPressed(KEY_UP));
}

TEST_F(HeadlessTest, TypedCharactersAreReadOnceInOrderDuringTheNextFrameOnly) {
    // One character each of one, two, three and four UTF-8 bytes. For example C3 A9 gives (0x03 <<
    // 6) | 0x29 = 0xE9. The final 0 read below is the sign that the queue is empty.
    platform::headless::type_text(
        "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");  // a, e acute, euro, emoji
    for (const int expected : {0x61, 0xE9, 0x20AC, 0x1F600, 0}) {
        EXPECT_EQ(GetCharPressed(), expected);
    }
    platform::headless::type_text("xy");
    run_frame();
    EXPECT_EQ(GetCharPressed(), 0) << "not read in its frame: lost";

    // Of 20 characters typed in one frame the first 16 are kept and the other four dropped. The
    // loop ends at the 0 that an empty queue returns.
    platform::headless::type_text(std::string(20, 'z'));
    int read = 0;
    while (GetCharPressed() == 'z') {
        ++read;
    }
    EXPECT_EQ(read, 16) << "at most 16 a frame";
}

// Decoding needs no window, so this is a plain TEST. The count of replacement characters matters
// as much as their presence: a sequence that is cut short or encodes a forbidden value gives one,
// while bytes that cannot belong together give one each.
TEST(Utf8CodePoints, BadBytesBecomeReplacementCharacters) {
    // C0 can start no valid sequence and AF is then a stray continuation byte, hence two marks. ED
    // A0 80 has the right shape but works out to 0xD800, and F4 90 80 80 to 0x110000, one past the
    // last code point; each is taken whole and gives one mark. When adding cases, mind that a hex
    // escape swallows any hex digit after it: "\x82x" works because x is not one.
    const struct {
        std::string text;
        std::vector<int> points;
    } cases[] = {
        {"", {}},
        {"Az", {0x41, 0x7A}},
        {"\xff", {0xFFFD}},
        {"\xc0\xaf", {0xFFFD, 0xFFFD}},  // an overlong '/'
        {"\xe2\x82", {0xFFFD}},          // cut short
        {"\xed\xa0\x80", {0xFFFD}},      // a surrogate
        {"\xe2\x82x", {0xFFFD, 0x78}},   // cut short by an ASCII byte, which stays
        {"\xf4\x90\x80\x80", {0xFFFD}},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::utf8_code_points(c.text), c.points) << c.text;
    }
}

TEST_F(HeadlessTest, ReleaseAllKeysAndOutOfRangeCodes) {
    platform::headless::set_key_down(KEY_W, true);
    platform::headless::set_key_down(KEY_ONE, true);
    // After this frame the two keys are held and no longer fresh presses, which is the state a
    // loss of focus usually meets.
    run_frame();
    platform::headless::release_all_keys();
    EXPECT_FALSE(IsKeyDown(KEY_W));
    EXPECT_FALSE(IsKeyDown(KEY_ONE));
    // Codes below, at and beyond the ends of the key range. Setting one must be ignored and
    // reading one must answer false, without touching memory outside the key table.
    for (int key : {-1, 0, 512, 100000}) {
        platform::headless::set_key_down(key, true);
        EXPECT_FALSE(IsKeyDown(key)) << key;
        EXPECT_FALSE(IsKeyPressed(key)) << key;
    }
}

TEST_F(HeadlessTest, FrameTimeIsWhatTheTestSet) {
    // The default is compared with a tolerance because 1/60 has no exact binary form; 0.25 has
    // one, so the checks below can ask for equality.
    EXPECT_FLOAT_EQ(GetFrameTime(), 1.0f / 60.0f);
    platform::headless::set_frame_time(0.25f);
    EXPECT_EQ(GetFrameTime(), 0.25f);
    run_frame();
    // The set time holds for later frames until it is changed. The frame-rate tests depend on this
    // when they set it once and then run many frames.
    EXPECT_EQ(GetFrameTime(), 0.25f);
}

TEST_F(HeadlessTest, WindowCloseAndSettingsAreRecorded) {
    SetConfigFlags(FLAG_VSYNC_HINT);  // after InitWindow: recorded, but the window did not ask
    SetTargetFPS(60);
    // This is a copy, so it has to be taken after the two settings above to show them. The flags
    // field holds what was last asked for, while vsync tells what the window was opened with.
    const platform::headless::WindowInfo info = platform::headless::window();
    EXPECT_TRUE(info.open);
    EXPECT_EQ(info.title, "Headless test");
    EXPECT_EQ(GetScreenWidth(), 1280);
    EXPECT_EQ(GetScreenHeight(), 720);
    EXPECT_FALSE(info.vsync);
    EXPECT_EQ(info.flags, FLAG_VSYNC_HINT);
    EXPECT_EQ(info.target_fps, 60);

    EXPECT_FALSE(WindowShouldClose());
    platform::headless::request_close();
    EXPECT_TRUE(WindowShouldClose());
}

TEST_F(HeadlessTest, WindowThatCannotOpenClosesAtOnceAndLeavesCallsHarmless) {
    // SetUp has already opened a window. It has to go first, and the failure must be armed after
    // the reset and before InitWindow.
    platform::headless::reset();
    platform::headless::fail_next_window();
    ::testing::internal::CaptureStderr();
    InitWindow(1280, 720, "No display");
    // Writing the PNG needs no window and still succeeds; it is the load that gives the empty
    // texture.
    const Texture2D t = texture();
    BeginDrawing();
    DrawTextureRec(t, Rectangle{0, 0, 16, 16}, Vector2{0, 0}, WHITE);
    EndDrawing();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(WindowShouldClose());
    EXPECT_FALSE(platform::headless::window().open);
    EXPECT_EQ(t.id, 0u);
    // One line in all, from InitWindow. The load, the draw and the frame after it stay silent, so
    // a game loop without a display does not fill the log.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("InitWindow"), std::string::npos) << err;
}

TEST_F(HeadlessTest, ResizeIsReportedForOneFrame) {
    EXPECT_FALSE(IsWindowResized());
    platform::headless::resize_window(800, 600);
    // The new size and the flag are visible at once, before any frame is drawn, and the flag goes
    // when the frame ends while the size stays.
    EXPECT_TRUE(IsWindowResized());
    EXPECT_EQ(GetScreenWidth(), 800);
    EXPECT_EQ(GetScreenHeight(), 600);
    run_frame();
    EXPECT_FALSE(IsWindowResized());
    platform::headless::resize_window(800, 600);  // same size: nothing changed
    EXPECT_FALSE(IsWindowResized());
}

TEST_F(HeadlessTest, CameraPutsWorkedPointWhereExpected) {
    const Texture2D t = texture();
    BeginDrawing();
    ClearBackground(BLACK);
    // Screen = (world - target) * zoom + offset. World (160, 160) gives (160 - 168) * 4 + 640 =
    // 608 and (160 - 168) * 4 + 360 = 328, and the 16-pixel cell becomes 16 * 4 = 64 wide. The
    // source rectangle counts in texture pixels and is not scaled.
    BeginMode2D(Camera2D{{640, 360}, {168, 168}, 0.0f, 4.0f});
    DrawTextureRec(t, Rectangle{16, 0, 16, 16}, Vector2{160, 160}, Color{50, 120, 25, 255});
    EndMode2D();
    DrawTextureRec(t, Rectangle{0, 16, 16, 16}, Vector2{5, 6}, WHITE);  // screen pixels again
    EndDrawing();

    ASSERT_EQ(platform::headless::frames().size(), 1u);
    const platform::headless::Frame& frame = platform::headless::frames()[0];
    EXPECT_EQ(frame.clear_color, BLACK);
    ASSERT_EQ(frame.textures.size(), 2u);
    const platform::headless::TextureDraw& tile = frame.textures[0];
    EXPECT_EQ(tile.texture_id, t.id);
    EXPECT_EQ(tile.source.x, 16.0f);
    EXPECT_EQ(tile.source.width, 16.0f);
    EXPECT_EQ(tile.dest.x, 608.0f);
    EXPECT_EQ(tile.dest.y, 328.0f);
    EXPECT_EQ(tile.dest.width, 64.0f);
    EXPECT_EQ(tile.dest.height, 64.0f);
    EXPECT_EQ(tile.tint, (Color{50, 120, 25, 255}));
    const platform::headless::TextureDraw& plain = frame.textures[1];
    EXPECT_EQ(plain.dest.x, 5.0f);
    EXPECT_EQ(plain.dest.y, 6.0f);
    EXPECT_EQ(plain.dest.width, 16.0f);
}

TEST_F(HeadlessTest, RotatedCameraOrTextThroughTheCameraAssertsInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "asserted in debug builds only";
#else
    // EXPECT_DEATH runs its statement in a child process, so the camera left on by BeginMode2D
    // does not reach the code after it. The second argument is matched against what the child
    // writes to stderr, so these words must stay in the assert messages.
    EXPECT_DEATH(BeginMode2D(Camera2D{{640, 360}, {0, 0}, 90.0f, 2.0f}), "rotated camera");
    EXPECT_DEATH(
        {
            BeginMode2D(Camera2D{{640, 360}, {168, 168}, 0.0f, 4.0f});
            DrawText("world", 160, 160, 10, YELLOW);
        },
        "through a camera");
#endif
}

// Each quad is 16 x 16 screen pixels (no camera); the screen is 1280 x 720.
TEST_F(HeadlessTest, CullingDropsOnlyQuadsWhollyOffScreen) {
    struct Case {
        Vector2 position;
        bool drawn;
    };
    // A quad is kept when it covers any part of the screen: x + 16 > 0 and x < 1280, and likewise
    // for y with 720. At x = -15 one column is left, at -15.5 half a column, and at -16 the right
    // edge is exactly 0 and nothing is. 1279 is the last column inside and 1280 the first outside;
    // (1264, 704) fits the corner exactly.
    const Case cases[] = {
        {{0, 0}, true},       {{-15, -15}, true},    {{1279, 719}, true}, {{-16, 100}, false},
        {{1280, 100}, false}, {{100, -16}, false},   {{100, 720}, false}, {{-15.5f, 700}, true},
        {{1264, 704}, true},  {{-100, -100}, false}, {{2000, 5}, false},
    };
    const Texture2D t = texture();
    BeginDrawing();
    for (const Case& c : cases) {
        DrawTextureRec(t, Rectangle{0, 0, 16, 16}, c.position, WHITE);
    }
    EndDrawing();
    const platform::headless::Frame& frame = platform::headless::frames().back();
    // Without a camera the destination is the position passed in, so comparing the two lists
    // checks which quads were kept and that they stayed in the order they were drawn.
    std::vector<Vector2> drawn;
    for (const auto& d : frame.textures) {
        drawn.push_back(Vector2{d.dest.x, d.dest.y});
    }
    std::vector<Vector2> expected;
    int culled = 0;
    for (const Case& c : cases) {
        if (c.drawn) {
            expected.push_back(c.position);
        } else {
            ++culled;
        }
    }
    EXPECT_EQ(drawn, expected);
    // Dropped quads are counted rather than lost without trace: five of the eleven cases are drawn
    // and six are counted here.
    EXPECT_EQ(frame.culled_textures, culled);
}

TEST_F(HeadlessTest, CullingFollowsTheCameraAndTheWindowSize) {
    const Texture2D t = texture();
    const Camera2D camera{{640, 360}, {168, 168}, 0.0f, 4.0f};
    // World x 0 lands at screen -32: its cell spans -32..32, so it is partly visible; world
    // x -16 spans -96..-32 and is not.
    BeginDrawing();
    BeginMode2D(camera);
    // World y 168 is the camera's target and lands at 360, halfway down, so x alone decides
    // whether these two cells are seen.
    DrawTextureRec(t, Rectangle{0, 0, 16, 16}, Vector2{0, 168}, WHITE);
    DrawTextureRec(t, Rectangle{0, 0, 16, 16}, Vector2{-16, 168}, WHITE);
    EndDrawing();
    EXPECT_EQ(platform::headless::frames().back().textures.size(), 1u);
    EXPECT_EQ(platform::headless::frames().back().culled_textures, 1);

    platform::headless::resize_window(2000,
                                      720);  // what was right of the old window is now on screen
    BeginDrawing();
    BeginMode2D(camera);
    // World x 400 lands at (400 - 168) * 4 + 640 = 1568 and spans 1568..1632: outside a window
    // 1280 wide, inside one 2000 wide. The culling must therefore use the present size, not the
    // one given to InitWindow.
    DrawTextureRec(t, Rectangle{0, 0, 16, 16}, Vector2{400, 168}, WHITE);
    EndDrawing();
    EXPECT_EQ(platform::headless::frames().back().textures.size(), 1u);
}

TEST_F(HeadlessTest, EmptyOrUnloadedTextureOrEmptySourceDrawsNothing) {
    // This one stays loaded, so that the draws with bad sources below are refused for their source
    // and not for their texture.
    const Texture2D kept = texture();
    const Texture2D t = texture();
    UnloadTexture(t);
    EXPECT_EQ(platform::headless::texture(t.id), nullptr);
    BeginDrawing();
    DrawTextureRec(Texture2D{}, Rectangle{0, 0, 16, 16}, Vector2{10, 10}, WHITE);
    DrawTextureRec(t, Rectangle{0, 0, 16, 16}, Vector2{10, 10}, WHITE);
    // Sources of no or negative size (which would mirror the cell) are not drawn either.
    for (const Rectangle source : {Rectangle{16, 0, -16, 16}, Rectangle{0, 16, 16, -16},
                                   Rectangle{0, 0, 0, 16}, Rectangle{0, 0, 16, 0}}) {
        DrawTextureRec(kept, source, Vector2{10, 10}, WHITE);
    }
    EndDrawing();
    EXPECT_TRUE(platform::headless::frames().back().textures.empty());
    // A refused draw is not a culled one. The counter is kept for quads that could be drawn but
    // lie off screen, and (10, 10) is on it.
    EXPECT_EQ(platform::headless::frames().back().culled_textures, 0);
    UnloadTexture(t);  // twice: harmless
    UnloadTexture(Texture2D{});
}

TEST_F(HeadlessTest, LoadTextureReportsSizeAndPixels) {
    const std::filesystem::path path = dir.path() / "two.png";
    // All eight channel values differ, so swapped channels, swapped pixels or a lost alpha would
    // show in the comparison below.
    ASSERT_TRUE(platform::headless::write_png(path.string(), 2, 1,
                                              {Color{1, 2, 3, 4}, Color{250, 251, 252, 253}}));
    const Texture2D t = LoadTexture(path.string().c_str());
    EXPECT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 1);
    const platform::headless::LoadedTexture* loaded = platform::headless::texture(t.id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pixels, (std::vector<Color>{{1, 2, 3, 4}, {250, 251, 252, 253}}));
    // Loading does not share textures by path. The same file loaded twice gives two ids, so
    // unloading one leaves the other usable.
    const Texture2D again = LoadTexture(path.string().c_str());
    EXPECT_NE(again.id, t.id) << "every load is a texture of its own";
}

TEST_F(HeadlessTest, LoadTextureOfMissingBrokenOrIrregularFileWarnsOnceAndYieldsEmptyTexture) {
    const std::string text_file = (dir.path() / "text.png").string();
    std::ofstream(text_file) << "not an image\n";
    const std::string empty = (dir.path() / "empty.png").string();
    // A temporary stream creates a file of no bytes and closes it. With parentheses instead of
    // braces this line would declare a new variable called empty.
    std::ofstream{empty};
    // The first half of a real PNG: the header is good, the image data ends early.
    const std::string truncated = (dir.path() / "truncated.png").string();
    std::ifstream atlas(atlas_path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(atlas), {}};
    // If the atlas could not be read, its first half would be empty and the truncated case would
    // only repeat the empty one.
    ASSERT_GT(bytes.size(), 100u);
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const std::string missing = (dir.path() / "missing.png").string();
    // The last path is the directory itself, which some systems let a program open but not read as
    // a file.
    std::vector<std::string> paths{missing, text_file, empty, truncated, dir.path().string()};
#ifndef _WIN32  // no FIFOs or /dev on Windows
    // A FIFO without a writer would block a plain open or read for ever.
    const std::string fifo = (dir.path() / "fifo.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    paths.push_back(fifo);
    // This device opens and reads without error but never ends, so a loader that reads to the end
    // of the file would never return.
    paths.push_back("/dev/zero");
#endif
    for (const std::string& path : paths) {
        ::testing::internal::CaptureStderr();
        const Texture2D t = LoadTexture(path.c_str());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(t.id, 0u) << path;
        EXPECT_EQ(t.width, 0) << path;
        // Exactly one line for each failed load, and it names the path, so a player can tell which
        // file is at fault. A second message from the image decoder would fail this.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(path), std::string::npos) << err;
    }
}

TEST_F(HeadlessTest, TextIsRecordedInScreenPixels) {
    BeginDrawing();
    DrawText("POS: [10,10]", 5, 25, 20, RED);
    DrawText("", 5, 45, 20, RED);     // nothing to draw
    DrawText("tiny", 5, 45, 0, RED);  // no size
    EndDrawing();
    const auto& texts = platform::headless::frames().back().texts;
    // One record from three calls: text with no characters or no size leaves nothing behind, so
    // index 0 is the line with the position.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "POS: [10,10]");
    EXPECT_EQ(texts[0].x, 5);
    EXPECT_EQ(texts[0].y, 25);
    EXPECT_EQ(texts[0].font_size, 20);
    EXPECT_EQ(texts[0].color, RED);
}

// Frame rates against the colour DrawFPS uses for them.
TEST_F(HeadlessTest, FpsAveragesRecentFramesAndPicksColourByRate) {
    struct Case {
        float frame_time;
        const char* text;
        Color color;
    };
    // The cases stand on both sides of each limit: 30 is the lowest rate in LIME, 29 and 15 are
    // the ends of ORANGE, and 14 is the first in RED. The number is padded to two characters,
    // hence the space before the 2.
    const Case cases[] = {
        {1.0f / 60.0f, "60 FPS", LIME},   {1.0f / 30.0f, "30 FPS", LIME},
        {1.0f / 29.0f, "29 FPS", ORANGE}, {1.0f / 15.0f, "15 FPS", ORANGE},
        {1.0f / 14.0f, "14 FPS", RED},    {0.5f, " 2 FPS", RED},
    };
    for (const Case& c : cases) {
        platform::headless::set_frame_time(c.frame_time);
        // No real time passes: each frame counts for the time set above. 70 frames at 1/60 s make
        // about 1.17 s, so no frame of the previous case is left in the average.
        for (int i = 0; i < 70; ++i) {  // long enough to fill the averaging window
            BeginDrawing();
            EndDrawing();
        }
        BeginDrawing();
        DrawFPS(5, 5);
        EndDrawing();
        const platform::headless::TextDraw& fps = platform::headless::frames().back().texts.at(0);
        EXPECT_EQ(fps.text, c.text);
        EXPECT_EQ(fps.color, c.color) << c.text;
        EXPECT_EQ(fps.x, 5);
        EXPECT_EQ(fps.y, 5);
        EXPECT_EQ(fps.font_size, 20);
    }
}

TEST_F(HeadlessTest, FpsFollowsTheLastHalfSecondOnly) {
    platform::headless::set_frame_time(1.0f / 10.0f);
    // 20 frames of 0.1 s are two seconds, enough to fill the window with slow frames alone.
    for (int i = 0; i < 20; ++i) {
        run_frame();
    }
    platform::headless::set_frame_time(1.0f / 60.0f);
    for (int i = 0; i < 15; ++i) {  // a quarter second: half the window is still slow frames
        run_frame();
    }
    BeginDrawing();
    DrawFPS(0, 0);
    EndDrawing();
    const std::string mixed = platform::headless::frames().back().texts.at(0).text;
    // What the mixture shows depends on how the average is taken and rounded, so it is only
    // required to be neither of the two pure rates.
    EXPECT_NE(mixed, "60 FPS");
    EXPECT_NE(mixed, "10 FPS");
    // Another 30 frames at 1/60 s add half a second. With the 15 before them that makes 0.75 s of
    // fast frames, and the slow ones have left the window.
    for (int i = 0; i < 30; ++i) {
        run_frame();
    }
    BeginDrawing();
    DrawFPS(0, 0);
    EndDrawing();
    EXPECT_EQ(platform::headless::frames().back().texts.at(0).text, "60 FPS");
}

TEST_F(HeadlessTest, FramesAreRecordedInOrderAndCanBeCleared) {
    BeginDrawing();
    ClearBackground(BLACK);
    EndDrawing();
    BeginDrawing();
    DrawText("second", 0, 0, 20, WHITE);
    EndDrawing();
    ASSERT_EQ(platform::headless::frames().size(), 2u);
    EXPECT_EQ(platform::headless::frames()[0].clear_color, BLACK);
    // A frame that never clears is recorded with BLANK; it does not inherit the colour of the
    // frame before.
    EXPECT_EQ(platform::headless::frames()[1].clear_color, BLANK);
    EXPECT_EQ(platform::headless::frames()[1].texts.at(0).text, "second");
    platform::headless::clear_frames();
    EXPECT_TRUE(platform::headless::frames().empty());
}

// Each step changes one thing (or nothing) before drawing a frame; only a frame whose picture
// differs from the one presented last, or whose window may have lost it, is presented.
TEST_F(HeadlessTest, OnlyAChangedFrameOrOneAfterAWindowEventIsPresented) {
    const Texture2D t = texture();
    // The defaults are the starting picture: an empty {} in the table below means a black clear,
    // the quad at (10, 10), then the red line.
    struct Scene {
        Color clear = BLACK;
        Vector2 tile{10, 10};
        Color text_color = RED;
        bool text_first = false;  // the line is submitted before the quad instead of after
        bool cleared = true;
    };
    struct Step {
        const char* what;
        std::function<void()> before;
        Scene scene;
        bool presented;
        bool read_back = false;  // LoadImageFromScreen reads the frame after its draws
    };
    const auto nothing = [] {};
    // Full screen at the window's own size: no size change reports it.
    const auto toggle_fullscreen = [] {
        platform::headless::set_screen_size(GetScreenWidth(), GetScreenHeight());
        ToggleFullscreen();
    };
    const Scene moved{BLACK, {11, 10}};
    // The steps build on each other, because each picture is compared with the one presented last:
    // a step added or moved can change what the next one expects. Reading the screen and loading a
    // texture force a frame although its draws are the same. A frame that does not clear is
    // presented each time, since its picture also depends on what was there before.
    const Step steps[] = {
        {"the first frame", nothing, {}, true},
        {"the same frame", nothing, {}, false},
        {"the same frame again", nothing, {}, false},
        {"a quad moved by a pixel", nothing, moved, true},
        {"the moved quad again", nothing, moved, false},
        {"an exposed window", [] { platform::headless::expose_window(); }, moved, true},
        {"after the exposure", nothing, moved, false},
        {"a resized window", [] { platform::headless::resize_window(1001, 601); }, moved, true},
        {"the same frame read back", nothing, moved, true, true},
        {"after the read", nothing, moved, false},
        {"full screen on", toggle_fullscreen, moved, true},
        {"in full screen", nothing, moved, false},
        {"full screen off", toggle_fullscreen, moved, true},
        {"a text colour", nothing, {BLACK, {11, 10}, YELLOW}, true},
        {"a clear colour", nothing, {WHITE, {11, 10}, YELLOW}, true},
        {"the same draws in another order", nothing, {WHITE, {11, 10}, YELLOW, true}, true},
        {"another texture loaded", [this] { texture(); }, {WHITE, {11, 10}, YELLOW, true}, true},
        {"a frame that does not clear", nothing, {WHITE, {11, 10}, YELLOW, true, false}, true},
        {"and again", nothing, {WHITE, {11, 10}, YELLOW, true, false}, true},
        {"a clearing frame after it", nothing, {}, true},
        {"the same", nothing, {}, false},
    };
    for (const Step& step : steps) {
        // This runs between two frames, so what it does belongs to the frame about to be drawn.
        step.before();
        const Scene& s = step.scene;
        BeginDrawing();
        if (s.cleared) {
            ClearBackground(s.clear);
        }
        // The same two draws in the other order can give another picture where they overlap, so
        // order is part of the comparison.
        if (s.text_first) {
            DrawText("Larch", 5, 25, 20, s.text_color);
        }
        DrawTextureRec(t, Rectangle{0, 0, 16, 16}, s.tile, WHITE);
        if (!s.text_first) {
            DrawText("Larch", 5, 25, 20, s.text_color);
        }
        if (step.read_back) {
            // The image is not looked at; it is unloaded at once because the caller owns its
            // pixels.
            UnloadImage(LoadImageFromScreen());
        }
        EndDrawing();
        EXPECT_EQ(platform::headless::frames().back().presented, step.presented) << step.what;
        // What a frame draws is recorded whether or not it is presented.
        EXPECT_EQ(platform::headless::frames().back().textures.size(), 1u) << step.what;
    }
}

// A clear paints over what came before it in the frame, so those draws do not count.
TEST_F(HeadlessTest, DrawsBeforeAClearAreNotPartOfThePicture) {
    // Loaded before both frames: a texture load between them would by itself cause the second to
    // be presented.
    const Texture2D t = texture();
    // The quad's x is the one difference between the two frames, and the clear after it takes the
    // quad out. The second picture therefore equals the first and is not presented.
    for (const float x : {10.0f, 20.0f}) {
        BeginDrawing();
        DrawTextureRec(t, Rectangle{0, 0, 16, 16}, Vector2{x, 10}, WHITE);
        ClearBackground(BLACK);
        DrawText("Larch", 5, 25, 20, RED);
        EndDrawing();
    }
    EXPECT_TRUE(platform::headless::frames()[0].textures.empty());
    EXPECT_FALSE(platform::headless::frames()[1].presented);
}

// The frame-rate counter is part of the picture: a frame is presented exactly when its text
// differs from the frame before.
TEST_F(HeadlessTest, FpsCounterIsPresentedWhenItsTextChanges) {
    // The frame is returned by value. A reference into frames() could dangle once the next frame
    // is added to the list.
    const auto fps_frame = [] {
        BeginDrawing();
        ClearBackground(BLACK);
        DrawFPS(5, 5);
        EndDrawing();
        return platform::headless::frames().back();
    };
    // This first frame is presented whatever it shows, so it is drawn outside the loop and its
    // text is the starting point for the comparisons.
    std::string shown = fps_frame().texts.at(0).text;
    int changes = 0;
    for (const float frame_time : {1.0f / 60.0f, 1.0f / 20.0f, 1.0f / 60.0f}) {
        platform::headless::set_frame_time(frame_time);
        // 40 frames last about 0.67 s at 60 FPS and 2 s at 20 FPS, both longer than the half
        // second averaged, so each rate settles before the next one starts.
        for (int i = 0; i < 40; ++i) {
            const platform::headless::Frame frame = fps_frame();
            const bool changed = frame.texts.at(0).text != shown;
            // Checked both ways: a changed text must be presented, and an unchanged one must not
            // be.
            EXPECT_EQ(frame.presented, changed) << frame.texts.at(0).text << " after " << shown;
            changes += changed ? 1 : 0;
            shown = frame.texts.at(0).text;
        }
    }
    // At least two and not exactly two, because the average may show rates in between while the
    // window holds frames of both kinds.
    EXPECT_GE(changes, 2);  // down to 20 FPS and back up
    EXPECT_EQ(shown, "60 FPS");
}

}  // namespace

namespace {

TEST_F(HeadlessTest, ExitKeyClosesTheWindowAndCanBeChanged) {
    // A held key that is not the exit key must not close the window; only then does the Esc check
    // below prove anything.
    platform::headless::set_key_down(KEY_W, true);
    EXPECT_FALSE(WindowShouldClose());
    platform::headless::set_key_down(KEY_ESCAPE, true);
    EXPECT_TRUE(WindowShouldClose()) << "Esc is the exit key by default";

    // Esc is still down and the window is asked to close, so each new setting starts from a reset.
    // The reset also drops the window, which is why it is opened again.
    platform::headless::reset();
    InitWindow(1280, 720, "Headless test");
    SetExitKey(KEY_D);
    platform::headless::set_key_down(KEY_ESCAPE, true);
    EXPECT_FALSE(WindowShouldClose()) << "Esc is an ordinary key once another exits";
    platform::headless::set_key_down(KEY_D, true);
    EXPECT_TRUE(WindowShouldClose());

    platform::headless::reset();
    InitWindow(1280, 720, "Headless test");
    SetExitKey(0);
    platform::headless::set_key_down(KEY_ESCAPE, true);
    EXPECT_FALSE(WindowShouldClose()) << "no exit key";
}

TEST_F(HeadlessTest, GamepadButtonsHaveEdgesLikeKeysAndOnlyPadZeroExists) {
    EXPECT_FALSE(IsGamepadAvailable(0));
    // A button set while no pad is connected is dropped.
    platform::headless::set_gamepad_button(GAMEPAD_BUTTON_RIGHT_FACE_DOWN, true);
    EXPECT_FALSE(IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN)) << "no pad yet";

    platform::headless::connect_gamepad(true);
    EXPECT_TRUE(IsGamepadAvailable(0));
    EXPECT_FALSE(IsGamepadAvailable(1));
    platform::headless::set_gamepad_button(GAMEPAD_BUTTON_RIGHT_FACE_DOWN, true);
    // The button is set once and stays down over three frames, with the press seen in the first.
    // Pad 1 answers false throughout, so input for pad 0 does not show under another number.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN)) << frame;
        EXPECT_EQ(IsGamepadButtonPressed(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN), frame == 0) << frame;
        EXPECT_FALSE(IsGamepadButtonDown(1, GAMEPAD_BUTTON_RIGHT_FACE_DOWN));
        run_frame();
    }
    // Numbers around and far beyond the valid buttons, which are 1 to 17 in raylib; 0 stands for
    // an unknown button. They must be ignored both when set and when read.
    for (const int bad : {-1, 0, 18, 1000}) {
        platform::headless::set_gamepad_button(bad, true);
        EXPECT_FALSE(IsGamepadButtonDown(0, bad)) << bad;
        EXPECT_FALSE(IsGamepadButtonPressed(0, bad)) << bad;
    }

    platform::headless::set_gamepad_axis(GAMEPAD_AXIS_LEFT_X, 1.0f);
    // A loss of focus lets go of the pad's buttons and axes as well as the keys, since their
    // release would go unseen. The pad itself stays connected.
    platform::headless::release_all_keys();  // focus lost
    run_frame();
    EXPECT_TRUE(IsGamepadAvailable(0));
    EXPECT_FALSE(IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN)) << "focus lost";
    EXPECT_EQ(GetGamepadAxisMovement(0, GAMEPAD_AXIS_LEFT_X), 0.0f) << "focus lost";

    // Pressed and then unplugged within one frame: neither the state nor the fresh press may
    // survive until the pad returns.
    platform::headless::set_gamepad_button(GAMEPAD_BUTTON_RIGHT_FACE_DOWN, true);
    platform::headless::connect_gamepad(false);
    EXPECT_FALSE(IsGamepadAvailable(0));
    EXPECT_FALSE(IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN));
    platform::headless::connect_gamepad(true);
    run_frame();
    EXPECT_FALSE(IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN))
        << "a pad that comes back holds nothing it held before it went";
}

TEST_F(HeadlessTest, GamepadAxesAreClampedAndRestWhenThePadGoes) {
    platform::headless::connect_gamepad(true);
    // Values beyond -1..1 are cut to the nearer end, so -1.5 reads as -1 and 2 as 1. The triggers
    // use the same range, and -1 passes through unchanged.
    const struct {
        int axis;
        float set;
        float read;
    } cases[] = {
        {GAMEPAD_AXIS_LEFT_X, 0.75f, 0.75f},       {GAMEPAD_AXIS_LEFT_Y, -1.5f, -1.0f},
        {GAMEPAD_AXIS_RIGHT_X, 2.0f, 1.0f},        {GAMEPAD_AXIS_RIGHT_Y, -0.25f, -0.25f},
        {GAMEPAD_AXIS_LEFT_TRIGGER, -1.0f, -1.0f}, {GAMEPAD_AXIS_RIGHT_TRIGGER, 1.0f, 1.0f},
    };
    // All six are set before any is read, so two axes that shared a slot would be caught.
    for (const auto& c : cases) {
        platform::headless::set_gamepad_axis(c.axis, c.set);
    }
    run_frame();
    for (const auto& c : cases) {
        EXPECT_EQ(GetGamepadAxisMovement(0, c.axis), c.read) << c.axis;
        EXPECT_EQ(GetGamepadAxisMovement(1, c.axis), 0.0f) << c.axis;
    }
    // 6 is one past the last axis, the right trigger. An unknown axis reads as 0, the same as one
    // at rest.
    EXPECT_EQ(GetGamepadAxisMovement(0, 6), 0.0f);
    EXPECT_EQ(GetGamepadAxisMovement(0, -1), 0.0f);
    platform::headless::connect_gamepad(false);
    platform::headless::connect_gamepad(true);
    for (const auto& c : cases) {
        // After the pad has gone and come back every axis in the table reads 0, the triggers
        // included, until it is set again.
        EXPECT_EQ(GetGamepadAxisMovement(0, c.axis), 0.0f) << c.axis;
    }
}

TEST_F(HeadlessTest, FullscreenTakesTheScreenSizeAtTheNextPollAndRestoresTheWindow) {
    // This is the size of the display, not of the window, so nothing changes until full screen is
    // switched on.
    platform::headless::set_screen_size(1920, 1200);
    EXPECT_FALSE(IsWindowFullscreen());
    ToggleFullscreen();
    // The mode flips at once but the size lags until the frame ends. Code that lays out the screen
    // should follow IsWindowResized and not the toggle.
    EXPECT_TRUE(IsWindowFullscreen());
    EXPECT_EQ(GetScreenWidth(), 1280) << "the size comes with the next poll";
    run_frame();
    EXPECT_TRUE(IsWindowResized());
    EXPECT_EQ(GetScreenWidth(), 1920);
    EXPECT_EQ(GetScreenHeight(), 1200);
    run_frame();
    EXPECT_FALSE(IsWindowResized());
    // The way back follows the same order, and the size of the window from before full screen has
    // to be remembered for it.
    ToggleFullscreen();
    run_frame();
    EXPECT_FALSE(IsWindowFullscreen());
    EXPECT_TRUE(IsWindowResized());
    EXPECT_EQ(GetScreenWidth(), 1280);
    EXPECT_EQ(GetScreenHeight(), 720);
}

TEST_F(HeadlessTest, ImageFromScreenHasTheWindowSizeAndMarksWhatWasDrawnBefore) {
    // A small window of another size than the default shows that the image follows the present
    // size, and keeps the last pixel at index 40 * 30 - 1 = 1199.
    platform::headless::resize_window(40, 30);
    BeginDrawing();
    ClearBackground(RED);
    DrawText("before", 5, 5, 20, WHITE);
    const Image image = LoadImageFromScreen();
    DrawText("after", 5, 25, 20, WHITE);
    EndDrawing();
    ASSERT_NE(image.data, nullptr);
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.height, 30);
    EXPECT_EQ(image.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    // The cast rests on the format checked just above: four bytes a pixel in the order of Color's
    // fields.
    const auto* pixels = static_cast<const Color*>(image.data);
    EXPECT_EQ(pixels[0], RED);
    EXPECT_EQ(pixels[40 * 30 - 1], RED);
    UnloadImage(image);
    // One text came before the read and one after it, so a count of 2 would mean that the read was
    // placed at the end of the frame.
    EXPECT_EQ(platform::headless::frames().back().texts_before_read, 1);
    run_frame();
    // -1 means that the frame was not read at all, which is different from 0, a read before any
    // text.
    EXPECT_EQ(platform::headless::frames().back().texts_before_read, -1);
}

TEST(KeyNames, SdlScancodeNamesGiveRaylibCodesAndBack) {
    // Names are matched without regard to case but given back in one spelling. The digits are
    // worth their cases: SDL numbers its scancodes 1 to 9 and then 0, on the keypad too, while
    // raylib's codes put 0 first, so one fixed offset cannot turn one into the other.
    const struct {
        const char* name;
        int key;
        const char* canonical;
    } cases[] = {
        {"W", KEY_W, "W"},
        {"w", KEY_W, "W"},
        {"1", KEY_ONE, "1"},
        {"0", 48, "0"},
        {"Up", KEY_UP, "Up"},
        {"left", KEY_LEFT, "Left"},
        {"Escape", KEY_ESCAPE, "Escape"},
        {"F12", KEY_F12, "F12"},
        {"Keypad 1", 321, "Keypad 1"},
        {"Keypad 0", 320, "Keypad 0"},
        {"Space", 32, "Space"},
        {"Left Shift", 340, "Left Shift"},
        {"Z", 90, "Z"},
        {"9", 57, "9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetKeyFromName(c.name), c.key) << c.name;
        EXPECT_STREQ(GetKeyName(c.key), c.canonical) << c.name;
    }
    // An unknown name gives 0, which is no key. "Keypad" is the beginning of valid names and must
    // not match one of them, and F13 lies just past the last function key known here.
    for (const char* unknown : {"", "Wobble", "F13", "Keypad"}) {
        EXPECT_EQ(GetKeyFromName(unknown), 0) << unknown;
    }
    // A code without a name gives an empty string and not a null pointer, so the result can be
    // printed or compared directly.
    EXPECT_STREQ(GetKeyName(0), "");
    EXPECT_STREQ(GetKeyName(1000), "");
}

}  // namespace

namespace {

TEST_F(HeadlessTest, EveryQuickPressIsQueuedInOrderAndRepeatsAreNotPresses) {
    // Three taps and a press of another key before one frame: four presses, one edge each.
    for (int i = 0; i < 3; ++i) {
        platform::headless::set_key_down(KEY_BACKSPACE, true);
        platform::headless::set_key_down(KEY_BACKSPACE, false);
    }
    platform::headless::set_key_down(KEY_LEFT, true);
    platform::headless::set_key_down(KEY_LEFT, true);  // still held: not pressed again
    // The edge is a yes or no for the frame and cannot tell three taps from one; a text field that
    // must delete three characters has to read the queue instead.
    EXPECT_TRUE(IsKeyPressed(KEY_BACKSPACE));
    std::vector<int> pressed;
    // Each call takes one key off the queue and 0 means it is empty, so the queue can be read
    // through once in a frame.
    for (int key = GetKeyPressed(); key != 0; key = GetKeyPressed()) {
        pressed.push_back(key);
    }
    EXPECT_EQ(pressed, (std::vector<int>{KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_LEFT}));
    EXPECT_FALSE(IsKeyPressedRepeat(KEY_LEFT)) << "a first press is no repeat";
    run_frame();
    EXPECT_EQ(GetKeyPressed(), 0) << "the queue is the last frame's only";

    // LEFT has been down since before the last frame, so its repeat counts. A repeat is reported
    // apart from presses, which lets an action bound to a press fire once however long the key is
    // held.
    platform::headless::repeat_key(KEY_LEFT);
    platform::headless::repeat_key(KEY_BACKSPACE);  // not held: a stray repeat counts for nothing
    EXPECT_TRUE(IsKeyPressedRepeat(KEY_LEFT));
    EXPECT_FALSE(IsKeyPressed(KEY_LEFT));
    EXPECT_FALSE(IsKeyPressedRepeat(KEY_BACKSPACE));
    EXPECT_EQ(GetKeyPressed(), 0) << "a repeat is not queued as a press";
    run_frame();
    EXPECT_FALSE(IsKeyPressedRepeat(KEY_LEFT)) << "for one frame";
    EXPECT_FALSE(IsKeyPressedRepeat(-1));
    EXPECT_FALSE(IsKeyPressedRepeat(100000));

    for (int i = 0; i < 20; ++i) {  // more than a frame keeps
        platform::headless::set_key_down(KEY_A, true);
        platform::headless::set_key_down(KEY_A, false);
    }
    // The same limit as for typed characters: of 20 presses 16 are kept. Since the queue was empty
    // before them, the count is of these alone.
    int count = 0;
    while (GetKeyPressed() != 0) {
        ++count;
    }
    EXPECT_EQ(count, 16);
}

TEST_F(HeadlessTest, MouseHasAPositionButtonEdgesAndAWheelPerFrame) {
    platform::headless::set_mouse_position(100.0f, 50.5f);
    platform::headless::set_mouse_button(MOUSE_BUTTON_LEFT, true);
    // Turns within one frame add up, 1 + 0.5 = 1.5. The sum starts again from 0 with the next
    // frame, while the position stays until it is set again.
    platform::headless::turn_mouse_wheel(1.0f);
    platform::headless::turn_mouse_wheel(0.5f);
    EXPECT_EQ(GetMousePosition(), (Vector2{100.0f, 50.5f}));
    EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
    EXPECT_FALSE(IsMouseButtonPressed(MOUSE_BUTTON_RIGHT));
    EXPECT_FLOAT_EQ(GetMouseWheelMove(), 1.5f);
    run_frame();
    EXPECT_FALSE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) << "held, not pressed again";
    EXPECT_FLOAT_EQ(GetMouseWheelMove(), 0.0f);
    EXPECT_EQ(GetMousePosition(), (Vector2{100.0f, 50.5f})) << "where it was left";

    // The button goes up and down again within one frame. The release has to be taken in at once,
    // or the second click would look like a button still held.
    platform::headless::set_mouse_button(MOUSE_BUTTON_LEFT, false);
    platform::headless::set_mouse_button(MOUSE_BUTTON_LEFT, true);  // a second click
    EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
    run_frame();
    // The button was still down here. Letting go of everything must include the mouse, otherwise
    // the next click would be taken for the old hold and give no press.
    platform::headless::release_all_keys();  // the focus went: the button's release is never seen
    platform::headless::set_mouse_button(MOUSE_BUTTON_LEFT, true);
    EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
    // 3 is the first number refused, just past left, right and middle. The huge one would reach
    // far outside a table, or overflow a shift, if it were used unchecked.
    for (const int button : {-1, 3, 1 << 30}) {
        platform::headless::set_mouse_button(button, true);
        EXPECT_FALSE(IsMouseButtonPressed(button)) << button;
    }
}

TEST_F(HeadlessTest, TextIsMeasuredAsTheDesktopsFaceDrawsIt) {
    // DejaVu Sans Mono: a 20-pixel line is 17 points, 10 pixels a character; 30 pixels, 15.
    EXPECT_EQ(MeasureText("abcd", 20), 40);
    // The string has three characters in five bytes, so counting bytes would give 50.
    EXPECT_EQ(MeasureText("\u00e9t\u00e9", 20), 30) << "characters, not bytes";
    // The width of a character depends on the line's height: six characters of 15 pixels make 90.
    EXPECT_EQ(MeasureText("Choose", 30), 90);
    EXPECT_EQ(MeasureText("", 20), 0);
    // A null pointer measures as an empty text, so a caller need not check for it first.
    EXPECT_EQ(MeasureText(nullptr, 20), 0);
    EXPECT_EQ(MeasureText("abc", 0), 0);
}

}  // namespace
