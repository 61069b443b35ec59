// The gamepad mapping file: where it is looked for, and the bounded read that hands SDL its text.
#include "platform/sdl/gamepad_mappings.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/made_files.hpp"
#include "support/temp_dir.hpp"

namespace {

using larch::testing::write_sparse;
using platform::sdl::find_mapping_file;
using platform::sdl::MappingFile;
using platform::sdl::MAX_MAPPING_FILE_BYTES;
using platform::sdl::read_mapping_file;

// The rows fix the order of choice. A non-empty config_file wins and is taken as it stands, even
// when relative, and an empty one counts as unset. Next comes xdg_config_home, then home with
// .config added, each used only if it is an absolute path: "xdg" falls through to /home/p. When
// nothing qualifies the path is empty. Only the first choice sets named, which later decides
// whether a missing file is reported.
TEST(GamepadMappings, FileIsTheNamedOneOrTheUsersConfiguration) {
    const struct {
        const char* config_file;
        const char* xdg_config_home;
        const char* home;
        MappingFile expected;
    } cases[] = {
        {"/pads/db.txt", "/xdg", "/home/p", {"/pads/db.txt", true}},
        {"relative/db.txt", nullptr, nullptr, {"relative/db.txt", true}},
        {"", "/xdg", "/home/p", {"/xdg/larch/gamecontrollerdb.txt", false}},
        {nullptr, "/xdg", "/home/p", {"/xdg/larch/gamecontrollerdb.txt", false}},
        {nullptr, "xdg", "/home/p", {"/home/p/.config/larch/gamecontrollerdb.txt", false}},
        {nullptr, "", "/home/p", {"/home/p/.config/larch/gamecontrollerdb.txt", false}},
        {nullptr, nullptr, "home/p", {"", false}},
        {nullptr, nullptr, nullptr, {"", false}},
    };
    for (const auto& c : cases) {
        const MappingFile found = find_mapping_file(c.config_file, c.xdg_config_home, c.home);
        EXPECT_EQ(found.path, c.expected.path) << (c.config_file ? c.config_file : "(unset)");
        EXPECT_EQ(found.named, c.expected.named) << found.path;
    }
}

// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller reads it. Binary mode keeps "\n" one byte on every system, so the size on disk equals
// text.size().
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(GamepadMappings, ReadsARegularFileUpToOneMebibyteWhole) {
    const larch::testing::TempDir dir;
    const std::string line = "03000000aaaa0000bbbb000000000000,Pad,a:b0,platform:Linux,\n";
    const std::filesystem::path path = dir.path() / "db.txt";
    // The second text is exactly at the limit, which is still accepted; one byte more is refused
    // in the test of hostile files. The empty text must come back as an engaged optional holding
    // an empty string, not as a failure.
    for (const std::string& text :
         {line, std::string(MAX_MAPPING_FILE_BYTES, '#'), std::string()}) {
        write_file(path, text);
        // Starts non-empty to show that a successful read clears what an earlier call left there.
        std::string error = "stale";
        const std::optional<std::string> read = read_mapping_file({path.string(), false}, error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(*read, text);
        EXPECT_EQ(error, "");
    }
}

TEST(GamepadMappings, AMissingFileIsAnErrorOnlyWhenNamed) {
    const larch::testing::TempDir dir;
    const std::string path = (dir.path() / "none.txt").string();
    std::string error;
    // No text together with an empty error means there is simply nothing to load, so callers have
    // to look at both results.
    EXPECT_FALSE(read_mapping_file({path, false}, error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(read_mapping_file({path, true}, error));
    EXPECT_EQ(error, "No such file or directory");
    // The empty path is what find_mapping_file gives when no place qualifies, and it is just as
    // quiet.
    EXPECT_FALSE(read_mapping_file({"", false}, error));
    EXPECT_EQ(error, "");
}

// Each is refused at once with its reason: none blocks (a FIFO without a writer would block a
// plain open for good) and none is read whole (a sparse file of 4 GiB would be).
TEST(GamepadMappings, HostileFilesAreRefusedWithTheReason) {
    // In the one-byte case the shift binds before the |, so the size is 1048576 | 1 = 1048577, the
    // smallest one refused.
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::string reason;
    } cases[] = {
#ifndef _WIN32  // Windows has no FIFOs in its file systems
        {"a FIFO", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
#endif
        {"a 4 GiB sparse file", [](const auto& p) { write_sparse(p, std::uintmax_t{4} << 30); },
         "it is 4294967296 bytes, more than the 1048576 (1 MiB) a mapping file may have"},
        {"one byte over", [](const auto& p) { write_sparse(p, std::uintmax_t{1} << 20 | 1); },
         "it is 1048577 bytes, more than the 1048576 (1 MiB) a mapping file may have"},
        {"a directory", [](const auto& p) { std::filesystem::create_directory(p); },
         "Is a directory"},
    };
    const larch::testing::TempDir dir;
    for (const auto& c : cases) {
        const std::filesystem::path path = dir.path() / c.what;
        c.make(path);
        // Unlike a missing file, a refused one gives its reason whether or not the user named it.
        for (const bool named : {false, true}) {
            std::string error;
            EXPECT_FALSE(read_mapping_file({path.string(), named}, error)) << c.what;
            EXPECT_EQ(error, c.reason) << c.what;
        }
    }
}

}  // namespace
