// A tool's world argument: a directory, or a name in the worlds directory the game would use.
#include "cli/world_name.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace larch::tools {
namespace {

namespace fs = std::filesystem;

class WorldNameTest : public ::testing::Test {
protected:
    larch::testing::TempDir dir_;
    larch::testing::ScopedCwd cwd_{dir_.path()};
};

TEST_F(WorldNameTest, ANameIsTheGamesWorldAndAPathIsItself) {
    struct Case {
        const char* what;
        std::string argument;
        std::string data_dir;
        std::vector<std::string> directories;  // made first, relative to the working directory
        std::string expected;
    };
    const std::vector<Case> cases{
        {"a path", "some/w", "", {}, "some/w"},
        {"the working directory", ".", "", {}, "."},
        {"the parent", "..", "", {}, ".."},
        {"a world of the game", "w", "", {"data/worlds/w"}, "data/worlds/w"},
        {"a name with a space", "my w", "", {"data/worlds/my w"}, "data/worlds/my w"},
        {"a directory here only", "w", "", {"w"}, "w"},
        {"both: the game's world", "w", "", {"w", "data/worlds/w"}, "data/worlds/w"},
        {"neither: where the game would have it", "w", "", {}, "data/worlds/w"},
        {"--data-dir", "w", "d", {"d/worlds/w", "data/worlds/w"}, "d/worlds/w"},
        {"not a name: a directory", ".hidden", "", {"data/worlds/.hidden"}, ".hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* top : {"data", "d", "w", "my w", ".hidden"}) {
            fs::remove_all(top);
        }
        for (const std::string& d : c.directories) {
            fs::create_directories(d);
        }
        std::string error;
        const std::optional<std::string> found =
            world_directory(c.argument, {c.data_dir, "", nullptr, nullptr, false, ""}, error);
        ASSERT_TRUE(found) << error;
        EXPECT_EQ(*found, c.expected);
    }
}

// Installed, the game's worlds are under the home directory; without one only a directory
// of the working directory can be meant.
TEST_F(WorldNameTest, InstalledWithoutAHomeANameNeedsADirectoryHere) {
    const std::string program = (dir_.path() / "prefix/bin/larch-check").string();
    fs::create_directories(dir_.path() / "prefix/share/larch");
    fs::create_directories(dir_.path() / "prefix/bin");
    std::ofstream(dir_.path() / "prefix/share/larch/tiles.png") << "png";
    std::ofstream(program) << "program";

    std::string error;
    EXPECT_EQ(world_directory("w", {"", program, nullptr, "/home/u", false, ""}, error),
              "/home/u/.local/share/larch/worlds/w");
    EXPECT_FALSE(world_directory("w", {"", program, nullptr, nullptr, false, ""}, error));
    EXPECT_EQ(error,
              "Cannot find a directory for the worlds: neither XDG_DATA_HOME nor HOME is set to an "
              "absolute path (or use --data-dir DIR)");
    fs::create_directory("w");
    EXPECT_EQ(world_directory("w", {"", program, nullptr, nullptr, false, ""}, error), "w");
    EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace larch::tools
