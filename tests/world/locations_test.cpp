/*
 * Checks which atlas and worlds directory are chosen when the files sit in a source tree, an
 * install tree or neither, and that the worlds directory can then be made. Each test runs inside a
 * temporary directory, so relative paths such as assets/tiles.png play the source tree and a
 * prefix directory plays the install tree. Tests lay out placeholder files first, then call the
 * finder and compare its path strings exactly.
 */
#include "world/locations.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;

// Parents are made first because opening a stream does not create directories. A bare name such as
// "data" has no parent, so that step is skipped. The content is no real image: only the file's
// presence counts here.
void touch(const fs::path& path) {
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    std::ofstream(path) << "png";
}

class LocationsTest : public ::testing::Test {
protected:
    testing::TempDir dir_;
    // Declared after dir_ because it is built from dir_.path(), and so destroyed before dir_.
    testing::ScopedCwd cwd_{dir_.path()};
    const std::string prefix_ = (dir_.path() / "prefix").string();
    const std::string program_ = prefix_ + "/bin/larch";
    // The "bin/.." stays in the expected string: the comparison is textual, so a normalized path
    // to the same file would fail.
    const std::string installed_atlas_ = prefix_ + "/bin/../share/larch/tiles.png";
};

TEST_F(LocationsTest, SourceTreeFirstThenTheInstallTreeAndTheDesktopsDataDirectory) {
    struct Case {
        const char* what;
        bool source_atlas;
        bool install_atlas;
        std::string data_dir_option;
        const char* xdg;
        const char* home;
        std::string atlas;       // expected; empty: an error
        std::string worlds_dir;  // expected
    };
    const std::string source = "assets/tiles.png";
    const std::vector<Case> cases{
        {"source tree", true, true, "", "/xdg", "/home/u", source, "data/worlds"},
        {"source tree, --data-dir", true, false, "d", "/xdg", "/home/u", source, "d/worlds"},
        {"installed", false, true, "", "/xdg", "/home/u", installed_atlas_, "/xdg/larch/worlds"},
        {"installed, no XDG_DATA_HOME", false, true, "", nullptr, "/home/u", installed_atlas_,
         "/home/u/.local/share/larch/worlds"},
        {"installed, relative XDG_DATA_HOME", false, true, "", "rel", "/home/u", installed_atlas_,
         "/home/u/.local/share/larch/worlds"},
        {"installed, --data-dir", false, true, "/d", "/xdg", "/home/u", installed_atlas_,
         "/d/worlds"},
        {"installed, no home, --data-dir", false, true, "/d", nullptr, nullptr, installed_atlas_,
         "/d/worlds"},
        {"installed, no home", false, true, "", nullptr, nullptr, "", ""},
        {"installed, empty HOME", false, true, "", "", "", "", ""},
        {"installed, relative HOME", false, true, "", nullptr, "home/u", "", ""},
        {"installed, relative XDG_DATA_HOME and HOME", false, true, "", "rel", "home/u", "", ""},
        {"installed, relative HOME, --data-dir", false, true, "/d", nullptr, "home/u",
         installed_atlas_, "/d/worlds"},
        {"neither", false, false, "", "/xdg", "/home/u", source, "data/worlds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both trees are rebuilt for each case, so no atlas left by the previous one can decide
        // the result.
        fs::remove_all("assets");
        fs::remove_all(prefix_);
        fs::create_directory("assets");  // a source tree without its atlas is not one
        if (c.source_atlas) {
            touch("assets/tiles.png");
        }
        if (c.install_atlas) {
            touch(prefix_ + "/share/larch/tiles.png");
        }
        // Clearing the prefix also removed the program. Recreating it brings back bin, which
        // "bin/../share" needs in order to resolve on POSIX systems.
        touch(program_);
        std::string error;
        const std::optional<GameLocations> found =
            find_locations({c.data_dir_option, program_, c.xdg, c.home, false, ""}, error);
        if (c.atlas.empty()) {
            EXPECT_FALSE(found);
            EXPECT_EQ(error,
                      "Cannot find a directory for the worlds: neither XDG_DATA_HOME nor HOME is "
                      "set to an absolute path (or use --data-dir DIR)");
            continue;
        }
        // The optional is dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(found) << error;
        EXPECT_EQ(found->atlas, c.atlas);
        EXPECT_EQ(found->worlds_dir, c.worlds_dir);
        // In the "neither" case the source paths are expected although no atlas exists, so
        // installed must be false there too.
        EXPECT_EQ(found->installed, c.atlas == installed_atlas_);
    }
}

// The tools' atlas: the game's, found the same way, with or without a home for worlds.
TEST_F(LocationsTest, TheAtlasAloneNeedsNoHome) {
    fs::create_directory("assets");
    touch(prefix_ + "/share/larch/tiles.png");
    touch(program_);
    const AtlasLocation installed = find_atlas({"", program_, nullptr, nullptr, false, ""});
    EXPECT_EQ(installed.path, installed_atlas_);
    EXPECT_TRUE(installed.installed);
    // The installed atlas is still in place, so this shows that the source tree wins over it.
    touch("assets/tiles.png");
    const AtlasLocation source = find_atlas({"", program_, nullptr, nullptr, false, ""});
    EXPECT_EQ(source.path, "assets/tiles.png");
    EXPECT_FALSE(source.installed);
}

TEST_F(LocationsTest, MakesTheWholePathOfTheDesktopsDataDirectoryPrivately) {
    const GameLocations locations{"atlas", "xdg/share/larch", "xdg/share/larch/worlds", true};
    // The result is an error text, and an empty string means success.
    ASSERT_EQ(make_worlds_directory(locations), "");
    EXPECT_TRUE(fs::is_directory("xdg/share/larch/worlds"));
#ifndef _WIN32  // Windows gives a new directory its parent's permissions, not a mode
    // Looks at a parent directory, not the last one, so intermediate directories must be private
    // as well: 0755 would fail, 0700 passes.
    EXPECT_EQ(fs::status("xdg/share").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    EXPECT_EQ(make_worlds_directory(locations), "");  // already there

    touch("data");  // a file where the source tree's data directory goes
    // The message names data, the component that could not be made, rather than the full
    // data/worlds.
    EXPECT_EQ(make_worlds_directory({"assets/tiles.png", "data", "data/worlds", false}),
              "Cannot make the worlds directory: cannot make directory data: File exists");
}

}  // namespace
}  // namespace larch
