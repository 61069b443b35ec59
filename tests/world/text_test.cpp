/*
 * Checks that enum_text uses an integer as an index into a name array and prints numbers outside
 * it, down to INT64_MIN, in a bad-value form.
 */
#include "world/text.hpp"

#include <gtest/gtest.h>

#include <array>

namespace larch {
namespace {

TEST(EnumText, NamedValuesPrintTheirNameOthersTheBadValueForm) {
    static constexpr std::array<std::string_view, 2> names{"A", "B"};
    EXPECT_EQ(enum_text(0, names), "A");
    EXPECT_EQ(enum_text(1, names), "B");
    EXPECT_EQ(enum_text(2, names), "%!(BAD ENUM VALUE=2)");
    EXPECT_EQ(enum_text(-1, names), "%!(BAD ENUM VALUE=-1)");
    EXPECT_EQ(enum_text(INT64_MIN, names), "%!(BAD ENUM VALUE=-9223372036854775808)");
}

}  // namespace
}  // namespace larch
