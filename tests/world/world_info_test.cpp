#include "world/world_info.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/world_files.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;

void write_text(const fs::path& path, const std::string& text) {
    testing::write_bytes(path,
                         std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(WorldInfo, WrittenFileReadsBackWithEverySeed) {
    const TempDir dir;
    for (const int64_t seed : {int64_t{42}, int64_t{0}, std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max()}) {
        SCOPED_TRACE(seed);
        ASSERT_EQ(write_world_info(dir.path().string(), {"My world", seed}), "");
        const WorldInfoRead read = read_world_info(dir.path().string());
        ASSERT_EQ(read.status, WorldInfoRead::OK) << read.reason;
        EXPECT_EQ(read.info.name, "My world");
        EXPECT_EQ(read.info.seed, seed);
    }
    // Only the file itself: its temporary file was renamed over it.
    EXPECT_EQ(testing::file_names(dir.path()), std::vector<std::string>{"world.json"});
    const std::vector<uint8_t> bytes = read_bytes(dir.path() / "world.json");
    EXPECT_EQ(
        std::string(bytes.begin(), bytes.end()),
        "{\n  \"format\": 1,\n  \"name\": \"My world\",\n  \"seed\": 9223372036854775807\n}\n");
}

TEST(WorldInfo, MissingFileIsMissingAndADirectoryInItsPlaceIsUnreadable) {
    const TempDir dir;
    EXPECT_EQ(read_world_info(dir.path().string()).status, WorldInfoRead::MISSING);
    EXPECT_EQ(read_world_info((dir.path() / "no_such_world").string()).status,
              WorldInfoRead::MISSING);
    fs::create_directory(dir.path() / "world.json");
    const WorldInfoRead read = read_world_info(dir.path().string());
    EXPECT_EQ(read.status, WorldInfoRead::UNREADABLE);
    EXPECT_EQ(
        world_info_problem(read),
        "Cannot read world file " + (dir.path() / "world.json").string() + ": Is a directory");
}

TEST(WorldInfo, DamagedFilesAreNeverGuessedAt) {
    const std::string whole = R"({"format": 1, "name": "w", "seed": 42})";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "the file is empty"},
        {whole.substr(0, whole.size() - 6), "not valid JSON"},  // truncated
        {"seed = 42", "not valid JSON"},
        {"[1, \"w\", 42]", "not a JSON object"},
        {R"({"format": 1, "name": "w"})", "no \"seed\" field"},
        {R"({"name": "w", "seed": 42})", "no \"format\" field"},
        {R"({"format": 2, "name": "w", "seed": 42})", "\"format\" is 2, not 1"},
        {R"({"format": 1, "name": 7, "seed": 42})", "\"name\" is not a string"},
        {R"({"format": 1, "name": "w", "seed": 9223372036854775808})",
         "\"seed\" is 9223372036854775808, not a whole number from -9223372036854775808 to "
         "9223372036854775807"},
        {R"({"format": 1, "name": "w", "seed": -9223372036854775809})",
         "\"seed\" is -9.223372036854776e+18, not a whole number from -9223372036854775808 to "
         "9223372036854775807"},
        {R"({"format": 1, "name": "w", "seed": 4.5})",
         "\"seed\" is 4.5, not a whole number from -9223372036854775808 to 9223372036854775807"},
        {R"({"format": 1, "name": "w", "seed": "42"})",
         "\"seed\" is \"42\", not a whole number from -9223372036854775808 to "
         "9223372036854775807"},
        {std::string(MAX_WORLD_INFO_SIZE + 1, ' '), "larger than 65536 bytes"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        const TempDir dir;
        write_text(dir.path() / "world.json", text);
        const WorldInfoRead read = read_world_info(dir.path().string());
        EXPECT_EQ(read.status, WorldInfoRead::DAMAGED);
        EXPECT_EQ(read.reason, reason);
        EXPECT_EQ(world_info_problem(read),
                  "World file " + (dir.path() / "world.json").string() + " is damaged: " + reason);
    }
}

TEST(WorldInfo, AFailedWriteSaysWhichStepAndLeavesNoFile) {
    const TempDir dir;
    const std::string missing = (dir.path() / "gone").string();
    EXPECT_EQ(write_world_info(missing, {"w", 1}),
              "creating temporary file: No such file or directory");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace larch
