// larch-map's seed lists: larch-find's text and JSON lines, bare seeds, and what is refused.
#include "map/seed_list.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace larch::map {
namespace {

TEST(SeedList, ReadsLarchFindTextJsonAndBareSeeds) {
    // Five entries come from this text: the comment and the blank line give none, and the last
    // seed counts although no newline ends it.
    std::istringstream in(
        "# a hunt\n"
        "3  start lake at chunk 0 0  near desert:1 at chunk -1 0\n"
        "\n"
        "-45\r\n"
        "{\"seed\":9223372036854775807,\"seed_string\":\"9223372036854775807\",\"matched\":"
        "[{\"condition\":\"near desert:2\",\"chunk\":[2,-1]},{\"condition\":\"trees 5:1\","
        "\"chunk\":null}]}\n"
        "{\"seed\":-7}\n"
        "12");
    std::string error;
    const auto entries = read_seed_list(in, error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 5u);
    EXPECT_EQ((*entries)[0].seed, 3);
    ASSERT_EQ((*entries)[0].chunks.size(), 2u);
    EXPECT_EQ((*entries)[0].chunks[1].x, -1);
    EXPECT_EQ((*entries)[0].chunks[1].y, 0);
    // The carriage return of a Windows line ending must not spoil the number.
    EXPECT_EQ((*entries)[1].seed, -45);
    EXPECT_TRUE((*entries)[1].chunks.empty());
    EXPECT_EQ((*entries)[2].seed, INT64_MAX);  // from the string, never through a double
    // Two conditions matched but one has a null chunk, so a single chunk is kept and its index no
    // longer follows the index in "matched".
    ASSERT_EQ((*entries)[2].chunks.size(), 1u);
    EXPECT_EQ((*entries)[2].chunks[0].x, 2);
    EXPECT_EQ((*entries)[3].seed, -7);
    EXPECT_EQ((*entries)[4].seed, 12);
}

TEST(SeedList, RefusesWhatIsNotASeedNamingTheLine) {
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {"1\nseed 2\n", "line 2"},
        {"9223372036854775808\n", "line 1"},
        {"{\"seed\":1.5}\n", "line 1"},
        {"{\"seed_string\":\"x\"}\n", "line 1"},
        {"5  near lake:0 at chunk 1\n", "line 1"},
        {std::string(MAX_SEED_LINE + 1, '1'), "longer than"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        std::string error;
        EXPECT_FALSE(read_seed_list(in, error)) << c.text.substr(0, 40);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace larch::map
