// The world chooser of --choose-world, run frame by frame through the headless backend.
#include "game/chooser.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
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
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "store/worlds.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"
#include "world/start.hpp"
#include "world/world_info.hpp"

namespace larch {
namespace {

using app::player;
using app::world;

// The texts of the last frame, in drawing order.
std::vector<std::string> last_texts() {
    std::vector<std::string> texts;
    // back() needs at least one recorded frame, so a test has to run a frame before it asks for
    // the texts.
    for (const platform::headless::TextDraw& text : platform::headless::frames().back().texts) {
        texts.push_back(text.text);
    }
    return texts;
}

// Text and colour must both match in full, so the "> " or "  " in front of a row belongs to the
// text asked for. A message wrapped over several lines is not found as a whole.
bool last_frame_shows(const std::string& text, Color color) {
    for (const platform::headless::TextDraw& drawn : platform::headless::frames().back().texts) {
        if (drawn.text == text && drawn.color == color) {
            return true;
        }
    }
    return false;
}

// Each test gets its own temporary directory as the working directory, with the worlds alpha and
// beta under data/worlds. The tests set headless input, run one frame through tap() or type(), and
// then read either the chooser's screen() state or the texts that the frame drew. The game's
// global player and world are shared by the whole process, so they are cleared before and after
// each test.
class ChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::reset();
        player = Player{};
        world = World{};
        std::filesystem::create_directory("assets");
        // The atlas is copied below the working directory, which is the temporary one by now,
        // because cwd_ is constructed before SetUp runs.
        std::filesystem::copy_file(testing::source_atlas(), "assets/tiles.png");
        // Set before locate_game, so that whatever looks up the configuration directory finds this
        // test's folder and not the user's own.
        larch::testing::set_env("XDG_CONFIG_HOME", (dir_.path() / "config").string());
        // Both calls return an empty optional on success. They come before make_world, which puts
        // its worlds under the data directory.
        ASSERT_EQ(locate_game(options_, start_), std::nullopt);
        ASSERT_EQ(make_game_directories(start_), std::nullopt);
        // The tests count rows from here: alpha is row 0, beta row 1 and "New world" row 2.
        make_world("alpha", 5);
        make_world("beta", 248);
    }

    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the world is closed while
        // its directory and the working directory still exist.
        world = World{};
        player = Player{};
        platform::headless::reset();
    }

    // A helper with ASSERT_ has to return void. A failed assertion leaves only this function, and
    // the test that called it goes on.
    static void make_world(const std::string& name, int64_t seed) {
        // The world counts as in use for as long as this object lives. Its destruction on return
        // lets the chooser open the same world later.
        World made;
        ::testing::internal::CaptureStdout();
        // open_world returns something that tests false on success, hence ASSERT_FALSE.
        ASSERT_FALSE(open_world("data/worlds", name, seed, made));
        ::testing::internal::GetCapturedStdout();
    }

    // The chooser as --choose-world opens it.
    WorldChooser& chooser() {
        // Made on first use, so a test can still change the files on disk before the worlds are
        // listed. After chooser_.reset() the next call opens the window again and reads the worlds
        // anew.
        if (!chooser_) {
            open_game_window(options_);
            chooser_.emplace(start_, options_);
        }
        return *chooser_;
    }

    // One frame with these keys tapped; true when it started a world.
    bool tap(std::initializer_list<int> keys) {
        // The keys go down before the frame and up after it, so two taps of the same key are two
        // separate presses.
        for (int key : keys) {
            platform::headless::set_key_down(key, true);
        }
        ::testing::internal::CaptureStdout();
        // GoogleTest allows one capture of stdout at a time, so a caller must not capture stdout
        // around tap(). Capturing stderr around it is fine, as some tests do.
        const bool started = chooser().frame();
        ::testing::internal::GetCapturedStdout();
        for (int key : keys) {
            platform::headless::set_key_down(key, false);
        }
        return started;
    }

    // One frame with this text typed.
    bool type(const std::string& text) {
        // The chooser is made before the text is queued, so that opening the window does not fall
        // between the typing and the frame that reads it.
        chooser();
        platform::headless::type_text(text);
        // No keys: this only runs the frame that takes up the queued text.
        return tap({});
    }

    GameOptions options_;
    // The order of the members matters: cwd_ is built from dir_, so dir_ comes first, and the
    // working directory is restored before the temporary directory is removed.
    testing::TempDir dir_;
    testing::ScopedCwd cwd_{dir_.path()};
    GameStart start_;
    // Declared last and therefore destroyed first, while the start and options it was made from
    // are still there.
    std::optional<WorldChooser> chooser_;
};

TEST_F(ChooserTest, ListsTheWorldsAsListWorldsDoesThenNewWorld) {
    // The expected rows come from list_worlds itself, so a change to the wording of the listing
    // needs no change here as long as both keep to the same lines.
    std::ostringstream listing;
    list_worlds("data/worlds", listing);
    std::vector<std::string> lines;
    std::istringstream in(listing.str());
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 tests for a prefix. Only the name and the seed are pinned down, and
    // the rest of the line is left open.
    EXPECT_EQ(lines[0].rfind("alpha: seed 5, ", 0), 0u) << lines[0];

    EXPECT_FALSE(tap({}));
    const std::vector<std::string> texts = last_texts();
    ASSERT_GE(texts.size(), 5u);
    // The title is text 0, so row i of an unscrolled list is text i + 1. The chosen row begins
    // with "> " and the others with two spaces.
    EXPECT_EQ(texts[0], "Choose a world");
    EXPECT_EQ(texts[1], "> " + lines[0]);
    EXPECT_EQ(texts[2], "  " + lines[1]);
    EXPECT_EQ(texts[3], "  New world");
    EXPECT_TRUE(last_frame_shows("> " + lines[0], YELLOW)) << "the chosen row stands out";

    tap({KEY_DOWN});
    EXPECT_EQ(last_texts()[2], "> " + lines[1]);
    tap({KEY_DOWN});
    tap({KEY_DOWN});  // no row below "New world"
    // "New world" has the index after the last world, which is 2 with two worlds.
    EXPECT_EQ(chooser().screen().selected, 2u);
    EXPECT_EQ(last_texts()[3], "> New world");
    tap({KEY_UP});
    EXPECT_EQ(chooser().screen().selected, 1u);
}

TEST_F(ChooserTest, PickingAWorldStartsItAsTheWorldOptionWould) {
    tap({});
    tap({KEY_DOWN});
    // Enter on a row returns true from frame() once the world is open, and the global world is
    // filled by then.
    ASSERT_TRUE(tap({KEY_ENTER}));
    EXPECT_EQ(world.name, "beta");
    EXPECT_EQ(world.seed, 248);
    EXPECT_EQ(world.data_path, "data/worlds/beta");
    EXPECT_EQ(testing::player_grid(), find_start(248).grid);
    EXPECT_EQ(world.chunks.size(), 25u);
    // raylib gives a texture the id 0 when it is not loaded, so any other id shows that the
    // tilemap was loaded along with the world.
    EXPECT_NE(app::tilemap_image.id, 0u);

    // The game's own frames follow, with the overlay and the world drawn.
    const std::size_t frames = platform::headless::frames().size();
    run_frame();
    ASSERT_EQ(platform::headless::frames().size(), frames + 1);
    // The first text is the overlay's frame rate, which shows that the game and not the chooser
    // drew this frame. The textures show that the world was drawn too.
    EXPECT_TRUE(last_texts().front().ends_with(" FPS"));
    EXPECT_FALSE(platform::headless::frames().back().textures.empty());
}

TEST_F(ChooserTest, ANewWorldTakesATypedNameAndSeed) {
    // Two steps down from alpha pass beta and reach "New world".
    tap({KEY_DOWN});
    tap({KEY_DOWN});
    tap({KEY_ENTER});
    ASSERT_EQ(chooser().screen().page, ChooserPage::NAME);
    EXPECT_EQ(chooser().screen().name.text, "My world") << "a name is offered";
    // Offered text is drawn in gray, while typed text is drawn in yellow.
    EXPECT_TRUE(last_frame_shows("> My world", GRAY)) << "shown as offered";

    type("Cave 7");  // replaces the name offered
    EXPECT_EQ(chooser().screen().name.text, "Cave 7");
    // The first typing replaced the offered name, but this one is appended: "Cave 7" becomes "Cave
    // 7x", and Backspace takes off just the x.
    type("x");
    tap({KEY_BACKSPACE});
    EXPECT_EQ(chooser().screen().name.text, "Cave 7");
    tap({KEY_ENTER});
    ASSERT_EQ(chooser().screen().page, ChooserPage::SEED);
    std::string error;
    // The offered seed is random, so the test asks only that parse_seed accepts it, not for a
    // value.
    EXPECT_TRUE(parse_seed(chooser().screen().seed.text, error)) << "a random seed is offered";

    type("248");
    EXPECT_EQ(chooser().screen().seed.text, "248");
    ASSERT_TRUE(tap({KEY_ENTER}));
    EXPECT_EQ(world.name, "Cave 7");
    EXPECT_EQ(world.seed, 248);
    EXPECT_EQ(testing::player_grid(), find_start(248).grid);
    // The name is used as the directory's name as it was typed, space included.
    EXPECT_TRUE(std::filesystem::is_regular_file("data/worlds/Cave 7/world.json"));
}

TEST_F(ChooserTest, TheNamesRuleAndTheSeedsRuleSayWhatIsWrongOnTheScreen) {
    tap({KEY_DOWN});
    tap({KEY_DOWN});
    tap({KEY_ENTER});
    // The field takes these characters as they come. The name is judged only when Enter is
    // pressed.
    type("../x");
    tap({KEY_ENTER});
    EXPECT_EQ(chooser().screen().page, ChooserPage::NAME);
    EXPECT_EQ(chooser().screen().message, world_name_message("../x"));
    EXPECT_TRUE(last_frame_shows(world_name_message("../x"), RED));

    // Four presses for four characters: the last one empties the field but does not leave the
    // page. Only a further press on the empty field would go back.
    for (int i = 0; i < 4; ++i) {
        tap({KEY_BACKSPACE});  // "../x" gone, character by character
    }
    EXPECT_EQ(chooser().screen().name.text, "");
    EXPECT_EQ(chooser().screen().page, ChooserPage::NAME);
    type("y");
    tap({KEY_ENTER});
    ASSERT_EQ(chooser().screen().page, ChooserPage::SEED);
    // An accepted name clears the message that the refused one left behind.
    EXPECT_EQ(chooser().screen().message, "");
    type("ten");
    tap({KEY_ENTER});
    std::string error;
    // parse_seed is called again just for its error text, so the screen is compared with the
    // rule's own words.
    parse_seed("ten", error);
    EXPECT_EQ(chooser().screen().message, error);
    EXPECT_TRUE(last_frame_shows(error, RED));
    EXPECT_FALSE(std::filesystem::exists("data/worlds/y")) << "nothing made for a bad seed";

    // An existing world and another seed: refused as --world alpha --seed 6 is.
    for (int i = 0; i < 3; ++i) {
        // Three presses empty "ten", which leaves the field empty for the press that goes back a
        // page.
        tap({KEY_BACKSPACE});
    }
    tap({KEY_BACKSPACE});  // back to the name
    ASSERT_EQ(chooser().screen().page, ChooserPage::NAME);
    // The name is the single letter y, so one press is enough to empty the field before the next
    // name is typed.
    tap({KEY_BACKSPACE});
    type("alpha");
    tap({KEY_ENTER});
    type("6");
    // The name alpha is valid and so is the seed 6. The clash shows only when the existing world
    // is opened, so it is reported after the second Enter.
    EXPECT_FALSE(tap({KEY_ENTER}));
    EXPECT_EQ(chooser().screen().message, "World alpha was made with seed 5, not 6");
}

TEST_F(ChooserTest, AWorldInUseSaysSoAndAnotherCanBePicked) {
    // This object plays the part of the other game: alpha stays in use until it is destroyed at
    // the end of the test.
    World other_game;
    ::testing::internal::CaptureStdout();
    // Without a seed an existing world is opened with the seed it was made with, so nothing can
    // clash here.
    ASSERT_FALSE(open_world("data/worlds", "alpha", std::nullopt, other_game));
    ::testing::internal::GetCapturedStdout();

    ::testing::internal::CaptureStderr();
    // Alpha is row 0 and chosen from the start, so Enter alone tries to open it. The failed start
    // leaves the chooser running on its list.
    EXPECT_FALSE(tap({KEY_ENTER}));
    ::testing::internal::GetCapturedStderr();
    const std::string message = "World data/worlds/alpha is in use by another game";
    // Only the beginning of the message is compared. The whole text is printed if the check fails.
    EXPECT_EQ(chooser().screen().message.rfind(message, 0), 0u) << chooser().screen().message;
    EXPECT_EQ(chooser().screen().page, ChooserPage::LIST);
    EXPECT_EQ(chooser().screen().advice,
              "Quit the other game that plays it, or pick another world.");
    tap({});
    EXPECT_TRUE(last_frame_shows(chooser().screen().message, RED));

    // Alpha is still held by other_game, so this shows that one failed start does not keep another
    // world from being played.
    tap({KEY_DOWN});
    ASSERT_TRUE(tap({KEY_ENTER}));
    EXPECT_EQ(world.name, "beta");
}

TEST_F(ChooserTest, ADamagedWorldIsNotChosenFirstAndSaysWhatThePlayerCanDo) {
    // The temporary stream is closed at the end of this statement, so the damaged file is on disk
    // before the first tap makes the chooser and lists the worlds.
    std::ofstream("data/worlds/alpha/world.json") << "{ not json";
    tap({});
    // The damaged world keeps its row, but its line has no seed to show.
    EXPECT_EQ(last_texts()[1].find("seed 5"), std::string::npos) << last_texts()[1];
    EXPECT_EQ(chooser().screen().selected, 1u) << "the first world that can be played";
    // A damaged world is only passed over as the first choice. It can still be reached by hand,
    // and then Enter explains why it does not open.
    tap({KEY_UP});
    EXPECT_FALSE(tap({KEY_ENTER}));
    EXPECT_TRUE(chooser().screen().message.ends_with("; the world was not opened"))
        << chooser().screen().message;
    EXPECT_EQ(chooser().screen().advice,
              "Mend its world.json (the reason is above), delete the world (Delete), or pick "
              "another.");
    tap({});
    EXPECT_TRUE(last_frame_shows(chooser().screen().advice, ORANGE));
    tap({KEY_DOWN});
    EXPECT_EQ(chooser().screen().message, "") << "said of the world chosen before";
    EXPECT_TRUE(tap({KEY_ENTER}));
}

TEST_F(ChooserTest, TheGamepadMovesPicksAndGoesBack) {
    // Connected before the first press makes the chooser, so each of its frames sees the gamepad.
    platform::headless::connect_gamepad(true);
    // Like tap(), but for a button: it is down for exactly one frame, and so each call is a new
    // press.
    const auto press = [this](int button) {
        platform::headless::set_gamepad_button(button, true);
        const bool started = tap({});
        platform::headless::set_gamepad_button(button, false);
        return started;
    };
    // Two steps down reach "New world", and the lower face button then does what Enter does.
    press(GAMEPAD_BUTTON_LEFT_FACE_DOWN);
    press(GAMEPAD_BUTTON_LEFT_FACE_DOWN);
    press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN);
    ASSERT_EQ(chooser().screen().page, ChooserPage::NAME);
    // The right face button does what Esc does and goes back one page.
    press(GAMEPAD_BUTTON_RIGHT_FACE_RIGHT);
    ASSERT_EQ(chooser().screen().page, ChooserPage::LIST);
    // The list still has "New world" chosen after going back, so the same button opens the name
    // page again.
    press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN);
    press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN);  // the name offered
    ASSERT_EQ(chooser().screen().page, ChooserPage::SEED);
    // Read before the world starts, because the offered seed is random and can only be compared
    // with what the screen showed.
    const std::string seed = chooser().screen().seed.text;
    ASSERT_TRUE(press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN));  // the seed offered
    EXPECT_EQ(world.name, "My world");
    EXPECT_EQ(std::to_string(world.seed), seed);
}

TEST_F(ChooserTest, EscGoesBackAPageAndQuitsFromTheList) {
    // End jumps to the last row, "New world", however many worlds there are.
    tap({KEY_END});
    tap({KEY_ENTER});
    ASSERT_EQ(chooser().screen().page, ChooserPage::NAME);
    type("Cave");
    tap({KEY_ENTER});
    ASSERT_EQ(chooser().screen().page, ChooserPage::SEED);
    // One page for each press: from the seed to the name, and from there to the list. Only a press
    // on the list sets quit.
    tap({KEY_ESCAPE});
    EXPECT_EQ(chooser().screen().page, ChooserPage::NAME);
    tap({KEY_ESCAPE});
    EXPECT_EQ(chooser().screen().page, ChooserPage::LIST);
    EXPECT_FALSE(chooser().screen().quit);
    // raylib closes the window on Esc unless another exit key is set, so without that change the
    // first Esc would end the whole program.
    EXPECT_FALSE(WindowShouldClose()) << "Esc is the chooser's, not the window's";
    tap({KEY_ESCAPE});
    EXPECT_TRUE(chooser().screen().quit);
    EXPECT_TRUE(world.name.empty());
    // Name and seed were on the screen, but the directory is made only when the seed is accepted
    // with Enter.
    EXPECT_FALSE(std::filesystem::exists("data/worlds/Cave"));
}

// No ChooserTest fixture here: the command has to find or make its directories itself, so the test
// starts from an empty temporary directory.
TEST(ChooseWorldCommand, EndsOnEscWithStatusZeroAndWithoutADisplayMakesNothing) {
    testing::TempDir dir;
    testing::ScopedCwd cwd(dir.path());
    larch::testing::set_env("XDG_CONFIG_HOME", (dir.path() / "config").string());
    platform::headless::reset();
    // The command runs its own loop and returns only at the end, so the request to close must be
    // waiting before the call.
    platform::headless::request_close();
    EXPECT_EQ(choose_world_command(GameOptions{}), 0);
    EXPECT_TRUE(std::filesystem::is_directory("data/worlds"));
    // The directories are prepared for the chooser, but no world is made unless the player asks
    // for one.
    EXPECT_TRUE(std::filesystem::is_empty("data/worlds"));

    // What the first run made has to go, or the check at the end could not tell whether the second
    // run made anything.
    std::filesystem::remove_all("data");
    platform::headless::reset();
    platform::headless::fail_next_window();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(choose_world_command(GameOptions{}), 1);
    ::testing::internal::GetCapturedStderr();
    // The window must be opened before the directories are made. The other order would leave an
    // empty data directory behind on a machine without a display.
    EXPECT_FALSE(std::filesystem::exists("data"));
    platform::headless::reset();
}

// The chooser's keys, mouse and list, frame by frame.
class ChooserInputTest : public ChooserTest {
protected:
    // Keys tapped one after the other before a single frame, as a quick typist's.
    void quick_taps(std::initializer_list<int> keys) {
        // The chooser is made first, so the key events reach a window that is already open.
        chooser();
        for (int key : keys) {
            // Each key is up again before the frame runs, so its state shows nothing. The chooser
            // can know of these taps only by counting the presses that were queued.
            platform::headless::set_key_down(key, true);
            platform::headless::set_key_down(key, false);
        }
        tap({});
    }

    // Held down for one frame, then repeated by the system `repeats` times, a frame each.
    void hold(int key, int repeats) {
        chooser();
        platform::headless::set_key_down(key, true);
        ::testing::internal::CaptureStdout();
        // Calls frame() directly, because tap() would start a second capture of stdout and would
        // also release its keys after one frame. The key acts 1 + repeats times:
        // hold(KEY_BACKSPACE, 4) removes five characters.
        chooser().frame();
        for (int i = 0; i < repeats; ++i) {
            platform::headless::repeat_key(key);
            chooser().frame();
        }
        ::testing::internal::GetCapturedStdout();
        platform::headless::set_key_down(key, false);
    }

    // The new world's name page, with `text` typed over the name offered.
    void name_page(const std::string& text) {
        // Expects the list page, where End chooses "New world". With an empty text the offered
        // name stays as it is.
        tap({KEY_END});
        tap({KEY_ENTER});
        ASSERT_EQ(chooser().screen().page, ChooserPage::NAME);
        // A frame takes 16 characters at most.
        for (std::size_t at = 0; at < text.size(); at += 16) {
            // The pieces are cut by bytes, so a character of several bytes could be split between
            // two frames. Callers pass plain ASCII.
            type(text.substr(at, 16));
        }
    }

    // A click at the middle of the list's shown row `shown` (0: the top one).
    bool click_row(std::size_t shown) {
        chooser();
        // Rows are 30 pixels apart with the middle of the top one at y = 100, so shown row 2 is
        // clicked at y = 160. The number counts rows on the screen, not worlds, and the two differ
        // once the list is scrolled.
        platform::headless::set_mouse_position(300.0f, 100.0f + 30.0f * static_cast<float>(shown));
        platform::headless::set_mouse_button(MOUSE_BUTTON_LEFT, true);
        const bool started = tap({});
        // Released after the frame, so that the next click_row is a new click and can be the
        // second half of a double click.
        platform::headless::set_mouse_button(MOUSE_BUTTON_LEFT, false);
        return started;
    }

    // Makes the chooser if there is none, so a test can look at the opening state without running
    // a frame.
    const ChooserScreen& screen() { return chooser().screen(); }
};

TEST_F(ChooserInputTest, EditingKeysCountEveryQuickPressAndRepeatWhileHeld) {
    name_page("Cave of seven");
    quick_taps({KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE});
    EXPECT_EQ(screen().name.text, "Cave of se") << "three quick presses, three characters";

    // One press and four repeats remove five of the ten characters of "Cave of se" and leave "Cave
    // ", with its space.
    hold(KEY_BACKSPACE, 4);
    EXPECT_EQ(screen().name.text, "Cave ") << "the press and four repeats";
    // Eleven removals for five characters. The surplus must not leave the page, or holding
    // Backspace a little too long would throw the player back to the list.
    hold(KEY_BACKSPACE, 10);
    EXPECT_EQ(screen().name.text, "");
    EXPECT_EQ(screen().page, ChooserPage::NAME) << "repeats empty the field and stop there";
    tap({KEY_BACKSPACE});
    EXPECT_EQ(screen().page, ChooserPage::LIST) << "a new press on the empty field goes back";

    // The cursor: Home, End, the arrows, Delete, and typing where it stands.
    name_page("Cave 7");
    // The cursor stands at the end after typing. Home brings it to 0, and Delete removes the C
    // behind it.
    quick_taps({KEY_HOME, KEY_DELETE});
    EXPECT_EQ(screen().name.text, "ave 7");
    EXPECT_EQ(screen().name.cursor, 0u);
    type("C");
    // "Cave 7" is whole again. End puts the cursor at 6 and two steps left at 4, so the X lands
    // between "Cave" and the space.
    quick_taps({KEY_END, KEY_LEFT, KEY_LEFT});
    type("X");
    EXPECT_EQ(screen().name.text, "CaveX 7");
    // The cursor is at 5 of 7 after the X, and six steps to the right would take it past the end.
    hold(KEY_RIGHT, 5);  // past the end: it stays there
    EXPECT_EQ(screen().name.cursor, screen().name.text.size());
    // From "CaveX 7" Backspace takes the 7, the cursor steps back over the space, and Delete takes
    // that space.
    quick_taps({KEY_BACKSPACE, KEY_LEFT, KEY_DELETE});
    EXPECT_EQ(screen().name.text, "CaveX") << "Delete takes the character after the cursor";
    // A character of two bytes is one step of the cursor and one Backspace.
    type("\u00e9");
    // The step left passes both bytes of the last character, so Backspace removes the X before it
    // and not half a character.
    quick_taps({KEY_LEFT, KEY_BACKSPACE});
    EXPECT_EQ(screen().name.text, "Cave\u00e9");
    tap({});
    EXPECT_TRUE(last_frame_shows("> Cave\u00e9", YELLOW)) << "typed text is no longer offered";
}

TEST_F(ChooserInputTest, TheOfferedNameAndSeedAreReplacedWheneverShownAsOffered) {
    tap({KEY_END});
    tap({KEY_ENTER});
    EXPECT_TRUE(screen().name.offered);
    tap({KEY_ENTER});  // "My world", as offered
    ASSERT_EQ(screen().page, ChooserPage::SEED);
    const std::string offered_seed = screen().seed.text;
    // Going back marks the name as offered again, so the next typing replaces it instead of adding
    // to it.
    tap({KEY_ESCAPE});
    ASSERT_EQ(screen().page, ChooserPage::NAME);
    EXPECT_TRUE(screen().name.offered) << "the name is offered again";
    type("Valley one");
    EXPECT_EQ(screen().name.text, "Valley one");
    tap({KEY_ENTER});
    ASSERT_EQ(screen().page, ChooserPage::SEED);
    EXPECT_EQ(screen().seed.text, offered_seed) << "the seed offered stays while going back";
    type("12");
    EXPECT_EQ(screen().seed.text, "12");

    // Back by Backspace: the typed seed goes character by character, then the page.
    quick_taps({KEY_BACKSPACE, KEY_BACKSPACE});
    tap({KEY_BACKSPACE});
    ASSERT_EQ(screen().page, ChooserPage::NAME);
    type("Hill");
    EXPECT_EQ(screen().name.text, "Hill") << "not \"Valley oneHill\"";
    tap({KEY_ENTER});
    type("5");
    EXPECT_EQ(screen().seed.text, "5");
    // Esc leaves the 5 in the seed field, and Enter accepts the name and returns to it. The 7
    // typed next therefore has to replace the 5, not make 57.
    tap({KEY_ESCAPE});
    tap({KEY_ENTER});
    EXPECT_TRUE(screen().seed.offered) << "a seed typed before is shown as offered again";
    type("7");
    EXPECT_EQ(screen().seed.text, "7");
    ASSERT_TRUE(tap({KEY_ENTER}));
    EXPECT_EQ(world.name, "Hill");
    EXPECT_EQ(world.seed, 7);
}

TEST_F(ChooserInputTest, TheLastWorldPlayedIsChosenUnlessItCannotBePlayed) {
    // screen() makes the chooser here, before any frame has run, so the choice is settled when it
    // is constructed.
    EXPECT_EQ(screen().selected, 0u) << "none played yet: the first";
    tap({KEY_DOWN});
    ASSERT_TRUE(tap({KEY_ENTER}));
    // Starting a world records it as the last one played, and the next chooser reads that record.
    EXPECT_EQ(last_played_world("data/worlds"), "beta");

    // The next start of the chooser offers beta.
    world = World{};
    chooser_.reset();
    EXPECT_EQ(screen().selected, 1u);
    tap({});
    EXPECT_TRUE(last_frame_shows("> " + screen().worlds[1].line, YELLOW));

    // Damaged since: not chosen; and with every world damaged, "New world" is.
    chooser_.reset();
    // Beta is still on record as the last world played, but being damaged it gives way to the
    // first world that can be played.
    std::ofstream("data/worlds/beta/world.json") << "{ not json";
    EXPECT_EQ(screen().selected, 0u);
    chooser_.reset();
    // This is valid JSON but no object, so it counts as damaged as well. With beta still broken,
    // only row 2 is left.
    std::ofstream("data/worlds/alpha/world.json") << "[]";
    EXPECT_EQ(screen().selected, 2u);
}

// Every line drawn lies inside a window of width x height, and no two lines overlap.
void expect_inside(int width, int height, const std::string& page) {
    // Looks at the last frame only, so a page must have been drawn before this is called. The page
    // argument just labels the failures.
    const std::vector<platform::headless::TextDraw>& texts =
        platform::headless::frames().back().texts;
    for (const platform::headless::TextDraw& text : texts) {
        EXPECT_GE(text.x, 0) << page << ": " << text.text;
        // Widths are measured at the font size each text was drawn with. A text may end exactly at
        // the edge of the window.
        EXPECT_LE(text.x + MeasureText(text.text.c_str(), text.font_size), width)
            << page << ": " << text.text;
        EXPECT_GE(text.y, 0) << page << ": " << text.text;
        EXPECT_LE(text.y + text.font_size, height) << page << ": " << text.text;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const platform::headless::TextDraw& a = texts[i];
            const platform::headless::TextDraw& b = texts[j];
            if (a.text == "_" || b.text == "_") {
                continue;  // the cursor, under the character it stands at
            }
            // The comparisons are strict, so lines that only touch do not overlap: a text at y =
            // 100 of size 20 and another at y = 120 pass.
            const bool rows_meet = a.y < b.y + b.font_size && b.y < a.y + a.font_size;
            const bool columns_meet = a.x < b.x + MeasureText(b.text.c_str(), b.font_size) &&
                                      b.x < a.x + MeasureText(a.text.c_str(), a.font_size);
            EXPECT_FALSE(rows_meet && columns_meet)
                << page << ": \"" << a.text << "\" and \"" << b.text << "\"";
        }
    }
}

TEST_F(ChooserInputTest, LongRowsAndMessagesStayInsideTheSmallestWindow) {
    // The capital L sorts before alpha and beta, so this world becomes row 0.
    const std::string long_name(64, 'L');
    make_world(long_name, 9);
    // Directories without a world.json are listed too, which makes 15 worlds here and a list too
    // long for the small window.
    for (int i = 0; i < 12; ++i) {
        std::filesystem::create_directory("data/worlds/world " + std::to_string(i));
    }
    // Held until the end of the test, so that opening the long world fails with a message that
    // contains its long path.
    World other_game;
    ::testing::internal::CaptureStdout();
    ASSERT_FALSE(open_world("data/worlds", long_name, std::nullopt, other_game));
    ::testing::internal::GetCapturedStdout();
    chooser();
    // The window exists only once chooser() has run, so resizing has to come after it.
    platform::headless::resize_window(800, 450);
    tap({});
    expect_inside(800, 450, "list");
    EXPECT_GE(screen().worlds.size(), 15u);

    // The long world is in use: its message and advice wrap above the keys.
    tap({KEY_HOME});
    ASSERT_EQ(screen().worlds[0].name, long_name);
    ::testing::internal::CaptureStderr();
    tap({KEY_ENTER});
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(screen().message.empty());
    tap({});
    expect_inside(800, 450, "in use");
    // Joins the red lines in drawing order to get the whole message back from its wrapped pieces.
    std::string shown;
    for (const platform::headless::TextDraw& text : platform::headless::frames().back().texts) {
        if (text.color == RED) {
            shown += (shown.empty() ? "" : " ") + text.text;
        }
    }
    // A line may break at a space or inside the long name, so the joined text can have spaces in
    // other places. Without spaces only the characters and their order are compared.
    const auto without_spaces = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    EXPECT_EQ(without_spaces(shown), without_spaces(screen().message)) << "wrapped whole, not cut";
    EXPECT_TRUE(last_frame_shows(screen().advice, ORANGE));
    const auto& texts = platform::headless::frames().back().texts;
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const platform::headless::TextDraw& t) {
        return t.text.ends_with("\u2026");
    })) << "the long row is ellipsised";

    tap({KEY_END});
    // Fifteen worlds and "New world" make 16 rows, so 20 steps up from the last one scroll through
    // the whole list and end at the top.
    for (int i = 0; i < 20; ++i) {
        tap({KEY_UP});
        expect_inside(800, 450, "scrolled");
    }
    // The long world is chosen again by now, so the rename and delete pages have to fit its 64
    // letters.
    tap({KEY_F2});
    expect_inside(800, 450, "rename");
    tap({KEY_ESCAPE});
    tap({KEY_DELETE});
    expect_inside(800, 450, "delete");
    tap({KEY_ESCAPE});

    // A name as long as may be typed, the cursor anywhere in it.
    name_page(std::string(MAX_TYPED_BYTES, 'n'));
    expect_inside(800, 450, "name, cursor at the end");
    quick_taps({KEY_HOME});
    expect_inside(800, 450, "name, cursor at the start");
    // Picks out the text of the field and the cursor mark "_" of the last frame. The checks for a
    // size of 2 also make sure that no other line looks like them.
    const auto field = [] {
        std::vector<platform::headless::TextDraw> drawn;
        for (const platform::headless::TextDraw& text : platform::headless::frames().back().texts) {
            if (text.text.starts_with("> ") || text.text == "_") {
                drawn.push_back(text);
            }
        }
        return drawn;
    };
    ASSERT_EQ(field().size(), 2u);
    EXPECT_TRUE(field()[0].text.starts_with("> nnn")) << field()[0].text;
    EXPECT_TRUE(field()[0].text.ends_with("n\u2026")) << "the rest is cut: " << field()[0].text;
    // The field begins at x = 40 in size 20, so with the cursor at 0 its mark stands right after
    // the "> ".
    EXPECT_EQ(field()[1].x, 40 + MeasureText("> ", 20)) << "the cursor before the first";
    // 41 steps to the right bring the cursor into the long text, away from both ends of it.
    hold(KEY_RIGHT, 40);
    expect_inside(800, 450, "name, cursor in the middle");
    quick_taps({KEY_END});
    ASSERT_EQ(field().size(), 2u);
    // The part around the cursor stays in view: with the cursor at the end, the ellipsis moves
    // from the right side to the left.
    EXPECT_TRUE(field()[0].text.starts_with("> \u2026n"))
        << "the start is cut: " << field()[0].text;
    EXPECT_EQ(field()[1].x, 40 + MeasureText(field()[0].text.c_str(), 20))
        << "the cursor after the last";
    tap({KEY_ENTER});
    expect_inside(800, 450, "name refused");
    EXPECT_TRUE(last_frame_shows("_", YELLOW)) << "the cursor is shown";
}

TEST_F(ChooserInputTest, EveryPageFitsEveryWindowSizeFromTheSmallestUp) {
    // The capital W sorts before alpha, so the damaged alpha is row 1 and is reached with Home and
    // one step down.
    make_world(std::string(64, 'W'), 3);
    // The 500 letters are there to make the reason given for the damage long, so that its wrapping
    // is tested at each size.
    std::ofstream("data/worlds/alpha/world.json")
        << "{\"format\": 1, \"name\": \"" + std::string(500, 'x') + "\"}";
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{800, 450}, Size{900, 451}, Size{1280, 720}, Size{2560, 1440}}) {
        // A new chooser for each size starts on the list again, since the round before ended on
        // the name page.
        chooser_.reset();
        chooser();
        platform::headless::resize_window(size.width, size.height);
        const std::string at = std::to_string(size.width) + " x " + std::to_string(size.height);
        tap({KEY_HOME});
        tap({KEY_DOWN});
        tap({KEY_ENTER});  // the damaged world: its long reason and the advice
        // Without a message the layout checks below would pass without having tested the long
        // text.
        ASSERT_FALSE(screen().message.empty()) << at;
        expect_inside(size.width, size.height, at + ", list");
        tap({KEY_F2});
        expect_inside(size.width, size.height, at + ", rename");
        tap({KEY_ESCAPE});
        tap({KEY_DELETE});
        expect_inside(size.width, size.height, at + ", delete");
        tap({KEY_ESCAPE});
        name_page(std::string(MAX_TYPED_BYTES, 'n'));
        tap({KEY_ENTER});
        expect_inside(size.width, size.height, at + ", name");
    }
}

TEST_F(ChooserInputTest, RenameTakesTheNameRulesOfANewWorld) {
    tap({KEY_F2});
    ASSERT_EQ(screen().page, ChooserPage::RENAME);
    EXPECT_EQ(screen().name.text, "alpha");
    EXPECT_TRUE(screen().name.offered);
    // The old name is offered like any other, so typing replaces it and does not give "alphabeta".
    type("beta");
    tap({KEY_ENTER});
    EXPECT_EQ(screen().page, ChooserPage::RENAME) << "a name taken: another may do";
    EXPECT_EQ(screen().message,
              "Cannot rename world data/worlds/alpha to beta: data/worlds/beta exists already");
    // Three presses cut "beta" down to "b", and the next typing makes it "b/x", which breaks the
    // rule for names.
    quick_taps({KEY_END, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE});
    type("/x");
    tap({KEY_ENTER});
    EXPECT_EQ(screen().message, world_name_message("b/x"));
    tap({});
    EXPECT_TRUE(last_frame_shows(world_name_message("b/x"), RED));

    quick_taps({KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE});
    type("gamma");
    tap({KEY_ENTER});
    ASSERT_EQ(screen().page, ChooserPage::LIST);
    EXPECT_EQ(screen().message, "");
    ASSERT_EQ(screen().worlds.size(), 2u);
    // The list is read again after the rename, and the choice follows the world to its new row
    // instead of staying at the old index.
    EXPECT_EQ(screen().worlds[screen().selected].name, "gamma");
    EXPECT_FALSE(std::filesystem::exists("data/worlds/alpha"));
    // The rename changes the name stored inside the world as well as the directory. The seed must
    // stay, since it is still the one the world was made with.
    EXPECT_EQ(read_world_info("data/worlds/gamma").info.name, "gamma");
    EXPECT_EQ(read_world_info("data/worlds/gamma").info.seed, 5);

    // A world in use keeps its name.
    World other_game;
    ::testing::internal::CaptureStdout();
    ASSERT_FALSE(open_world("data/worlds", "beta", std::nullopt, other_game));
    ::testing::internal::GetCapturedStdout();
    // Gamma is listed after beta, so one step up chooses beta, which is the world held open.
    tap({KEY_UP});
    tap({KEY_F2});
    type("delta");
    tap({KEY_ENTER});
    // A name that is taken keeps the rename page open, as another name may do. A world in use
    // would refuse them all, so the chooser returns to the list.
    EXPECT_EQ(screen().page, ChooserPage::LIST);
    EXPECT_EQ(screen().message, "World data/worlds/beta is in use by another game");
    EXPECT_EQ(screen().advice, "Quit the other game that plays it, then rename it.");
    EXPECT_TRUE(std::filesystem::is_directory("data/worlds/beta"));
}

TEST_F(ChooserInputTest, DeleteAsksFirstAndRefusesAWorldInUse) {
    tap({KEY_DELETE});
    ASSERT_EQ(screen().page, ChooserPage::DELETE);
    EXPECT_TRUE(last_frame_shows(
        "Delete the world alpha and every file in it? This cannot be undone.", WHITE));
    tap({KEY_ESCAPE});
    EXPECT_EQ(screen().page, ChooserPage::LIST);
    EXPECT_TRUE(std::filesystem::is_regular_file("data/worlds/alpha/world.json")) << "kept";

    World other_game;
    ::testing::internal::CaptureStdout();
    ASSERT_FALSE(open_world("data/worlds", "beta", std::nullopt, other_game));
    ::testing::internal::GetCapturedStdout();
    // Delete only opens the question, and Enter is what confirms it. The refusal therefore shows
    // after Enter, back on the list.
    tap({KEY_DOWN});
    tap({KEY_DELETE});
    tap({KEY_ENTER});
    EXPECT_EQ(screen().page, ChooserPage::LIST);
    EXPECT_EQ(screen().message, "World data/worlds/beta is in use by another game");
    EXPECT_EQ(screen().advice, "Quit the other game that plays it, then delete it.");
    EXPECT_TRUE(std::filesystem::is_regular_file("data/worlds/beta/world.json"));
    // Closes beta, so that the rest of the test runs with no world in use.
    other_game = World{};

    tap({KEY_UP});
    tap({KEY_DELETE});
    tap({KEY_ENTER});
    EXPECT_EQ(screen().message, "");
    EXPECT_FALSE(std::filesystem::exists("data/worlds/alpha"));
    ASSERT_EQ(screen().worlds.size(), 1u);
    // The list has shrunk by one row, so the index 0 that was alpha now stands for beta.
    EXPECT_EQ(screen().worlds[screen().selected].name, "beta") << "the next row is chosen";
    EXPECT_TRUE(std::filesystem::is_regular_file("data/worlds/beta/world.json"));

    // "New world" is a row without a world behind it, so Delete and F2 must do nothing there.
    tap({KEY_END});
    tap({KEY_DELETE});
    EXPECT_EQ(screen().page, ChooserPage::LIST) << "\"New world\" is no world to delete";
    tap({KEY_F2});
    EXPECT_EQ(screen().page, ChooserPage::LIST);
}

TEST_F(ChooserInputTest, AClickChoosesADoubleClickPlaysAndTheWheelScrolls) {
    EXPECT_FALSE(click_row(1));
    EXPECT_EQ(screen().selected, 1u);
    // The time between two clicks is counted in frame time, so one frame of 0.6 seconds puts the
    // second click too late.
    platform::headless::set_frame_time(0.6f);  // too slow for a double click
    EXPECT_FALSE(click_row(1));
    platform::headless::set_frame_time(1.0f / 60.0f);
    // This click is fast enough but on another row. A double click needs both the time and the row
    // to match.
    EXPECT_FALSE(click_row(0)) << "another row: no double click";
    EXPECT_EQ(screen().selected, 0u);
    EXPECT_FALSE(click_row(2));
    EXPECT_FALSE(click_row(2));
    EXPECT_EQ(screen().page, ChooserPage::NAME) << "a double click on \"New world\"";
    tap({KEY_ESCAPE});
    // Row 10 would be at y = 400, far below the three rows there are, so the choice stays at "New
    // world".
    EXPECT_FALSE(click_row(10)) << "below the rows: nothing";
    EXPECT_EQ(screen().selected, 2u);

    // Enough worlds to scroll: the wheel moves the view, not the choice.
    for (int i = 0; i < 40; ++i) {
        // The numbers run from 10 to 49, two digits each, so sorting by name keeps them in order.
        // With alpha and beta that makes 42 worlds.
        std::filesystem::create_directory("data/worlds/w" + std::to_string(10 + i));
    }
    chooser_.reset();
    tap({});
    ASSERT_EQ(screen().selected, 0u);
    platform::headless::turn_mouse_wheel(-2.0f);  // towards the user: down the list
    tap({});
    // Two notches move the view by WHEEL_ROWS rows each. The sign is reversed, as a negative turn
    // goes down the list.
    EXPECT_EQ(screen().top_row, 2u * WHEEL_ROWS);
    EXPECT_EQ(screen().selected, 0u);
    // Text 1 is the top row of the view, not of the list. It has no "> ", because the chosen row 0
    // has been scrolled out of sight.
    EXPECT_EQ(last_texts()[1], "  " + screen().worlds[2 * WHEEL_ROWS].line);
    platform::headless::turn_mouse_wheel(-100.0f);
    tap({});
    // "New world" has the index worlds.size(), and the title is one more text before the rows.
    // With 42 worlds and a top row of 30 it would be text 42 + 1 - 30 = 13.
    const std::size_t shown = screen().worlds.size() + 1 - screen().top_row;
    EXPECT_EQ(last_texts()[shown], "  New world") << "down to the last row, no further";
    platform::headless::turn_mouse_wheel(1.0f);
    tap({});
    const std::size_t top = screen().top_row;
    // The click's row on the screen has to be added to the top row, so shown row 0 chooses the
    // world at top and not world 0.
    EXPECT_FALSE(click_row(0));
    EXPECT_EQ(screen().selected, top) << "a click chooses the row under it";
    const std::string name = screen().worlds[top].name;
    ASSERT_TRUE(click_row(0)) << "and a second plays it";
    EXPECT_EQ(world.name, name);
}

}  // namespace
}  // namespace larch
