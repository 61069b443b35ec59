// The help the game and the tools print: whole lines within 79 columns, and none of CLI11's
// own tokens in the option column.
#include "cli/help.hpp"

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.hpp"

namespace larch::tools {
namespace {

// Split by getline, so a final newline adds no empty last line and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(HelpFormat, WrapsAtSpacesUnderItsOwnColumn) {
    const struct {
        const char* text;
        // Columns already taken on the first line; `indent` is for the lines after it, and `width`
        // counts both. With 4, 4 and 12, "one two" ends at column 11 and " three" would reach 17,
        // so it moves down.
        std::size_t first;
        std::size_t indent;
        std::size_t width;
        const char* expected;
    } cases[] = {
        {"", 0, 0, 10, "\n"},
        {"one two three", 0, 0, 20, "one two three\n"},
        {"one two three", 0, 2, 9, "one two\n  three\n"},
        {"one two three", 4, 4, 12, "one two\n    three\n"},
        {"a unbreakablewordhere b", 0, 0, 10, "a\nunbreakablewordhere\nb\n"},
        {"  spaced   out  ", 0, 0, 20, "spaced out\n"},
        {"asked\nbreak", 0, 3, 20, "asked\n   break\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wrap_text(c.text, c.first, c.indent, c.width), c.expected);
    }
}

TEST(HelpFormat, ConstraintsAreSaidInWordsAndEveryLineFits) {
    CLI::App app{
        "A tool whose description is long enough to need more than one line of the "
        "help's seventy-nine columns to say what it does.",
        "tool"};
    std::string a, b, c;
    std::vector<int> four;
    CLI::Option* first = app.add_option("--first", a, "The first")->type_name("NAME");
    CLI::Option* second = app.add_option("--second", b, "The second")->type_name("N");
    app.add_option("--third", c, "The third")->needs(first);
    first->excludes(second);
    second->excludes(first);
    app.add_option("--four", four, "Four numbers")->expected(4)->type_name("A B C D");
    // One word of 120 characters has no space to wrap at, so its line must overrun. The option is
    // required yet not passed below: --help has to be answered before that is enforced.
    app.add_option("--must", c, std::string(120, 'x'))->required()->type_name("M");
    std::ostringstream out, err;
    const char* argv[] = {"tool", "--help"};
    ASSERT_EQ(parse_arguments(app, 2, argv, "[OPTIONS]", out, err), 0);
    const std::string help = out.str();
    // The search is case-sensitive, so "(required)" does not count as "REQUIRED". " x 4" is what
    // CLI11 would append for expected(4).
    for (const char* token : {"Excludes", "Needs", "REQUIRED", " x 4"}) {
        EXPECT_EQ(help.find(token), std::string::npos) << token << " in\n" << help;
    }
    // Each phrase must stand unbroken on one line, as a wrap inside it would put a newline where
    // the space is sought.
    for (const char* said : {"--first NAME", "The first (not with --second)",
                             "The third (only with --first)", "--four A B C D", "(required)"}) {
        EXPECT_NE(help.find(said), std::string::npos) << said << " not in\n" << help;
    }
    for (const std::string& line : lines_of(help)) {
        // Only the line holding the unbreakable word is exempt from the limit.
        if (line.find(std::string(120, 'x')) == std::string::npos) {
            EXPECT_LE(line.size(), HELP_WIDTH) << line;
        }
    }
}

}  // namespace
}  // namespace larch::tools
