/*
 * Runs the map writer against a real temporary directory and checks which targets it refuses,
 * which it writes and what it leaves on disk. The table-driven refusal tests take a snapshot of
 * the tree, expect exit code 1 with an exact message, and compare the tree again, so a stray
 * temporary file fails them just as a wrong reason does. The writing tests expect code 0 and a PNG
 * at the target, then look at what stands around it: links, the world, other runs' temporary
 * files. Setup has to be finished before a snapshot is taken, since later runs are compared with
 * it.
 */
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
#include "support/live_process.hpp"
#include "support/temp_dir.hpp"
#include "world/world_info.hpp"

namespace larch::map {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file. Binary mode
// matters on Windows, where text mode would alter line ends and so the PNG bytes.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry below a directory: its type, and a regular file's bytes or a link's target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // Links are asked about first because is_regular_file follows them: a link to a file would
        // otherwise be recorded with its target's bytes, as if it were the file.
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            entries[name] = "file " + contents(entry.path());
        } else {
            // Directories, FIFOs and sockets are recorded by presence only. Reading a FIFO here
            // would block until something opened it for writing.
            entries[name] = "other";
        }
    }
    return entries;
}

bool is_png(const fs::path& path) {
    // Only the eight signature bytes are compared. That is enough to tell a new picture from the
    // "old map" text a test put there, but it does not show that the picture decodes.
    return contents(path).starts_with("\x89PNG\r\n\x1a\n");
}

// GoogleTest builds a new fixture for each test, so every test starts from a world holding one
// chunk file and nothing that an earlier test made.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(world() / "chunks");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a snapshot or a run can look at it.
        std::ofstream(world() / "chunks" / "0_0.chunk") << "chunk bytes";
    }
    fs::path world() const { return temp_.path() / "world"; }
    // Gives back the exit code and leaves the message in err_. Without a world_dir the run is told
    // of no world, so a refusal then rests on what lies around the output. Both region corners are
    // inclusive, so this draws the single chunk (0, 0).
    int run(const std::string& output, const std::optional<std::string>& world_dir) {
        MapOptions o;
        o.output = output;
        o.world = world_dir;
        o.region = {{0, 0}, {0, 0}};
        o.atlas = std::string(LARCH_SOURCE_DIR) + "/assets/tiles.png";
        // Emptied on each run, or the messages would pile up and the exact comparisons would fail
        // from the second case on.
        err_.str("");
        return run_map(o, err_, false);
    }

    testing::TempDir temp_;
    std::ostringstream err_;
};

TEST_F(OutputTest, RefusesTargetsItMustNotReplaceAndTouchesNothing) {
    const fs::path dir = temp_.path();
    // The targets have picture names, so a refusal has to come from what the entry is and not from
    // its extension.
    fs::create_directories(dir / "directory.png");
    std::ofstream(dir / "read_only.png") << "keep me";
    // The default option replaces the permissions, so no write bit is left for anyone.
    fs::permissions(dir / "read_only.png", fs::perms::owner_read | fs::perms::group_read);
#ifndef _WIN32  // links, FIFOs and sockets: Linux's
    fs::create_directories(dir / "elsewhere");
    std::ofstream(dir / "elsewhere" / "1_0.chunk") << "other chunk";
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    fs::create_directories(dir / "linked_world");
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked_world" / "chunks");
    // The link lies outside the world and only its target is inside, so the refusal depends on
    // following it.
    fs::create_symlink(world() / "chunks" / "0_0.chunk", dir / "into_world.png");
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket.png").string();
    // sun_path is a fixed-size array. The strict comparison leaves room for the terminating zero
    // that the copy below includes, so a long temporary path fails here instead of overrunning the
    // array.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // bind alone creates the socket's entry in the directory; nothing has to listen on it.
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
#endif

    struct Case {
        std::string output;
        std::optional<std::string> world;
        // The end of the expected message, after "cannot write <output>: ".
        std::string reason;
    };
    const std::string w = world().string();
    const std::string inside = "it is inside the world ";
    // The first case is also named like a chunk file, yet the reason expected is the world: a
    // world given to the run is checked before the name. Messages repeat the world as it was
    // typed, so "world/" keeps its slash. The ".." case leaves the world and enters it again, so
    // the path must be resolved before it is compared. Root is not held back by permission bits,
    // so as root the refusal must come from looking at the mode, and the wording differs.
    std::vector<Case> cases{
        {w + "/chunks/0_0.chunk", w, inside + w + ", which the map only reads"},
        {w + "/chunks/new.png", w, inside + w + ", which the map only reads"},
        {w + "/map.png", w + "/", inside + w + "/, which the map only reads"},
        {w + "/chunks/../../world/x.png", w, inside + w + ", which the map only reads"},
        {(dir / "directory.png").string(), std::nullopt, "it is a directory, not a regular file"},
        {(dir / "directory.png/").string(), std::nullopt, "it is a directory, not a regular file"},
#ifdef _WIN32
        {(dir / "read_only.png").string(), std::nullopt, "the file is read-only"},
#else
        {(dir / "read_only.png").string(), std::nullopt,
         geteuid() == 0 ? "the file is read-only" : "Permission denied"},
        {(dir / "into_world.png").string(), w, inside + w + ", which the map only reads"},
        {(dir / "fifo.png").string(), std::nullopt, "it is a FIFO, not a regular file"},
        {socket_path, std::nullopt, "it is a socket, not a regular file"},
#endif
    };
    // Taken once, after the setup: since no refused run may change anything, all the cases share
    // it.
    const auto before = snapshot(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(run(c.output, c.world), 1);
        EXPECT_EQ(err_.str(), "larch-map: cannot write " + c.output + ": " + c.reason + "\n");
        EXPECT_EQ(snapshot(dir), before);
    }
#ifndef _WIN32
    // A world whose chunks directory is a link is refused as the game refuses it, before its
    // output is looked at.
    const std::string linked = (dir / "linked_world").string();
    // The output reaches the same directory as the world's chunks link, through another link. It
    // would be refused by its name too, so the message shows which check comes first.
    EXPECT_EQ(run((dir / "linked" / "1_0.chunk").string(), linked), 1);
    EXPECT_EQ(err_.str(), "larch-map: " + chunks_link_message(linked) + "\n");
    EXPECT_EQ(snapshot(dir), before);
    close(sock);
#endif
}

// Never into any world nor worlds directory, with or without --world, and never a file named
// like a chunk file wherever it is: refused before anything is written.
TEST_F(OutputTest, RefusesAnyWorldAWorldsDirectoryAndChunkFileNames) {
    const fs::path dir = temp_.path();
    const std::string w = world().string();
    fs::create_directories(dir / "second" / "chunks");
    fs::create_directories(dir / "other" / "sub");
    // This directory has world.json and no chunks, while "old" has chunks and no world.json:
    // either one is enough to make a world.
    std::ofstream(dir / "other" / "world.json") << "{}";
    fs::create_directories(dir / "old" / "chunks");
    fs::create_directories(dir / "data" / "worlds" / "a" / "chunks");
    fs::create_directories(dir / "pictures");
#ifndef _WIN32
    fs::create_directories(dir / "dangling");
    // A check that follows links, such as fs::exists, would find no world.json here, yet the
    // directory must still count as a world.
    fs::create_symlink("nowhere", dir / "dangling" / "world.json");
#endif
    const std::string other = (dir / "other").string();
    const std::string second = (dir / "second").string();
    const std::string inside = "it is inside the world ";
    const std::string reads = ", which the map only reads";
    const std::string chunk_name = "it is named like a chunk file, which the map never writes";
    struct Case {
        std::string output;
        std::optional<std::string> world;
        std::string reason;
    };
    // The first two show the order of the reasons: with no world given, or with another one, the
    // chunk name is reported before the world found around the output. "-3_12.chunk" shows that
    // negative coordinates count as a chunk name.
    std::vector<Case> cases{
        {w + "/chunks/0_0.chunk", std::nullopt, chunk_name},
        {w + "/chunks/0_0.chunk", second, chunk_name},
        {w + "/chunks/map.png", std::nullopt, inside + w + reads},
        {w + "/map.png", second, inside + w + reads},
        {other + "/map.png", std::nullopt, inside + other + reads},
        {other + "/sub/map.png", w, inside + other + reads},
        {(dir / "old" / "chunks" / "m.png").string(), std::nullopt,
         inside + (dir / "old").string() + reads},
        {(dir / "pictures" / "-3_12.chunk").string(), std::nullopt, chunk_name},
        {(dir / "data" / "worlds" / "map.png").string(), std::nullopt,
         "it is inside the worlds directory " + (dir / "data" / "worlds").string() +
             ", which the map never writes"},
    };
#ifndef _WIN32  // a world whose world.json is a dangling link
    cases.push_back({(dir / "dangling" / "m.png").string(), std::nullopt,
                     inside + (dir / "dangling").string() + reads});
#endif
    const auto before = snapshot(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(run(c.output, c.world), 1);
        EXPECT_EQ(err_.str(), "larch-map: cannot write " + c.output + ": " + c.reason + "\n");
        EXPECT_EQ(snapshot(dir), before);
    }
    // A directory named worlds that holds no world, and names that only resemble a chunk
    // file's, are the user's to write.
    fs::create_directories(dir / "pictures" / "worlds");
    // Near misses: an extra extension, an extra letter, and a first part that is not a number. The
    // empty worlds directory is made only now, after the last comparison with the snapshot.
    for (const char* name : {"worlds/map.png", "0_0.chunk.png", "0_0.chunks", "a_0.chunk"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run((dir / "pictures" / name).string(), std::nullopt), 0) << err_.str();
        EXPECT_TRUE(is_png(dir / "pictures" / name));
    }
}

// A device node made for the test, never one of the machine's: only root may make one.
TEST_F(OutputTest, RefusesADeviceNodeAndLeavesIt) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device nodes in its file system";
#else
    const fs::path node = temp_.path() / "device.png";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        // Only a lack of privilege excuses the skip; any other error fails the test.
        ASSERT_EQ(errno, EPERM) << std::strerror(errno);
        GTEST_SKIP() << "making a device node needs root";
    }
    EXPECT_EQ(run(node.string(), world().string()), 1);
    EXPECT_EQ(err_.str(), "larch-map: cannot write " + node.string() +
                              ": it is a character device, not a regular file\n");
    struct stat status;
    // lstat does not follow links, so neither a regular file nor a link put in the node's place
    // would pass. The device number shows it is still the same node.
    ASSERT_EQ(lstat(node.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
#endif
}

// Names that start like the world's directory but are not inside it: written.
TEST_F(OutputTest, AMapBesideTheWorldIsWrittenWhateverItsName) {
    const fs::path dir = temp_.path();
    fs::create_directories(dir / "world-old");
    const std::string w = world().string();
    // The first four paths begin with the text of the world's path, so comparing plain string
    // prefixes would wrongly refuse them. The last passes through the world but ends beside it.
    const struct {
        std::string output;
        std::string world;
    } cases[] = {
        {w + ".png", w},          {w + ".png", w + "/"},
        {w + "map.png", w},       {(dir / "world-old" / "m.png").string(), w},
        {w + "/../world.png", w},
    };
    // Only the world is compared, since the directory around it gains a map with each case.
    const auto before = snapshot(world());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output + " for " + c.world);
        // Several cases write the same world.png, so an earlier picture must go first or it could
        // pass for this run's. Removing a file that does not exist is not an error.
        fs::remove(c.output);
        ASSERT_EQ(run(c.output, c.world), 0) << err_.str();
        EXPECT_TRUE(is_png(c.output));
        EXPECT_EQ(snapshot(world()), before);
    }
}

// Killed outright in the middle of its write (the layer blocks there), a run leaves only its
// temporary file; the next run for that output removes it.
TEST_F(OutputTest, AKilledWriteLeavesATemporaryFileThatTheNextRunRemoves) {
#ifdef _WIN32
    GTEST_SKIP() << "the write is killed in a forked child with SIGKILL, which Windows has not";
#else
    const fs::path path = temp_.path() / "map.png";
    // The body runs in a forked child. The child's pid comes back because the temporary file's
    // name is built from it.
    const std::optional<pid_t> killed = larch::testing::kill_in_temp_write([&] {
        AtomicOutput output;
        std::string error;
        if (output.open(path.string(), error)) {
            std::fputs("part of a map", output.file());
            output.commit(error);
        }
    });
    ASSERT_TRUE(killed);
    // The name is the output's path, ".tmp-", the writer's pid and a number: pid 4321 would leave
    // map.png.tmp-4321-0.
    const fs::path temp = path.string() + ".tmp-" + std::to_string(*killed) + "-0";
    EXPECT_EQ(contents(temp), "part of a map");
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(run(path.string(), std::nullopt), 0) << err_.str();
    EXPECT_TRUE(is_png(path));
    EXPECT_FALSE(fs::exists(temp));
#endif
}

TEST_F(OutputTest, WritesThroughSymbolicLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "std::filesystem makes no symbolic links on Windows (MinGW's C++ library)";
#else
    const fs::path dir = temp_.path();
    std::ofstream(dir / "real.png") << "old map";
    fs::create_directories(dir / "sub");
    fs::create_symlink("../real.png", dir / "sub" / "link.png");  // relative to the link
    // Two hops: chain.png leads to sub/link.png, which leads to real.png.
    fs::create_symlink("sub/link.png", dir / "chain.png");
    fs::create_symlink("new.png", dir / "dangling.png");
    for (const char* link : {"sub/link.png", "chain.png"}) {
        SCOPED_TRACE(link);
        ASSERT_EQ(run((dir / link).string(), std::nullopt), 0) << err_.str();
        // Renaming a finished file over the link's own path would turn the link into a regular
        // file and leave real.png old; this and the next check catch both.
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_TRUE(is_png(dir / "real.png"));
        // Puts the old text back, so the next link's check cannot pass on this run's picture.
        std::ofstream(dir / "real.png") << "old map";
    }
    ASSERT_EQ(run((dir / "dangling.png").string(), std::nullopt), 0) << err_.str();
    // The link keeps its text, and the file it names is created beside it.
    EXPECT_EQ(fs::read_symlink(dir / "dangling.png"), "new.png");
    EXPECT_TRUE(is_png(dir / "new.png"));
    // No temporary file stays anywhere.
    for (const auto& [name, kind] : snapshot(dir)) {
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
#endif
}

TEST_F(OutputTest, RemovesTheTemporaryFilesOfGoneRunsOnly) {
    const fs::path dir = temp_.path();
    // pid_max is at most 2^22, and Windows's pids are multiples of 4, so no process has this
    // pid; the live one is alive all along.
    const larch::testing::LiveProcess live;
    // Both belong to map.png and to a pid that is not running; the last number may be any, such as
    // 17.
    const std::vector<std::string> stale{"map.png.tmp-999999999-0", "map.png.tmp-999999999-17"};
    // Each differs from a stale name in one respect: a live pid, another output, a last part that
    // is not a number, or no last part at all.
    const std::vector<std::string> kept{"map.png.tmp-" + std::to_string(live.pid()) + "-0",
                                        "other.png.tmp-999999999-0", "map.png.tmp-999999999-x",
                                        "map.png.tmp-999999999"};
    for (const std::vector<std::string>* names : {&stale, &kept}) {
        for (const std::string& name : *names) {
            std::ofstream(dir / name) << "partial";
        }
    }
    // Its pid is gone as well, so being a directory is all that spares it.
    fs::create_directories(dir / "map.png.tmp-999999998-0");  // not a file: left alone
    ASSERT_EQ(run((dir / "map.png").string(), std::nullopt), 0) << err_.str();
    EXPECT_TRUE(is_png(dir / "map.png"));
    for (const std::string& name : stale) {
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    for (const std::string& name : kept) {
        // A missing file would read as empty, so this checks that the file is still there as well
        // as its text.
        EXPECT_EQ(contents(dir / name), "partial") << name;
    }
    EXPECT_TRUE(fs::is_directory(dir / "map.png.tmp-999999998-0"));
}

}  // namespace
}  // namespace larch::map
