#include "map/output_file.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fs/recording_file_system.hpp"
#include "map/map.hpp"
#include "support/temp_dir.hpp"

#ifdef _WIN32
TEST(AtomicOutput, NeedsAPosixSystem) {
    GTEST_SKIP() << "these cases need devices, sockets, FIFOs, signals and fork";
}
#else
namespace larch::map {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry below a directory: its type, and a regular file's bytes or a link's target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            entries[name] = "file " + contents(entry.path());
        } else {
            entries[name] = "other";
        }
    }
    return entries;
}

bool is_png(const fs::path& path) {
    return contents(path).starts_with("\x89PNG\r\n\x1a\n");
}

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(world() / "chunks");
        std::ofstream(world() / "chunks" / "0_0.chunk") << "chunk bytes";
    }
    fs::path world() const { return temp_.path() / "world"; }
    int run(const std::string& output, const std::optional<std::string>& world_dir) {
        MapOptions o;
        o.output = output;
        o.world = world_dir;
        o.region = {{0, 0}, {0, 0}};
        o.atlas = std::string(LARCH_SOURCE_DIR) + "/assets/tiles.png";
        err_.str("");
        return run_map(o, err_, false);
    }

    testing::TempDir temp_;
    std::ostringstream err_;
};

TEST_F(OutputTest, RefusesTargetsItMustNotReplaceAndTouchesNothing) {
    const fs::path dir = temp_.path();
    fs::create_directories(dir / "elsewhere");
    std::ofstream(dir / "elsewhere" / "1_0.chunk") << "other chunk";
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    fs::create_directories(dir / "linked_world");
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked_world" / "chunks");
    fs::create_symlink(world() / "chunks" / "0_0.chunk", dir / "into_world.png");
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0644), 0);
    fs::create_directories(dir / "directory.png");
    std::ofstream(dir / "read_only.png") << "keep me";
    fs::permissions(dir / "read_only.png", fs::perms::owner_read | fs::perms::group_read);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket.png").string();
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string output;
        std::optional<std::string> world;
        std::string reason;
    };
    const std::string w = world().string();
    const std::string inside = "it is inside the world ";
    const std::vector<Case> cases{
        {w + "/chunks/0_0.chunk", w, inside + w + ", which the map only reads"},
        {w + "/chunks/new.png", w, inside + w + ", which the map only reads"},
        {w + "/map.png", w + "/", inside + w + "/, which the map only reads"},
        {w + "/chunks/../../world/x.png", w, inside + w + ", which the map only reads"},
        {(dir / "into_world.png").string(), w, inside + w + ", which the map only reads"},
        // The world's chunks directory is a link: where it leads is the world's too.
        {(dir / "linked" / "1_0.chunk").string(), (dir / "linked_world").string(),
         inside + (dir / "linked_world").string() + ", which the map only reads"},
        {(dir / "fifo.png").string(), std::nullopt, "it is a FIFO, not a regular file"},
        {(dir / "directory.png").string(), std::nullopt, "it is a directory, not a regular file"},
        {(dir / "directory.png/").string(), std::nullopt, "it is a directory, not a regular file"},
        {socket_path, std::nullopt, "it is a socket, not a regular file"},
        {(dir / "read_only.png").string(), std::nullopt,
         geteuid() == 0 ? "the file is read-only" : "Permission denied"},
    };
    const auto before = snapshot(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(run(c.output, c.world), 1);
        EXPECT_EQ(err_.str(), "larch-map: cannot write " + c.output + ": " + c.reason + "\n");
        EXPECT_EQ(snapshot(dir), before);
    }
    close(sock);
}

// A device node made for the test, never one of the machine's: only root may make one.
TEST_F(OutputTest, RefusesADeviceNodeAndLeavesIt) {
    const fs::path node = temp_.path() / "device.png";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        ASSERT_EQ(errno, EPERM) << std::strerror(errno);
        GTEST_SKIP() << "making a device node needs root";
    }
    EXPECT_EQ(run(node.string(), world().string()), 1);
    EXPECT_EQ(err_.str(), "larch-map: cannot write " + node.string() +
                              ": it is a character device, not a regular file\n");
    struct stat status;
    ASSERT_EQ(lstat(node.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
}

// Names that start like the world's directory but are not inside it: written.
TEST_F(OutputTest, AMapBesideTheWorldIsWrittenWhateverItsName) {
    const fs::path dir = temp_.path();
    fs::create_directories(dir / "world-old");
    const std::string w = world().string();
    const struct {
        std::string output;
        std::string world;
    } cases[] = {
        {w + ".png", w},          {w + ".png", w + "/"},
        {w + "map.png", w},       {(dir / "world-old" / "m.png").string(), w},
        {w + "/../world.png", w},
    };
    const auto before = snapshot(world());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output + " for " + c.world);
        fs::remove(c.output);
        ASSERT_EQ(run(c.output, c.world), 0) << err_.str();
        EXPECT_TRUE(is_png(c.output));
        EXPECT_EQ(snapshot(world()), before);
    }
}

// Killed outright in the middle of its write (the layer blocks there), a run leaves only its
// temporary file; the next run for that output removes it.
TEST_F(OutputTest, AKilledWriteLeavesATemporaryFileThatTheNextRunRemoves) {
    const fs::path path = temp_.path() / "map.png";
    const std::optional<pid_t> killed = larch::testing::kill_in_temp_write([&] {
        AtomicOutput output;
        std::string error;
        if (output.open(path.string(), error)) {
            std::fputs("part of a map", output.file());
            output.commit(error);
        }
    });
    ASSERT_TRUE(killed);
    const fs::path temp = path.string() + ".tmp-" + std::to_string(*killed) + "-0";
    EXPECT_EQ(contents(temp), "part of a map");
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(run(path.string(), std::nullopt), 0) << err_.str();
    EXPECT_TRUE(is_png(path));
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(OutputTest, WritesThroughSymbolicLinks) {
    const fs::path dir = temp_.path();
    std::ofstream(dir / "real.png") << "old map";
    fs::create_directories(dir / "sub");
    fs::create_symlink("../real.png", dir / "sub" / "link.png");  // relative to the link
    fs::create_symlink("sub/link.png", dir / "chain.png");
    fs::create_symlink("new.png", dir / "dangling.png");
    for (const char* link : {"sub/link.png", "chain.png"}) {
        SCOPED_TRACE(link);
        ASSERT_EQ(run((dir / link).string(), std::nullopt), 0) << err_.str();
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_TRUE(is_png(dir / "real.png"));
        std::ofstream(dir / "real.png") << "old map";
    }
    ASSERT_EQ(run((dir / "dangling.png").string(), std::nullopt), 0) << err_.str();
    EXPECT_EQ(fs::read_symlink(dir / "dangling.png"), "new.png");
    EXPECT_TRUE(is_png(dir / "new.png"));
    // No temporary file stays anywhere.
    for (const auto& [name, kind] : snapshot(dir)) {
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

TEST_F(OutputTest, RemovesTheTemporaryFilesOfGoneRunsOnly) {
    const fs::path dir = temp_.path();
    // pid_max is at most 2^22, so no process has this pid; pid 1 is always alive.
    const std::vector<std::string> stale{"map.png.tmp-999999999-0", "map.png.tmp-999999999-17"};
    const std::vector<std::string> kept{"map.png.tmp-1-0", "other.png.tmp-999999999-0",
                                        "map.png.tmp-999999999-x", "map.png.tmp-999999999"};
    for (const std::vector<std::string>* names : {&stale, &kept}) {
        for (const std::string& name : *names) {
            std::ofstream(dir / name) << "partial";
        }
    }
    fs::create_directories(dir / "map.png.tmp-999999998-0");  // not a file: left alone
    ASSERT_EQ(run((dir / "map.png").string(), std::nullopt), 0) << err_.str();
    EXPECT_TRUE(is_png(dir / "map.png"));
    for (const std::string& name : stale) {
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    for (const std::string& name : kept) {
        EXPECT_EQ(contents(dir / name), "partial") << name;
    }
    EXPECT_TRUE(fs::is_directory(dir / "map.png.tmp-999999998-0"));
}

}  // namespace
}  // namespace larch::map
#endif  // _WIN32
