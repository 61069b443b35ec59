// The progress line: what it says, and that it leaves a clean line for other output.
#include "cli/progress.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace larch::tools {
namespace {

TEST(ProgressLine, SaysDoneTotalFoundRateAndTimeLeft) {
    const struct {
        uint64_t done;
        uint64_t total;
        std::optional<uint64_t> found;
        const char* says;
    } cases[] = {
        {0, 100, std::nullopt, "[..............................] 0/100 seeds"},
        {50, 100, std::nullopt, "[###############...............] 50/100 seeds  25/s  0:02 left"},
        {50, 100, 7, "[###############...............] 50/100 seeds  7 found  25/s  0:02 left"},
        {100, 100, 0, "[##############################] 100/100 seeds  0 found  50/s  0:02"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressBar::line("seeds", c.done, c.total, 2.0, c.found), c.says);
    }
}

TEST(ProgressLine, ClearErasesTheLineAndTheNextDrawComesAtOnce) {
    std::ostringstream out;
    ProgressBar bar(out, "seeds", 10);
    bar.set(1);
    const std::string first = out.str();
    ASSERT_NE(first.find("1/10 seeds"), std::string::npos) << first;
    bar.set(2);  // drawn or not, depending on the time since the first
    bar.clear();
    const std::string cleared = out.str();
    EXPECT_EQ(cleared.substr(cleared.size() - 4), "\r\x1b[K");
    bar.clear();  // nothing shown: nothing to erase
    EXPECT_EQ(out.str(), cleared);
    bar.set_found(3);
    EXPECT_EQ(out.str(), cleared) << "drawn with the next set";
    bar.set(2);  // drawn at once after a clear
    EXPECT_NE(out.str().find("\r[", cleared.size()), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("2/10 seeds  3 found", cleared.size()), std::string::npos)
        << out.str();
    bar.finish();
    const std::string finished = out.str();
    EXPECT_EQ(finished.back(), '\n');
    bar.clear();  // a finished line stays
    EXPECT_EQ(out.str(), finished);
}

}  // namespace
}  // namespace larch::tools
