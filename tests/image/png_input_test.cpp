// Atlas files bounded before they are decoded: the reader on its own, then the game's atlas and
// larch-map's --atlas on hostile files. Also run under `prlimit --as=1G`, where any of these
// files would have aborted a loader that allocates what the header asks.
#include "image/png_input.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fs/recording_file_system.hpp"
#include "game/draw.hpp"
#include "map/map.hpp"
#include "platform/headless/control.hpp"
#include "platform/raylib.hpp"
#include "support/made_files.hpp"
#include "support/png_bytes.hpp"
#include "support/temp_dir.hpp"
#include "world/tiles.hpp"

namespace larch {
namespace {

using testing::blank_png;
using testing::png_bomb;
using testing::rgba_png;
using testing::write_sparse;

// Tests the limits on an atlas file's sides, byte size, kind and completeness. The first tests
// call the reader directly, at and just past its bounds. After them, one table of refused files,
// each with its expected reason, is run through both the game's loader and the map tool, so the
// two must report the same reason behind their own prefixes. The real atlas, found three
// directories up from this source file, shows that a good file still loads.
const std::filesystem::path source_atlas =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "assets" /
    "tiles.png";

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PngInput, AtlasSizeNeededCoversTheCatalogueAndThePlayer) {
    // The same 416 x 48 is written out in the header cases, the made files and the expected
    // messages below, so a change in the needed size means changing them too.
    EXPECT_EQ(atlas_size_needed, (Vec2i{416, 48}));
}

TEST(PngInput, HeaderSidesAreBoundedBothWays) {
    struct Case {
        uint32_t width, height;
        bool accepted;
    };
    const image::PngSize min{416, 48};
    // Both limits are inclusive. Each refused case is one pixel outside on a single side, such as
    // 415 x 48 or 416 x 4097, so a check missing for one side shows up by itself.
    for (const Case& c : {Case{416, 48, true}, Case{4096, 4096, true}, Case{415, 48, false},
                          Case{416, 47, false}, Case{4097, 48, false}, Case{416, 4097, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string file = blank_png(c.width, c.height);
        std::string error;
        // The span points into file, which must stay alive through the call.
        const std::optional<image::PngSize> size = image::png_header_size(
            {reinterpret_cast<const unsigned char*>(file.data()), file.size()}, min, error);
        EXPECT_EQ(size.has_value(), c.accepted) << error;
        if (size) {
            EXPECT_EQ(size->width, c.width);
            EXPECT_EQ(size->height, c.height);
        }
    }
}

// The atlas is read through the file-system layer, so a failing disk reaches it as any other.
TEST(PngInput, TheAtlasIsReadThroughTheLayer) {
    const testing::TempDir dir;
    const std::string path = (dir.path() / "tiles.png").string();
    write_file(path, blank_png(2, 2));
    testing::RecordingFileSystem layer;
    const FileSystemOverride active(layer);
    std::vector<unsigned char> bytes;
    std::string error;
    ASSERT_TRUE(image::read_png_file(path.c_str(), bytes, error)) << error;
    EXPECT_EQ(bytes.size(), blank_png(2, 2).size());
    const std::vector<testing::FileCall> expected{
        {"openat", path, ""}, {"fstat", path, ""}, {"read", path, ""}, {"close", path, ""}};
    std::vector<testing::FileCall> calls = layer.only({"openat", "fstat", "read", "close"});
    // A reader may need several reads to reach the end, so neighbouring repeats are folded:
    // openat, fstat, read, read, close becomes the four expected calls. Their order is still
    // checked.
    calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
    EXPECT_EQ(calls, expected);

    for (const char* call : {"openat", "fstat", "read"}) {
        SCOPED_TRACE(call);
        // Assigning replaces the previous fault, so one kind of call fails per pass.
        layer.faults = {{call, testing::path_is(path), EIO}};
        EXPECT_FALSE(image::read_png_file(path.c_str(), bytes, error));
        EXPECT_EQ(error, std::strerror(EIO));
        // On the first pass bytes still holds the file read above, so this shows that a failure
        // clears the caller's buffer.
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(PngInput, FileSizeIsBoundedAtSixteenMebibytes) {
    testing::TempDir dir;
    const std::filesystem::path largest = dir.path() / "largest";
    // Exactly 16777216 bytes, the largest size accepted. The file is sparse, so it needs little
    // disk space.
    write_sparse(largest, uintmax_t{16} << 20);
    std::vector<unsigned char> bytes;
    std::string error;
    ASSERT_TRUE(image::read_png_file(largest.string().c_str(), bytes, error)) << error;
    EXPECT_EQ(bytes.size(), size_t{16} << 20);
    // Reading checks the size but not the contents. The zeros of the sparse file pass there and
    // are refused here for want of a PNG signature.
    EXPECT_FALSE(image::png_header_size(bytes, {1, 1}, error));
    EXPECT_EQ(error, "not a PNG file");

    const std::filesystem::path larger = dir.path() / "larger";
    write_sparse(larger, (uintmax_t{16} << 20) + 1);
    EXPECT_FALSE(image::read_png_file(larger.string().c_str(), bytes, error));
    EXPECT_EQ(error,
              "it is 16777217 bytes, more than the 16777216 (16 MiB) an image file may have");
    EXPECT_TRUE(bytes.empty());
}

// Each refused file, how it is made, and the reason its one warning gives.
struct Hostile {
    std::string name;
    // The path must be free when this is called, since mkfifo fails on an existing name. Both
    // loops below remove the previous file first.
    std::function<void(const std::filesystem::path&)> make;
    // Holds the bare reason, because the game and the map tool put different text before it.
    std::string reason;
};

std::vector<Hostile> hostile_atlases() {
    // A whole atlas but for its image chunk's length, 2^25 more than the bytes that follow.
    std::string long_chunk = blank_png(416, 48);
    // A PNG chunk starts with a four-byte big-endian length, followed by its type, so the length
    // begins four bytes before the name.
    const size_t idat = long_chunk.find("IDAT") - 4;
    // This is the highest byte of the length, so 2 here adds 2 x 2^24 = 33554432.
    long_chunk[idat] = 2;
    // The second byte is taken to be zero, which holds while the image data is under 65536 bytes.
    // A true length of 400 (0x0190) would give 33554432 + 256 + 144 = 33554832. The uint8_t casts
    // keep bytes from 0x80 up from turning negative where char is signed.
    const uint32_t claimed = uint32_t{2} << 24 | uint32_t{uint8_t(long_chunk[idat + 2])} << 8 |
                             uint32_t{uint8_t(long_chunk[idat + 3])};
    // In the long-chunk reason, the 12 taken off is the chunk's length, type and checksum, four
    // bytes each. What remains is the room left for data.
    return {
        {"a 40000 x 40000 header", [](const auto& p) { write_file(p, rgba_png(40000, 40000, "")); },
         "it is 40000 x 40000 pixels, more than the 4096 x 4096 an image may have"},
        {"a 1 MB bomb of 16384 x 16384 pixels",
         [](const auto& p) {
             const std::string bomb = png_bomb(16384);
             // Keeps the bomb well under the 16 MiB file limit, so that its sides are what gets it
             // refused. A failed ASSERT leaves this lambda but not the test that called it.
             ASSERT_LT(bomb.size(), size_t{2} << 20);
             write_file(p, bomb);
         },
         "it is 16384 x 16384 pixels, more than the 4096 x 4096 an image may have"},
        {"a 64 GiB sparse file", [](const auto& p) { write_sparse(p, uintmax_t{64} << 30); },
         "it is 68719476736 bytes, more than the 16777216 (16 MiB) an image file may have"},
        {"1 x 1", [](const auto& p) { write_file(p, blank_png(1, 1)); },
         "it is 1 x 1 pixels, less than the 416 x 48 needed"},
        {"17 x 16", [](const auto& p) { write_file(p, blank_png(17, 16)); },
         "it is 17 x 16 pixels, less than the 416 x 48 needed"},
#ifdef _WIN32  // no FIFOs: a directory is not a regular file either
        {"a directory", [](const auto& p) { std::filesystem::create_directory(p); },
         "not a regular file"},
#else
        {"a FIFO", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
#endif
        // Found by fuzzing: SDL2_image read on past the end for minutes.
        {"an image chunk longer than the file",
         [long_chunk](const auto& p) { write_file(p, long_chunk); },
         "it is cut short: a chunk claims " + std::to_string(claimed) + " bytes where " +
             std::to_string(long_chunk.size() - idat - 12) + " remain"},
        {"no IEND chunk",
         [](const auto& p) {
             const std::string file = blank_png(416, 48);
             // An IEND chunk has no data and takes 12 bytes. Cutting exactly those leaves the
             // earlier chunks whole, so the missing end is the one fault.
             write_file(p, file.substr(0, file.size() - 12));
         },
         "it is cut short: it ends before its IEND chunk"},
    };
}

class HostileAtlas : public ::testing::Test {
protected:
    // The working directory is already the temporary one by now, so the relative assets/tiles.png
    // used below lands in this directory.
    void SetUp() override { std::filesystem::create_directory(dir_.path() / "assets"); }
    void TearDown() override { platform::headless::reset(); }

    // The game's start-up step: loads assets/tiles.png into atlas_; returns what it wrote on
    // stderr.
    std::string load_game_atlas() {
        platform::headless::reset();
        // The window must exist before a texture is loaded. It is opened before the capture
        // starts, so anything it prints isn't taken for a loader warning.
        InitWindow(1280, 720, "Atlas test");
        ::testing::internal::CaptureStderr();
        atlas_ = load_tilemap();
        return ::testing::internal::GetCapturedStderr();
    }

    Texture2D atlas_{};

    testing::TempDir dir_;
    // Declared after dir_ because it uses its path. It is also destroyed first, so the working
    // directory is restored before dir_ goes away.
    testing::ScopedCwd cwd_{dir_.path()};
};

TEST_F(HostileAtlas, TheGameWarnsOnceAndPlaysWithoutAnAtlas) {
    // The working directory has moved, so source_atlas must be an absolute path, which depends on
    // how the compiler was given this file's name.
    std::filesystem::copy_file(source_atlas, "assets/tiles.png");
    ASSERT_EQ(load_game_atlas(), "");
    EXPECT_NE(atlas_.id, 0u) << "the real atlas loads";
    unload_tilemap(atlas_);

    for (const Hostile& h : hostile_atlases()) {
        SCOPED_TRACE(h.name);
        std::filesystem::remove("assets/tiles.png");
        h.make("assets/tiles.png");
        // Comparing the whole of stderr catches a second warning as well as a wrong one.
        EXPECT_EQ(load_game_atlas(),
                  "WARNING: LoadTexture: cannot load \"assets/tiles.png\": " + h.reason + "\n");
        EXPECT_EQ(atlas_.id, 0u);
        draw_tile(atlas_, {0.0f, 0.0f}, {0.0f, 0.0f}, WHITE);  // the empty texture draws nothing
        BeginDrawing();
        EndDrawing();
        EXPECT_TRUE(platform::headless::frames().back().textures.empty());
    }
}

// 4096 x 4096 from a 64 KB file: allowed, and within the limit for both loaders.
TEST_F(HostileAtlas, TheLargestAllowedBombLoads) {
    // Both sides sit exactly on the limit, so a bound that was off by one would refuse this file.
    write_file("assets/tiles.png", png_bomb(4096));
    ASSERT_EQ(load_game_atlas(), "");
    EXPECT_EQ(atlas_.width, 4096);
    EXPECT_EQ(atlas_.height, 4096);
    unload_tilemap(atlas_);
    std::string error;
    const std::optional<map::Atlas> atlas = map::load_atlas("assets/tiles.png", error);
    ASSERT_TRUE(atlas) << error;
    EXPECT_EQ(atlas->width, 4096u);
}

TEST_F(HostileAtlas, TheMapExitsOneWithOneLine) {
    for (const Hostile& h : hostile_atlases()) {
        SCOPED_TRACE(h.name);
        const std::filesystem::path atlas = dir_.path() / "atlas.png";
        std::filesystem::remove(atlas);
        h.make(atlas);
        map::MapOptions options;
        options.output = (dir_.path() / "map.png").string();
        options.region = {{0, 0}, {0, 0}};
        options.atlas = atlas.string();
        std::ostringstream err;
        EXPECT_EQ(map::run_map(options, err, false), 1);
        EXPECT_EQ(err.str(),
                  "larch-map: cannot use the atlas " + atlas.string() + ": " + h.reason + "\n");
        // A refused atlas must stop the run before an image is left at the output path.
        EXPECT_FALSE(std::filesystem::exists(options.output));
    }
}

}  // namespace
}  // namespace larch
