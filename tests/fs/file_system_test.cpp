// The file-system layer's own calls: directory listing, the temporary-name clean-up and its
// reading of kill's result, and the stream a PNG writer writes through.
#include "fs/file_system.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fs/recording_file_system.hpp"
#include "support/temp_dir.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;

// Leaves a few bytes in the file. The standard stream goes round the layer, so a
// RecordingFileSystem doesn't record these writes.
void touch(const fs::path& path) {
    std::ofstream(path) << "partial";
}

// Takes its argument by value, so the caller's list keeps the order it was given in.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ListDirectory, GivesEveryNameButDotAndDotDotFromTheStartEachTime) {
    const testing::TempDir dir;
    touch(dir.path() / "a");
    touch(dir.path() / ".hidden");
    fs::create_directory(dir.path() / "sub");
    const Descriptor listed = open_directory(dir.path().string());
    ASSERT_TRUE(listed.valid());
    const std::vector<std::string> expected{".hidden", "a", "sub"};
    // Both passes share one descriptor: the second must start from the beginning again.
    for (int pass = 0; pass < 2; ++pass) {
        const std::optional<std::vector<std::string>> names = list_directory(listed.get());
        ASSERT_TRUE(names);
        EXPECT_EQ(sorted(*names), expected);
    }
    EXPECT_TRUE(is_directory(dir.path().string()));
    // A file and a missing name both give false, not an error.
    EXPECT_FALSE(is_directory((dir.path() / "a").string()));
    EXPECT_FALSE(is_directory((dir.path() / "missing").string()));
}

TEST(ListDirectory, OpeningListingAndClosingGoThroughTheLayer) {
    const testing::TempDir dir;
    const std::string path = dir.path().string();
    testing::RecordingFileSystem layer;
    const FileSystemOverride active(layer);

    // Each assignment replaces the whole list of faults, so the earlier one no longer applies in
    // the next step.
    layer.faults = {{"openat", testing::path_is(path), EACCES}};
    EXPECT_FALSE(open_directory(path).valid());
    EXPECT_EQ(errno, EACCES);

    layer.faults = {{"read_directory", testing::path_is(path), EIO}};
    {
        // Scoped so that the descriptor is closed, and its close recorded, before the calls are
        // compared.
        const Descriptor listed = open_directory(path);
        ASSERT_TRUE(listed.valid());
        EXPECT_FALSE(list_directory(listed.get()));
        EXPECT_EQ(errno, EIO);
    }
    // A call that fails by a fault is recorded too. The first openat has no close to match it,
    // because it gave no descriptor.
    const std::vector<testing::FileCall> expected{{"openat", path, ""},
                                                  {"openat", path, ""},
                                                  {"read_directory", path, ""},
                                                  {"close", path, ""}};
    EXPECT_EQ(layer.only({"openat", "read_directory", "close"}), expected);

    layer.faults = {{"mkdirat", testing::path_contains("new"), ENOSPC}};
    EXPECT_NE(file_system().mkdirat(CURRENT_DIRECTORY, path + "/new", 0775), 0);
    EXPECT_EQ(errno, ENOSPC);
    // The faulted call must not have reached the disk.
    EXPECT_FALSE(fs::exists(dir.path() / "new"));
}

// A temporary file is removed only when kill says that its writer is gone; the table answers
// kill in place of the system, so the result does not depend on who runs the test (root may
// signal any pid, so EPERM would never be seen).
TEST(StaleTemps, KillsResultDecidesAndOnlyTheFilesOwnTemporariesGo) {
    const testing::TempDir dir;
    testing::RecordingFileSystem layer;
    // The answer for each pid: 0 for alive, EPERM for alive but not ours to signal, ESRCH for
    // gone.
    layer.process_results = {{4000001, 0}, {4000002, EPERM}, {4000003, ESRCH}};
    const FileSystemOverride active(layer);
    const std::string own = std::to_string(getpid());
    // Each row is a file name and whether the clean-up of map.png must remove it. The names kept
    // although 4000003 is gone belong to another target or don't parse: "x" is no number, one has
    // no number at all, and one has a second hyphen before the pid.
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"map.png.tmp-4000001-0", false},  // alive
        {"map.png.tmp-4000002-0", false},  // alive, another user's
        {"map.png.tmp-4000003-0", true},   // gone
        {"map.png.tmp-4000003-17", true},
        {"map.png.tmp-" + own + "-5", true},  // this process writes none while it cleans
        {"other.png.tmp-4000003-0", false},
        {"map.png.tmp-4000003-x", false},
        {"map.png.tmp-4000003", false},
        {"map.png.tmp--4000003-0", false},
        {"map.png", false},
    };
    for (const auto& c : cases) {
        touch(dir.path() / c.name);
    }
    fs::create_directory(dir.path() / "map.png.tmp-4000003-9");  // not a file: left alone

    EXPECT_TRUE(remove_stale_temps_of((dir.path() / "map.png").string()));
    for (const auto& c : cases) {
        // Must exist exactly when the row says that it isn't removed.
        EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "map.png.tmp-4000003-9"));
    const std::vector<testing::FileCall> kills = layer.only({"probe_process"});
    // Shows that the pids were asked about through the layer; a probe's pid is recorded as the
    // call's path. Several names share 4000003, so how often and in what order is left open.
    for (const char* pid : {"4000001", "4000002", "4000003"}) {
        EXPECT_TRUE(std::any_of(kills.begin(), kills.end(), [&](const testing::FileCall& c) {
            return c.path == pid;
        })) << pid;
    }
}

TEST(StaleTemps, ADirectoryThatCannotBeListedRemovesNothingAndSaysWhy) {
    const testing::TempDir dir;
    touch(dir.path() / "map.png.tmp-4000003-0");
    testing::RecordingFileSystem layer;
    layer.process_results = {{4000003, ESRCH}};
    // The filter accepts any path, so whichever directory is listed, the listing fails.
    layer.faults = {{"read_directory", [](const std::string&) { return true; }, EIO}};
    const FileSystemOverride active(layer);
    EXPECT_FALSE(remove_stale_temps_of((dir.path() / "map.png").string()));
    EXPECT_EQ(errno, EIO);
    // Its writer counts as gone, so only the failed listing keeps this file.
    EXPECT_TRUE(fs::exists(dir.path() / "map.png.tmp-4000003-0"));
}

TEST(WriteStream, WritesAndClosesThroughTheLayerAndReportsItsFailures) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' C runtime has no stream of the caller's own functions: the stream "
                    "writes to the file's handle, which the layer does not see";
#endif
    const testing::TempDir dir;
    const std::string path = (dir.path() / "out").string();
    testing::RecordingFileSystem layer;
    const FileSystemOverride active(layer);

    // The stream takes over the descriptor: fclose closes it, which is why a close is expected
    // below.
    std::FILE* stream = open_write_stream(file_system().openat(
        CURRENT_DIRECTORY, path, OPEN_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE, 0644));
    ASSERT_NE(stream, nullptr);
    EXPECT_GE(std::fputs("whole", stream), 0);
    EXPECT_EQ(std::fclose(stream), 0);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "whole");
    // The text sits in the stream's buffer until fclose, so the layer sees one write and then the
    // close.
    const std::vector<testing::FileCall> expected{{"write", path, ""}, {"close", path, ""}};
    EXPECT_EQ(layer.only({"write", "close"}), expected);

    // A new name, because OPEN_EXCLUSIVE fails on a file that already exists.
    layer.faults = {{"write", testing::path_is(path + "2"), ENOSPC}};
    stream = open_write_stream(file_system().openat(
        CURRENT_DIRECTORY, path + "2", OPEN_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE, 0644));
    ASSERT_NE(stream, nullptr);
    // The result isn't checked: the text only goes into the buffer, and the failure appears when
    // fflush calls the layer's write.
    std::fputs("lost", stream);
    EXPECT_NE(std::fflush(stream), 0);
    EXPECT_EQ(errno, ENOSPC);
    // The stream remembers the error, so a writer that checks only at the end still learns of it.
    EXPECT_TRUE(std::ferror(stream));
    std::fclose(stream);
}

}  // namespace
}  // namespace larch
