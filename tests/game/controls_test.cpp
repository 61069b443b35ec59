// controls.toml: good files rebind, bad ones are ignored whole with one line naming why.
#include "game/controls.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/raylib.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace {

using larch::ACTION_ACT_UP;
using larch::ACTION_DOWN;
using larch::ACTION_QUIT;
using larch::ACTION_RIGHT;
using larch::ACTION_UP;
using larch::testing::TempDir;

// Each test gets its own fixture object. A test normally puts text at path with write(), loads
// that same path and compares the outcome with default_controls(). The path also serves as the
// expected source and as the start of the expected error texts.
class ControlsTest : public ::testing::Test {
protected:
    // Opening an ofstream without an append flag truncates the file, so a loop can call this for
    // case after case and each load sees that case's text alone.
    std::string write(const std::string& text) {
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the caller loads it.
        std::ofstream(path) << text;
        return path;
    }
    TempDir dir;
    // Must stay declared after dir: members are initialised in declaration order, and this one
    // reads dir.path().
    const std::string path = (dir.path() / "controls.toml").string();
};

TEST_F(ControlsTest, DefaultsAreTodaysKeys) {
    const larch::Controls controls = larch::default_controls();
    // Must hold ACTION_COUNT keys in the order of the Action values, because the loop uses one
    // index for both the key and the action's name.
    const int expected[] = {KEY_W,    KEY_A,     KEY_S,   KEY_D,   KEY_UP,    KEY_LEFT,
                            KEY_DOWN, KEY_RIGHT, KEY_ONE, KEY_TWO, KEY_THREE, KEY_ESCAPE};
    for (std::size_t i = 0; i < larch::ACTION_COUNT; ++i) {
        EXPECT_EQ(controls.keys[i], expected[i]) << larch::action_name(larch::Action(i));
    }
}

TEST_F(ControlsTest, MissingFileGivesTheDefaultsSilently) {
    const larch::LoadedControls loaded = larch::load_controls(path);
    EXPECT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.controls.keys, larch::default_controls().keys);
    // Searched for rather than compared whole, so the wording around the phrase and the path may
    // change freely.
    EXPECT_NE(loaded.controls.source.find("no file " + path), std::string::npos);
}

TEST_F(ControlsTest, GoodFilesRebindNamedActionsOnly) {
    // Each row checks a single action, even when its text binds two: the keypad row binds up as
    // well, but only down is compared, with 322. The swap row fixes an order of work: conflicts
    // have to be judged on the finished bindings, since "S" is still down's default when up takes
    // it on the first line.
    const struct {
        const char* text;
        larch::Action action;
        int key;
    } cases[] = {
        {"up = \"I\"\n", ACTION_UP, 'I'},
        {"# comment\n\nup = \"i\"  # any case\n", ACTION_UP, 'I'},
        {"up = \"Keypad 8\"\ndown = \"Keypad 2\"\n", ACTION_DOWN, 322},
        {"quit = \"Q\"\n", ACTION_QUIT, 'Q'},
        // Swapping two keys, each moving off the other's default.
        {"up = \"S\"\ndown = \"W\"\n", ACTION_DOWN, KEY_W},
        {"act_up = \"Space\"\n", ACTION_ACT_UP, 32},
        {"", ACTION_RIGHT, KEY_D},
    };
    for (const auto& c : cases) {
        const larch::LoadedControls loaded = larch::load_controls(write(c.text));
        EXPECT_EQ(loaded.error, "") << c.text;
        EXPECT_EQ(loaded.controls.key(c.action), c.key) << c.text;
        // Holds for each row only because none of them binds right; a row that did would need this
        // check changed.
        EXPECT_EQ(loaded.controls.key(ACTION_RIGHT), KEY_D) << "unnamed actions keep defaults";
        EXPECT_EQ(loaded.controls.source, path);
    }
}

TEST_F(ControlsTest, BadFilesAreIgnoredWholeWithTheLineAndTheReason) {
    const struct {
        const char* what;
        const char* text;
        // Compared as a prefix, so a row may stop early. The syntax error and "action twice" rows
        // pin just the line number, ":2: ", and leave the rest of the wording open.
        std::string message;  // after "PATH"
    } cases[] = {
        {"syntax error", "up = \"I\"\ndown = I\n", ":2: "},
        {"unknown action", "up = \"I\"\n\njump = \"J\"\n", ":3: unknown action \"jump\""},
        {"unknown key", "up = \"I\"\ndown = \"Wobble\"\n", ":2: unknown key \"Wobble\" for down"},
        {"not a string", "up = 5\n", ":1: up must be a key name in quotes, such as \"W\""},
        {"duplicate binding", "up = \"I\"\ndown = \"I\"\n",
         ":2: key \"I\" is bound to both up and down"},
        {"a default's key", "up = \"Up\"\n",
         ":1: key \"Up\" is bound to both up and act_up (its default)"},
        {"reserved key", "quit = \"F12\"\n", ":1: \"F12\" saves a screenshot and cannot be bound"},
        {"help key", "up = \"F1\"\n", ":1: \"F1\" shows the keys and cannot be bound"},
        {"overlay key", "mode_steal = \"F3\"\n",
         ":1: \"F3\" shows and hides the debug overlay and cannot be bound"},
        // The last action of the scan, on either side of the pair.
        {"the last action's default key", "up = \"Escape\"\n",
         ":1: key \"Escape\" is bound to both up and quit (its default)"},
        {"the last action's key", "quit = \"W\"\n",
         ":1: key \"W\" is bound to both up (its default) and quit"},
        {"action twice", "up = \"I\"\nup = \"K\"\n", ":2: "},
        {"table", "[up]\nkey = \"I\"\n", ":1: up must be a key name in quotes"},
    };
    for (const auto& c : cases) {
        const larch::LoadedControls loaded = larch::load_controls(write(c.text));
        // rfind with position 0 can match only at index 0, so this is a "starts with" test; any
        // other text gives npos.
        EXPECT_EQ(loaded.error.rfind(path + c.message, 0), 0u) << c.what << ": " << loaded.error;
        EXPECT_TRUE(loaded.error.ends_with("; using the default controls")) << loaded.error;
        EXPECT_EQ(loaded.error.find('\n'), std::string::npos) << "one line: " << loaded.error;
        // Several rows bind up to "I" validly before the bad line. Equality with the defaults
        // shows that such an earlier binding is dropped too.
        EXPECT_EQ(loaded.controls.keys, larch::default_controls().keys) << c.what;
        EXPECT_NE(loaded.controls.source.find("was ignored"), std::string::npos) << c.what;
    }
}

// A name from the file is quoted to a short prefix: the line stays short and one line.
TEST_F(ControlsTest, UnknownNamesAreQuotedToAShortPrefix) {
    // Appended piece by piece: GCC 12 warns falsely on a chain of + with a long std::string.
    const auto joined = [](std::initializer_list<std::string_view> parts) {
        std::string text;
        for (const std::string_view part : parts) {
            text.append(part);
        }
        return text;
    };
    // The lengths sit around a limit of 32 bytes. 3000 and 100 are well over it, y32 fits exactly
    // and so gets no "...", and a31 leaves one byte free, too little for a two-byte character, so
    // the cut falls at 31.
    const std::string x3000(3000, 'x'), x32(32, 'x'), j100(100, 'j'), j32(32, 'j'), a31(31, 'a'),
        y32(32, 'y');
    // The doubled backslash puts the escape itself into the file; the loader decodes it to a
    // control character, which the message must show as \x07. The closing ";" in each message
    // proves that nothing else stands between the quoted name and the ending.
    const struct {
        std::string text;
        std::string message;  // after "PATH"
    } cases[] = {
        {joined({"up = \"", x3000, "\"\n"}), joined({":1: unknown key \"", x32, "\"... for up;"})},
        {joined({"\"", j100, "\" = \"J\"\n"}), joined({":1: unknown action \"", j32, "\"...;"})},
        // Cut before a character that would straddle the limit (each "\u00e9" is 2 bytes).
        {joined({"up = \"", a31, "\u00e9\u00e9\"\n"}),
         joined({":1: unknown key \"", a31, "\"... for up;"})},
        {"up = \"a\\u0007b\"\n", ":1: unknown key \"a\\x07b\" for up;"},
        {joined({"up = \"", y32, "\"\n"}), joined({":1: unknown key \"", y32, "\" for up;"})},
    };
    for (const auto& c : cases) {
        const larch::LoadedControls loaded = larch::load_controls(write(c.text));
        EXPECT_EQ(loaded.error.rfind(path + c.message, 0), 0u) << loaded.error;
        // The first row comes to 88 bytes after the path: 17 before the name, 32 of it, 11 up to
        // "up" and 28 for the usual ending. Quoting the whole name would pass 3000.
        EXPECT_LT(loaded.error.size(), path.size() + 120) << loaded.error;
    }
}

TEST_F(ControlsTest, OddFilesAreIgnoredWithTheReason) {
    const std::string directory = (dir.path() / "a-directory").string();
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    larch::LoadedControls loaded = larch::load_controls(directory);
    EXPECT_EQ(loaded.error, directory + ": not a regular file; using the default controls");

    // 70 * 1024 is 71680 bytes, above the limit of 65536. A run of '#' is one valid TOML comment,
    // so size is the only ground for refusing it.
    std::ofstream(dir.path() / "big.toml") << std::string(70 * 1024, '#');
    loaded = larch::load_controls((dir.path() / "big.toml").string());
    EXPECT_NE(loaded.error.find(": larger than 65536 bytes"), std::string::npos) << loaded.error;
}

// Apart from the checks above: as root every file is readable, and only this case is skipped.
TEST_F(ControlsTest, UnreadableFileIsIgnoredWithTheReason) {
    // Valid text that would rebind up if it were read, so getting the defaults below means that
    // nothing was taken from it.
    write("up = \"I\"\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    if (::access(path.c_str(), R_OK) == 0) {
        GTEST_SKIP() << "the file stays readable: running as root, or on Windows, where a mode "
                        "cannot take reading away";
    }
    const larch::LoadedControls loaded = larch::load_controls(path);
    EXPECT_EQ(loaded.error, path + ": cannot open: Permission denied; using the default controls");
    EXPECT_EQ(loaded.controls.keys, larch::default_controls().keys);
}

TEST_F(ControlsTest, PathFollowsXdgConfigHomeThenHome) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps controls.toml beside the worlds, not in an XDG directory";
#endif
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    const char* saved_home = std::getenv("HOME");
    // Copied before the first change to the environment, which may invalidate what getenv
    // returned. From here on the two pointers serve only to tell whether a variable was set.
    const std::string xdg = saved_xdg ? saved_xdg : "";
    const std::string home = saved_home ? saved_home : "";
    larch::testing::set_env("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(larch::controls_path(), "/cfg/larch/controls.toml");
    larch::testing::set_env("XDG_CONFIG_HOME", "relative");  // not absolute: ignored, as XDG asks
    larch::testing::set_env("HOME", "/home/p");
    EXPECT_EQ(larch::controls_path(), "/home/p/.config/larch/controls.toml");
    larch::testing::unset_env("XDG_CONFIG_HOME");
    larch::testing::unset_env("HOME");
    // With neither variable set there is no base directory, and the answer is an empty path, not a
    // relative one.
    EXPECT_EQ(larch::controls_path(), "");
    // A variable that was absent is removed again, not set to "". The checks above are EXPECTs,
    // which do not end the test, so a failed one still reaches this restore and later tests see
    // the original environment.
    saved_xdg ? larch::testing::set_env("XDG_CONFIG_HOME", xdg.c_str())
              : larch::testing::unset_env("XDG_CONFIG_HOME");
    saved_home ? larch::testing::set_env("HOME", home.c_str()) : larch::testing::unset_env("HOME");
}

TEST_F(ControlsTest, DescriptionListsEveryActionWithItsKeyName) {
    const larch::LoadedControls loaded = larch::load_controls(write("up = \"Keypad 8\"\n"));
    const std::string text = larch::describe_controls(loaded.controls);
    EXPECT_EQ(text.rfind("Controls from " + path + ":\n", 0), 0u) << text;
    // Names are padded to a column of 14 characters after the indent: "up" takes 12 spaces, "quit"
    // 10, and "mode_interact", with 13 letters, just one.
    EXPECT_NE(text.find("  up            Keypad 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  mode_interact 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  quit          Escape\n"), std::string::npos) << text;
}

}  // namespace
