// On screen as well as in the terminal: the lines the game tells its player, the first start's
// hint, the help (F1) and the overlay switch (F3).
#include "game/messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/recording_file_system.hpp"
#include "game/app.hpp"
#include "game/game_fixture.hpp"
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "store/world.hpp"

namespace larch {
namespace {

using app::world;
using testing::GameFixture;

// The texts of the last frame, in drawing order.
std::vector<std::string> last_texts() {
    std::vector<std::string> texts;
    for (const platform::headless::TextDraw& text : platform::headless::frames().back().texts) {
        texts.push_back(text.text);
    }
    return texts;
}

// The message lines of the last frame, top to bottom: white texts at x 10 below the overlay.
std::vector<std::string> bottom_lines() {
    std::vector<std::string> lines;
    for (const platform::headless::TextDraw& text : platform::headless::frames().back().texts) {
        if (text.x == MESSAGE_X && text.color == WHITE && text.y >= OVERLAY_BOTTOM &&
            text.y > GetScreenHeight() / 2) {
            lines.push_back(text.text);
        }
    }
    return lines;
}

class MessagesTest : public GameFixture {
protected:
    // Starts the game again in the same data directory (so not a first start).
    void restart() {
        world.lock = WorldLock{};
        world = World{};
        platform::headless::reset();
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(start_up(), std::nullopt);
        ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(MessagesTest, AFirstStartShowsTheHintForItsSecondsAndALaterStartDoesNot) {
    frame();
    const platform::headless::Frame plain = platform::headless::frames().back();
    app::messages = first_start_messages_;  // as start-up left it
    platform::headless::set_frame_time(1.0f);
    for (int second = 1; second < 4; ++second) {
        frame();
        EXPECT_EQ(bottom_lines(), std::vector<std::string>{FIRST_START_HINT}) << second << " s";
        const platform::headless::TextDraw& hint = platform::headless::frames().back().texts.back();
        EXPECT_EQ(hint.y, 720 - MESSAGE_BOTTOM_GAP);
    }
    frame();
    EXPECT_TRUE(bottom_lines().empty()) << "gone after " << MESSAGE_SECONDS << " s";
    // The frame without a line is the frame it always was.
    ASSERT_EQ(platform::headless::frames().back().texts.size(), plain.texts.size());
    EXPECT_EQ(platform::headless::frames().back().textures.size(), plain.textures.size());

    restart();
    EXPECT_TRUE(app::messages.lines.empty());
}

TEST_F(MessagesTest, LinesStackNewestLastAndStayClearOfTheOverlay) {
    lay_grass({10, 10}, 2);
    for (const Vec2i tree : {Vec2i{11, 10}, Vec2i{9, 10}, Vec2i{10, 9}}) {
        put(tree, tree_tile);
    }
    ::testing::internal::CaptureStdout();
    tap({KEY_RIGHT});
    tap({KEY_LEFT});
    tap({KEY_UP});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Collected Tree from Vec2i{x = 11, y = 10}\n"
              "Collected Tree from Vec2i{x = 9, y = 10}\n"
              "Collected Tree from Vec2i{x = 10, y = 9}\n");
    const std::vector<std::string> expected{"Collected Tree from Vec2i{x = 11, y = 10}",
                                            "Collected Tree from Vec2i{x = 9, y = 10}",
                                            "Collected Tree from Vec2i{x = 10, y = 9}"};
    EXPECT_EQ(bottom_lines(), expected);
    const auto& texts = platform::headless::frames().back().texts;
    EXPECT_EQ(texts.back().y, 720 - MESSAGE_BOTTOM_GAP) << "the newest at the bottom";
    EXPECT_EQ(texts[texts.size() - 2].y, 720 - MESSAGE_BOTTOM_GAP - MESSAGE_LINE_STEP);

    // A window so low that only two lines fit below the overlay shows the newest two.
    platform::headless::resize_window(640, OVERLAY_BOTTOM + MESSAGE_BOTTOM_GAP + MESSAGE_LINE_STEP);
    frame();
    EXPECT_EQ(bottom_lines(), (std::vector<std::string>{expected[1], expected[2]}));
    for (const platform::headless::TextDraw& text : platform::headless::frames().back().texts) {
        if (text.color == WHITE) {
            EXPECT_GE(text.y, OVERLAY_BOTTOM) << text.text;
        }
    }
}

TEST(MessageLog, KeepsTheNewestLinesAndDropsThoseWhoseTimeIsUp) {
    MessageLog log;
    for (int i = 0; i < 7; ++i) {
        show_message(log, "line " + std::to_string(i), 1.0f + static_cast<float>(i));
    }
    ASSERT_EQ(log.lines.size(), MAX_MESSAGE_LINES);
    EXPECT_EQ(log.lines.front().text, "line 2");
    EXPECT_EQ(log.lines.back().text, "line 6");
    age_messages(log, 4.0f);  // lines 2 and 3 had 3 and 4 seconds
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines.front().text, "line 4");
    EXPECT_EQ(log.lines.front().seconds, 1.0f);
}

TEST_F(MessagesTest, AControlsFileProblemIsShownAsWellAsPrinted) {
    write_controls("jump = \"J\"\n");
    ::testing::internal::CaptureStderr();
    restart();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = controls_file() +
                             ":1: unknown action \"jump\"; using the default "
                             "controls";
    EXPECT_EQ(err, line + "\n");
    frame();
    EXPECT_EQ(bottom_lines(), std::vector<std::string>{line});
}

TEST_F(MessagesTest, ASaveFailureAndItsRecoveryAreShown) {
    lay_grass({10, 10}, 2);
    put({11, 10}, tree_tile);
    put({9, 10}, tree_tile);
    const std::string file = chunk_file_path(world, {0, 0});
    {
        testing::RecordingFileSystem full;
        full.faults.push_back({"write", testing::path_contains(".chunk.tmp-"), ENOSPC});
        const FileSystemOverride active(full);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        tap({KEY_RIGHT});
        ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
    }
    const std::string failed =
        "Could not save chunk file " + file + ": the change is kept and written again later";
    EXPECT_EQ(bottom_lines(),
              (std::vector<std::string>{"Collected Tree from Vec2i{x = 11, y = 10}", failed}));

    ::testing::internal::CaptureStdout();
    tap({KEY_LEFT});  // the disk is back: this change's write takes the other along
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string saved = "Saved chunk file " + file + " after all";
    EXPECT_EQ(out, "Collected Tree from Vec2i{x = 9, y = 10}\n" + saved + "\n");
    EXPECT_EQ(bottom_lines().back(), saved);
    EXPECT_TRUE(world.unsaved.empty());
}

TEST_F(MessagesTest, F1ShowsTheKeysInForceAndF1AgainHidesThem) {
    write_controls("up = \"I\"\nquit = \"Q\"\n");
    restart();
    frame();
    const std::vector<std::string> plain = last_texts();
    tap({KEY_F1});
    const std::vector<std::string> texts = last_texts();
    ASSERT_EQ(texts.size(), plain.size() + help_lines(app::controls).size());
    EXPECT_EQ(texts[3], "Walk: I A S D; gamepad: d-pad or left stick");
    EXPECT_EQ(texts[4], "Act on a neighbour: Up Left Down Right; gamepad: face buttons");
    EXPECT_EQ(texts[5], "Mode: 1 interact, 2 attack, 3 steal; gamepad: shoulder buttons");
    EXPECT_EQ(texts[6], "Quit: Q");
    EXPECT_EQ(texts.back(), "Keys from " + controls_file());
    for (const platform::headless::TextDraw& text : platform::headless::frames().back().texts) {
        EXPECT_GE(text.y, text.text.ends_with("FPS") ? 0 : 25) << "help below the overlay";
    }
    EXPECT_GE(platform::headless::frames().back().texts[3].y, OVERLAY_BOTTOM);
    frame();
    EXPECT_EQ(last_texts().size(), texts.size()) << "shown until F1 again";
    tap({KEY_F1});
    EXPECT_EQ(last_texts().size(), plain.size());
}

TEST_F(MessagesTest, F3HidesAndShowsTheOverlay) {
    frame();
    const std::vector<std::string> shown = last_texts();
    ASSERT_EQ(shown.size(), 3u) << "shown at start";
    tap({KEY_F3});
    EXPECT_TRUE(last_texts().empty());
    frame();
    EXPECT_TRUE(last_texts().empty());
    tap({KEY_F3});
    EXPECT_EQ(last_texts().size(), 3u);
    EXPECT_EQ(last_texts()[1], shown[1]);
}

// A window as narrow as a phone's: the overlay's lines and the help are broken (the status
// line at its " | " separators) into lines that each fit the window, nothing of them lost, and
// the messages stay below the overlay's last row; a desktop window shows them unbroken.
TEST_F(MessagesTest, ANarrowWindowWrapsTheOverlayAndTheHelpToItsWidth) {
    lay_grass({10, 10}, 2);
    put({11, 10}, tree_tile);
    ::testing::internal::CaptureStdout();
    tap({KEY_RIGHT});
    ::testing::internal::GetCapturedStdout();
    const auto coloured = [](Color color) {
        std::vector<std::string> lines;
        for (const platform::headless::TextDraw& text : platform::headless::frames().back().texts) {
            if (text.color == color) {
                lines.push_back(text.text);
            }
        }
        return lines;
    };
    frame();
    const std::vector<std::string> status = coloured(RED);
    const std::vector<std::string> grid = coloured(YELLOW);
    ASSERT_EQ(status.size(), 1u);
    ASSERT_EQ(grid.size(), 1u);

    for (const int width : {360, 390, 492}) {
        SCOPED_TRACE(width);
        platform::headless::resize_window(width, 640);
        tap({KEY_F1});
        const platform::headless::Frame& drawn = platform::headless::frames().back();
        int overlay_bottom = 0;
        for (const platform::headless::TextDraw& text : drawn.texts) {
            EXPECT_LE(text.x + MeasureText(text.text.c_str(), text.font_size), width) << text.text;
            if (text.color == RED || text.color == YELLOW) {
                overlay_bottom = std::max(overlay_bottom, text.y + text.font_size);
            }
        }
        const auto joined = [](const std::vector<std::string>& lines) {
            std::string all;
            for (const std::string& line : lines) {
                if (!all.empty()) {
                    all.push_back(' ');
                }
                all.append(line);
            }
            return all;
        };
        // The status line with each " | " a plain space, as the broken lines joined give it.
        std::string unbroken;
        for (std::size_t at = 0; at < status[0].size(); ++at) {
            if (status[0].compare(at, 3, " | ") == 0) {
                at += 2;
            }
            unbroken.push_back(status[0][at]);
        }
        EXPECT_GT(coloured(RED).size(), 1u);
        EXPECT_EQ(joined(coloured(RED)), unbroken);
        EXPECT_EQ(joined(coloured(YELLOW)), grid[0]);
        for (const platform::headless::TextDraw& text : drawn.texts) {
            if (text.color == WHITE) {  // the help and the messages
                EXPECT_GE(text.y, overlay_bottom) << text.text;
            }
        }
        tap({KEY_F1});
        // The message too, broken where the window ends, nothing of it lost.
        const std::string line = "Collected Tree from Vec2i{x = 11, y = 10}";
        EXPECT_EQ(bottom_lines().size() > 1, MESSAGE_X + MeasureText(line.c_str(), 20) > width);
        EXPECT_EQ(joined(bottom_lines()), line);
    }
}

// A key held down over many frames is one press: F1 and F3 toggle once, not once a frame.
TEST_F(MessagesTest, F1AndF3HeldOverSeveralFramesToggleOnce) {
    frame();
    const size_t plain = last_texts().size();
    const struct {
        int key;
        size_t toggled;  // texts drawn once it has toggled
    } cases[] = {
        {KEY_F1, plain + help_lines(app::controls).size()},
        {KEY_F3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        for (int held = 0; held < 5; ++held) {
            frame({c.key});
            EXPECT_EQ(last_texts().size(), c.toggled) << "frame " << held << " held";
        }
        release({c.key});
        frame();
        EXPECT_EQ(last_texts().size(), c.toggled) << "after the release";
        tap({c.key});
        EXPECT_EQ(last_texts().size(), plain) << "a second press toggles back";
    }
}

}  // namespace
}  // namespace larch
