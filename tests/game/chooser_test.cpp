// The world chooser of --choose-world, run frame by frame through the headless backend.
#include "game/chooser.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game/app.hpp"
#include "game/game_fixture.hpp"
#include "platform/headless.hpp"
#include "platform/raylib.hpp"
#include "store/worlds.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"
#include "world/start.hpp"

namespace larch {
namespace {

using app::player;
using app::world;

// The texts of the last frame, in drawing order.
std::vector<std::string> last_texts() {
    std::vector<std::string> texts;
    for (const headless::TextDraw& text : headless::frames().back().texts) {
        texts.push_back(text.text);
    }
    return texts;
}

bool last_frame_shows(const std::string& text, Color color) {
    for (const headless::TextDraw& drawn : headless::frames().back().texts) {
        if (drawn.text == text && drawn.color == color) {
            return true;
        }
    }
    return false;
}

class ChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        player = Player{};
        world = World{};
        std::filesystem::create_directory("assets");
        std::filesystem::copy_file(testing::source_atlas(), "assets/tiles.png");
        larch::testing::set_env("XDG_CONFIG_HOME", (dir_.path() / "config").string());
        start_ = locate_game(options_);
        make_game_directories(start_);
        make_world("alpha", 5);
        make_world("beta", 248);
    }

    void TearDown() override {
        world = World{};
        player = Player{};
        headless::reset();
    }

    static void make_world(const std::string& name, int64_t seed) {
        World made;
        ::testing::internal::CaptureStdout();
        ASSERT_FALSE(open_world("data/worlds", name, seed, made));
        ::testing::internal::GetCapturedStdout();
    }

    // The chooser as --choose-world opens it.
    WorldChooser& chooser() {
        if (!chooser_) {
            open_game_window(options_);
            chooser_.emplace(start_, options_);
        }
        return *chooser_;
    }

    // One frame with these keys tapped; true when it started a world.
    bool tap(std::initializer_list<int> keys) {
        for (int key : keys) {
            headless::set_key_down(key, true);
        }
        ::testing::internal::CaptureStdout();
        const bool started = chooser().frame();
        ::testing::internal::GetCapturedStdout();
        for (int key : keys) {
            headless::set_key_down(key, false);
        }
        return started;
    }

    // One frame with this text typed.
    bool type(const std::string& text) {
        chooser();
        headless::type_text(text);
        return tap({});
    }

    GameOptions options_;
    testing::TempDir dir_;
    testing::ScopedCwd cwd_{dir_.path()};
    GameStart start_;
    std::optional<WorldChooser> chooser_;
};

TEST_F(ChooserTest, ListsTheWorldsAsListWorldsDoesThenNewWorld) {
    std::ostringstream listing;
    list_worlds("data/worlds", listing);
    std::vector<std::string> lines;
    std::istringstream in(listing.str());
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("alpha: seed 5, ", 0), 0u) << lines[0];

    EXPECT_FALSE(tap({}));
    const std::vector<std::string> texts = last_texts();
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[0], "Choose a world");
    EXPECT_EQ(texts[1], "> " + lines[0]);
    EXPECT_EQ(texts[2], "  " + lines[1]);
    EXPECT_EQ(texts[3], "  New world");
    EXPECT_TRUE(last_frame_shows("> " + lines[0], YELLOW)) << "the chosen row stands out";

    tap({KEY_DOWN});
    EXPECT_EQ(last_texts()[2], "> " + lines[1]);
    tap({KEY_DOWN});
    tap({KEY_DOWN});  // no row below "New world"
    EXPECT_EQ(chooser().screen().selected, 2u);
    EXPECT_EQ(last_texts()[3], "> New world");
    tap({KEY_UP});
    EXPECT_EQ(chooser().screen().selected, 1u);
}

TEST_F(ChooserTest, PickingAWorldStartsItAsTheWorldOptionWould) {
    tap({});
    tap({KEY_DOWN});
    ASSERT_TRUE(tap({KEY_ENTER}));
    EXPECT_EQ(world.name, "beta");
    EXPECT_EQ(world.seed, 248);
    EXPECT_EQ(world.data_path, "data/worlds/beta");
    EXPECT_EQ(testing::player_grid(), find_start(248).grid);
    EXPECT_EQ(world.chunks.size(), 25u);
    EXPECT_NE(app::tilemap_image.id, 0u);

    // The game's own frames follow, with the overlay and the world drawn.
    const std::size_t frames = headless::frames().size();
    run_frame();
    ASSERT_EQ(headless::frames().size(), frames + 1);
    EXPECT_TRUE(last_texts().front().ends_with(" FPS"));
    EXPECT_FALSE(headless::frames().back().textures.empty());
}

TEST_F(ChooserTest, ANewWorldTakesATypedNameAndSeed) {
    tap({KEY_DOWN});
    tap({KEY_DOWN});
    tap({KEY_ENTER});
    ASSERT_EQ(chooser().screen().page, ChooserPage::NAME);
    EXPECT_EQ(chooser().screen().name, "My world") << "a name is offered";
    EXPECT_TRUE(last_frame_shows("> My world_", YELLOW));

    type("Cave 7");  // replaces the name offered
    EXPECT_EQ(chooser().screen().name, "Cave 7");
    type("x");
    tap({KEY_BACKSPACE});
    EXPECT_EQ(chooser().screen().name, "Cave 7");
    tap({KEY_ENTER});
    ASSERT_EQ(chooser().screen().page, ChooserPage::SEED);
    std::string error;
    EXPECT_TRUE(parse_seed(chooser().screen().seed, error)) << "a random seed is offered";

    type("248");
    EXPECT_EQ(chooser().screen().seed, "248");
    ASSERT_TRUE(tap({KEY_ENTER}));
    EXPECT_EQ(world.name, "Cave 7");
    EXPECT_EQ(world.seed, 248);
    EXPECT_EQ(testing::player_grid(), find_start(248).grid);
    EXPECT_TRUE(std::filesystem::is_regular_file("data/worlds/Cave 7/world.json"));
}

TEST_F(ChooserTest, TheNamesRuleAndTheSeedsRuleSayWhatIsWrongOnTheScreen) {
    tap({KEY_DOWN});
    tap({KEY_DOWN});
    tap({KEY_ENTER});
    type("../x");
    tap({KEY_ENTER});
    EXPECT_EQ(chooser().screen().page, ChooserPage::NAME);
    EXPECT_EQ(chooser().screen().message, world_name_message("../x"));
    EXPECT_TRUE(last_frame_shows(world_name_message("../x"), RED));

    for (int i = 0; i < 4; ++i) {
        tap({KEY_BACKSPACE});  // "../x" gone, character by character
    }
    EXPECT_EQ(chooser().screen().name, "");
    EXPECT_EQ(chooser().screen().page, ChooserPage::NAME);
    type("y");
    tap({KEY_ENTER});
    ASSERT_EQ(chooser().screen().page, ChooserPage::SEED);
    EXPECT_EQ(chooser().screen().message, "");
    type("ten");
    tap({KEY_ENTER});
    std::string error;
    parse_seed("ten", error);
    EXPECT_EQ(chooser().screen().message, error);
    EXPECT_TRUE(last_frame_shows(error, RED));
    EXPECT_FALSE(std::filesystem::exists("data/worlds/y")) << "nothing made for a bad seed";

    // An existing world and another seed: refused as --world alpha --seed 6 is.
    for (int i = 0; i < 3; ++i) {
        tap({KEY_BACKSPACE});
    }
    tap({KEY_BACKSPACE});  // back to the name
    ASSERT_EQ(chooser().screen().page, ChooserPage::NAME);
    tap({KEY_BACKSPACE});
    type("alpha");
    tap({KEY_ENTER});
    type("6");
    EXPECT_FALSE(tap({KEY_ENTER}));
    EXPECT_EQ(chooser().screen().message, "World alpha was made with seed 5, not 6");
}

TEST_F(ChooserTest, AWorldInUseSaysSoAndAnotherCanBePicked) {
    World other_game;
    ::testing::internal::CaptureStdout();
    ASSERT_FALSE(open_world("data/worlds", "alpha", std::nullopt, other_game));
    ::testing::internal::GetCapturedStdout();

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(tap({KEY_ENTER}));
    ::testing::internal::GetCapturedStderr();
    const std::string message = "World data/worlds/alpha is in use by another game";
    EXPECT_EQ(chooser().screen().message.rfind(message, 0), 0u) << chooser().screen().message;
    EXPECT_EQ(chooser().screen().page, ChooserPage::LIST);
    tap({});
    EXPECT_TRUE(last_frame_shows(chooser().screen().message, RED));

    tap({KEY_DOWN});
    ASSERT_TRUE(tap({KEY_ENTER}));
    EXPECT_EQ(world.name, "beta");
}

TEST_F(ChooserTest, ADamagedWorldSaysSoAndAnotherCanBePicked) {
    std::ofstream("data/worlds/alpha/world.json") << "{ not json";
    tap({});
    EXPECT_EQ(last_texts()[1].find("seed 5"), std::string::npos) << last_texts()[1];
    EXPECT_FALSE(tap({KEY_ENTER}));
    EXPECT_TRUE(chooser().screen().message.ends_with("; the world was not opened"))
        << chooser().screen().message;
    tap({KEY_DOWN});
    EXPECT_TRUE(tap({KEY_ENTER}));
}

TEST_F(ChooserTest, TheGamepadMovesPicksAndGoesBack) {
    headless::connect_gamepad(true);
    const auto press = [this](int button) {
        headless::set_gamepad_button(button, true);
        const bool started = tap({});
        headless::set_gamepad_button(button, false);
        return started;
    };
    press(GAMEPAD_BUTTON_LEFT_FACE_DOWN);
    press(GAMEPAD_BUTTON_LEFT_FACE_DOWN);
    press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN);
    ASSERT_EQ(chooser().screen().page, ChooserPage::NAME);
    press(GAMEPAD_BUTTON_RIGHT_FACE_RIGHT);
    ASSERT_EQ(chooser().screen().page, ChooserPage::LIST);
    press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN);
    press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN);  // the name offered
    ASSERT_EQ(chooser().screen().page, ChooserPage::SEED);
    const std::string seed = chooser().screen().seed;
    ASSERT_TRUE(press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN));  // the seed offered
    EXPECT_EQ(world.name, "My world");
    EXPECT_EQ(std::to_string(world.seed), seed);
}

TEST_F(ChooserTest, EscQuitsWithoutOpeningAWorld) {
    tap({});
    headless::set_key_down(KEY_ESCAPE, true);
    EXPECT_TRUE(WindowShouldClose());
    EXPECT_TRUE(world.name.empty());
}

TEST(ChooseWorldCommand, EndsOnEscWithStatusZeroAndWithoutADisplayMakesNothing) {
    testing::TempDir dir;
    testing::ScopedCwd cwd(dir.path());
    larch::testing::set_env("XDG_CONFIG_HOME", (dir.path() / "config").string());
    headless::reset();
    headless::request_close();
    EXPECT_EQ(choose_world_command(GameOptions{}), 0);
    EXPECT_TRUE(std::filesystem::is_directory("data/worlds"));
    EXPECT_TRUE(std::filesystem::is_empty("data/worlds"));

    std::filesystem::remove_all("data");
    headless::reset();
    headless::fail_next_window();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(choose_world_command(GameOptions{}), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists("data"));
    headless::reset();
}

}  // namespace
}  // namespace larch
