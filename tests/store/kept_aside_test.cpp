// The store keeps a chunk file it cannot play aside under a name that says why, and plays the
// world on: the same on every system (run under wine for Windows), through the game's own open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "store/world.hpp"
#include "store/worlds.hpp"
#include "support/temp_dir.hpp"
#include "support/utf8_paths.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;

constexpr int64_t SEED = 10172020;

using testing::utf8;

void put(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file of the chunk generated at `position`.
std::vector<uint8_t> chunk_bytes(Vec2i position) {
    const ChunkBytes bytes = encode_chunk(generate_chunk(position, SEED));
    return {bytes.begin(), bytes.end()};
}

TEST(KeptAside, EachFileTheGameCannotPlayIsKeptAsideAndTheChunkPlayed) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;  // the file 0_0.chunk holds
        std::string kept_as;         // the name it is kept under; empty: none
        std::vector<uint8_t> after;  // what 0_0.chunk holds once the chunk is loaded
    };
    const std::vector<uint8_t> whole = chunk_bytes({0, 0});
    std::vector<uint8_t> longer = whole;
    longer.push_back(7);
    const std::vector<Case> cases{
        {"whole", whole, "", whole},
        {"short", std::vector<uint8_t>(whole.begin(), whole.begin() + 100), "0_0.chunk.damaged",
         whole},
        {"longer", longer, "0_0.chunk.damaged", whole},
        {"misplaced", chunk_bytes({5, 7}), "0_0.chunk.misplaced", whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::TempDir dir;
        // A worlds directory outside ASCII, as a Windows user's name puts there.
        const fs::path worlds = dir.path() / fs::path(u8"Ren\u00e9 \u65e5\u672c");
        fs::create_directories(worlds / "w" / "chunks");
        put(worlds / "w" / "chunks" / "0_0.chunk", c.bytes);
        {
            World world;
            ::testing::internal::CaptureStderr();
            ASSERT_EQ(open_world(utf8(worlds), "w", std::nullopt, world), std::nullopt);
            const Chunk& played = get_chunk(world, {0, 0});
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(played, generate_chunk({0, 0}, SEED));
            EXPECT_EQ(said.empty(), c.kept_as.empty()) << said;
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(worlds / "w" / "chunks")) {
            names.push_back(utf8(entry.path().filename()));
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{"0_0.chunk"};
        if (!c.kept_as.empty()) {
            expected.push_back(c.kept_as);
            EXPECT_EQ(get(worlds / "w" / "chunks" / c.kept_as), c.bytes);
        }
        EXPECT_EQ(names, expected);
        EXPECT_EQ(get(worlds / "w" / "chunks" / "0_0.chunk"), c.after);
    }
}

}  // namespace
}  // namespace larch
