// Where the game keeps its files under Windows' rules: the zip's folder, the install tree and
// the user's application data, with names outside ASCII. The rules are given as inputs, so they
// are tested on every system; under Windows the process's own inputs are checked too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/utf8_paths.hpp"
#include "world/locations.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;

using testing::from_utf8;
using testing::utf8;

// Creates the missing parent directories first, because an ofstream makes a file but no directory.
// The three bytes only make the file exist and are not a real image.
void touch(const std::string& path) {
    fs::create_directories(from_utf8(path).parent_path());
    std::ofstream(from_utf8(path)) << "png";
}

// Builds a zip layout and an install layout side by side in one temporary directory, then runs
// find_locations over a table of starting conditions. Only the files touched here exist; the
// application data directory is just a string and is not created.
TEST(WindowsPlaces, TheZipsFolderTheInstallTreeAndTheApplicationData) {
    const testing::TempDir dir;
    // The working directory must be the temporary one, since the loop below creates and removes a
    // relative "assets" directory.
    const testing::ScopedCwd cwd(dir.path());
    const std::string root = utf8(dir.path());
    const std::string zip = root + "/Larch caf\xC3\xA9";                     // café
    const std::string prefix = root + "/Programs/\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    const std::string app_data = root + "/Users/Ren\xC3\xA9\\AppData\\Roaming";
    touch(zip + "/assets/tiles.png");
    touch(zip + "/larch.exe");
    touch(prefix + "/share/larch/tiles.png");
    touch(prefix + "/bin/larch.exe");
    struct Case {
        const char* what;
        std::string executable;
        std::string data_dir_option;
        std::string app_data;
        bool source_atlas;     // assets/tiles.png in the working directory
        std::string atlas;     // expected; empty: an error
        std::string data_dir;  // expected
        bool installed;
    };
    // The expected path keeps the "bin/.." step, because it is compared as text and not as a
    // normalized path.
    const std::string installed_atlas = prefix + "/bin/../share/larch/tiles.png";
    const std::vector<Case> cases{
        {"the zip, started elsewhere", zip + "/larch.exe", "", app_data, false,
         zip + "/assets/tiles.png", zip + "/data", false},
        {"the zip, --data-dir", zip + "/larch.exe", "d", app_data, false, zip + "/assets/tiles.png",
         "d", false},
        {"the working directory's atlas first", zip + "/larch.exe", "", app_data, true,
         "assets/tiles.png", "data", false},
        {"installed", prefix + "/bin/larch.exe", "", app_data, false, installed_atlas,
         app_data + "\\Larch", true},
        {"installed, --data-dir", prefix + "/bin/larch.exe", "D:\\w", app_data, false,
         installed_atlas, "D:\\w", true},
        {"installed, no application data", prefix + "/bin/larch.exe", "", "", false, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the atlas left by an earlier case, which would otherwise be found before the
        // installed one. The zip's own assets directory lies one level deeper and is untouched.
        fs::remove_all("assets");
        if (c.source_atlas) {
            touch("assets/tiles.png");
        }
        LocationInputs inputs;
        inputs.windows = true;
        inputs.executable = c.executable;
        inputs.data_dir_option = c.data_dir_option;
        inputs.app_data = c.app_data;
        std::string error;
        const std::optional<GameLocations> found = find_locations(inputs, error);
        // An empty expected atlas marks a case that must fail with a message; its other expected
        // fields are then not compared.
        if (c.atlas.empty()) {
            EXPECT_FALSE(found);
            EXPECT_NE(error, "");
            continue;
        }
        ASSERT_TRUE(found) << error;
        EXPECT_EQ(found->atlas, c.atlas);
        EXPECT_EQ(found->data_dir, c.data_dir);
        // The last part is joined with a forward slash even after a backslash path, so "D:\w"
        // gives "D:\w/worlds".
        EXPECT_EQ(found->worlds_dir, c.data_dir + "/worlds");
        EXPECT_EQ(found->installed, c.installed);
    }
}

// None of the directories below the temporary one exist beforehand, so make_worlds_directory has
// to create the whole chain, and an empty string is its success result.
TEST(WindowsPlaces, TheWorldsDirectoryIsMadeUnderANameOutsideAscii) {
    const testing::TempDir dir;
    GameLocations locations;
    locations.installed = true;
    locations.data_dir = utf8(dir.path()) + "\\Ren\xC3\xA9\\\xE6\x97\xA5\xE6\x9C\xAC\\Larch";
#ifndef _WIN32
    // Without this, the backslashes would be part of one long name beginning with the temporary
    // directory's own, and the worlds would land beside that directory instead of inside it.
    // Replacing byte by byte cannot damage the names, since the bytes of a multi-byte UTF-8
    // character are all above 0x7F.
    for (char& c : locations.data_dir) {
        c = c == '\\' ? '/' : c;  // a backslash separates only on Windows
    }
#endif
    // Derived after the loop, so that it carries the converted separators.
    locations.worlds_dir = locations.data_dir + "/worlds";
    EXPECT_EQ(make_worlds_directory(locations), "");
    EXPECT_TRUE(fs::is_directory(from_utf8(locations.worlds_dir)));
}

#ifdef _WIN32
TEST(WindowsPlaces, ThisProcessKnowsItsProgramAndTheApplicationData) {
    const LocationInputs inputs = process_location_inputs("");
    EXPECT_TRUE(inputs.windows);
    EXPECT_TRUE(inputs.executable.ends_with(".exe")) << inputs.executable;
    // Goes through from_utf8 because the inputs are UTF-8 text, while a narrow string given to a
    // Windows path is read in the process's code page.
    EXPECT_TRUE(fs::exists(from_utf8(inputs.executable))) << inputs.executable;
    EXPECT_NE(inputs.app_data, "");
    EXPECT_TRUE(fs::is_directory(from_utf8(inputs.app_data))) << inputs.app_data;
}
#endif

}  // namespace
}  // namespace larch
