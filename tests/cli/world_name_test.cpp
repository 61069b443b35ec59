// A tool's world argument: a directory, or a name in the worlds directory the game would use.
#include "cli/world_name.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/world_dir.hpp"
#include "support/temp_dir.hpp"

namespace larch::tools {
namespace {

namespace fs = std::filesystem;

// The world's name in the tools' messages is its directory's last part, however the path is
// written on the system it runs on.
TEST(WorldNameOf, IsTheLastPartOfTheDirectory) {
    struct Case {
        std::string directory;
        std::string name;
    };
    std::vector<Case> cases = {
        {"w", "w"}, {"worlds/w", "w"}, {"worlds/w/", "w"}, {"/abs/My world//", "My world"},
        {"/", "/"},
    };
#ifdef _WIN32
    cases.push_back({"C:\\Users\\me\\worlds\\w", "w"});
    cases.push_back({"worlds\\w\\", "w"});
    cases.push_back({"C:/mixed\\w", "w"});
#else
    cases.push_back({"back\\slash", "back\\slash"});  // a name character on POSIX
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(world_name_of(c.directory), c.name) << c.directory;
    }
}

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

// A name no world has is said as such, with the command that lists the worlds there are; a
// path, or a name of something that is there but no world, is left to the tool's own reading.
TEST_F(WorldNameTest, ANameNoWorldHasPointsAtTheWorldsListing) {
    fs::create_directories("data/worlds/here");
    std::ofstream("data/worlds/a file") << "not a world";
    const struct {
        const char* argument;
        const char* data_dir;
        const char* expected;  // the failure said, or "" when the tool goes on
    } cases[] = {
        {"nowhere", "",
         "larch-check: no world named \"nowhere\" in data/worlds: larch --list-worlds lists the "
         "worlds\n"},
        {"my world", "d",
         "larch-check: no world named \"my world\" in d/worlds: larch --data-dir d --list-worlds "
         "lists the worlds\n"},
        {"here", "", ""},
        {"a file", "", ""},
        {"data/worlds/nowhere", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        std::ostringstream err;
        const std::optional<std::string> found =
            world_directory_or_say(c.argument, c.data_dir, "larch-check", err);
        EXPECT_EQ(err.str(), c.expected);
        EXPECT_EQ(found.has_value(), std::string(c.expected).empty());
    }
}

}  // namespace
}  // namespace larch::tools
