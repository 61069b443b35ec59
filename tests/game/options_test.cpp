/*
 * Runs the game's command-line parser on argument lists held in memory and checks the options,
 * exit status and text it gives back. A helper builds the argv, passes two string streams in place
 * of the terminal and returns the result together with both texts. A refused line yields no
 * options, status 2 and a message followed by the usage on the error stream, while help and
 * version yield status 0 without options. The chooser's own checks are run on the same names and
 * seeds as the parser, so that their wording cannot drift apart.
 */
#include "game/options.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace larch {
namespace {

// Keeps the two streams apart, so that a test can also check that nothing went to the wrong one.
struct Parsed {
    ParsedGameCommand command;
    std::string out;
    std::string err;
};

Parsed parse(const std::vector<std::string>& args) {
    // The program name takes argv[0], as in main(). The other pointers borrow from args, which
    // outlives the parser call.
    std::vector<const char*> argv{"larch"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    // The texts start out empty and are filled in below, once the parser has written to the
    // streams.
    Parsed parsed{parse_game_command(static_cast<int>(argv.size()), argv.data(), out, err), {}, {}};
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

TEST(GameCommand, BadCommandLinesAreUsageErrors) {
    const std::string range =
        "is not a whole number from -9223372036854775808 to "
        "9223372036854775807";
    const std::string bytes = "a world name holds only letters, digits, '_', '-', '.' and spaces";
    // Each case pairs the arguments with the first error line expected. Some lie one step past a
    // limit: a name of 65 bytes against 64, or a seed of 9223372036854775808 against a largest
    // int64_t of 9223372036854775807. Control bytes come back escaped, a tab as \x09 and a line
    // feed as \x0a, which keeps the message on one line; the two bytes c3 a9 come back as they
    // are.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--world", ""}, "larch: --world: '': the world name is empty"},
        {{"--world"}, "larch: --world: 1 required NAME missing"},
        {{"--world", "../x"}, "larch: --world: '../x': a world name may not start with '.'"},
        {{"--world", ".hidden"}, "larch: --world: '.hidden': a world name may not start with '.'"},
        {{"--world", "a/b"}, "larch: --world: 'a/b': " + bytes},
        {{"--world", "tab\there"}, "larch: --world: 'tab\\x09here': " + bytes},
        {{"--world", "two\nlines"}, "larch: --world: 'two\\x0alines': " + bytes},
        {{"--world", "caf\xc3\xa9"}, "larch: --world: 'caf\xc3\xa9': " + bytes},
        {{"--world", std::string(65, 'w')},
         "larch: --world: '" + std::string(65, 'w') + "': the world name is longer than 64 bytes"},
        {{"--seed", "ten"}, "larch: --seed: 'ten' " + range},
        {{"--seed", "9223372036854775808"}, "larch: --seed: '9223372036854775808' " + range},
        {{"--seed", "-9223372036854775809"}, "larch: --seed: '-9223372036854775809' " + range},
        {{"--seed", "0x10"}, "larch: --seed: '0x10' " + range},
        {{"--seed", "+5"}, "larch: --seed: '+5' " + range},
        {{"--seed", " 5"}, "larch: --seed: ' 5' " + range},
        {{"--seed", ""}, "larch: --seed: '' " + range},
        {{"--seed"}, "larch: --seed: 1 required N missing"},
        {{"--data-dir", ""}, "larch: --data-dir: the directory name is empty"},
        {{"--list-worlds", "--world", "w"}, "larch: --world excludes --list-worlds"},
        {{"--list-worlds", "--seed", "1"}, "larch: --seed excludes --list-worlds"},
        {{"--choose-world", "--world", "w"}, "larch: --world excludes --choose-world"},
        {{"--choose-world", "--seed", "1"}, "larch: --seed excludes --choose-world"},
        {{"--choose-world", "--list-worlds"}, "larch: --list-worlds excludes --choose-world"},
        {{"extra"}, "larch: The following argument was not expected: extra"},
        {{"--fly"}, "larch: The following argument was not expected: --fly"},
    };
    for (const auto& [args, first_line] : cases) {
        SCOPED_TRACE(args.empty() ? "" : args.front() + " " + args.back());
        const Parsed parsed = parse(args);
        EXPECT_FALSE(parsed.command.options);
        EXPECT_EQ(parsed.command.status, 2);
        EXPECT_EQ(parsed.out, "");
        // Without a line break find() returns npos, and the whole text is compared.
        EXPECT_EQ(parsed.err.substr(0, parsed.err.find('\n')), first_line);
        // The line break in the searched text makes the usage start a line of its own, after the
        // message.
        EXPECT_NE(parsed.err.find("\nUsage: larch [--world NAME] [--seed N]"), std::string::npos)
            << parsed.err;
    }
}

TEST(GameCommand, AcceptsEveryAllowedNameAndSeed) {
    const Parsed defaults = parse({});
    ASSERT_TRUE(defaults.command.options);
    EXPECT_EQ(defaults.command.options->world_name, "test_world");
    EXPECT_FALSE(defaults.command.options->seed);
    // Empty means that the option was not given. An explicit empty --data-dir is refused, so the
    // two cannot be confused.
    EXPECT_EQ(defaults.command.options->data_dir, "");
    EXPECT_FALSE(defaults.command.options->list_worlds);

    // The shortest name, the longest at 64 bytes, and each kind of allowed character. A dot or a
    // space may end a name, although a dot may not begin one.
    for (const std::string& name :
         {std::string("a"), std::string(64, 'z'), std::string("My world 2"),
          std::string("a.b-c_D9"), std::string("ends. ")}) {
        SCOPED_TRACE(name);
        const Parsed parsed = parse({"--world", name});
        ASSERT_TRUE(parsed.command.options) << parsed.err;
        EXPECT_EQ(parsed.command.options->world_name, name);
    }
    // Both ends of the int64_t range are themselves valid seeds.
    const std::vector<std::pair<std::string, int64_t>> seeds{
        {"42", 42},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"010", 10},  // decimal, not octal
        {"-0", 0},
    };
    for (const auto& [text, value] : seeds) {
        SCOPED_TRACE(text);
        const Parsed parsed = parse({"--seed", text});
        ASSERT_TRUE(parsed.command.options) << parsed.err;
        // An empty optional equals no number, so even the 0 from "-0" has to be really present.
        EXPECT_EQ(parsed.command.options->seed, value);
    }
    const Parsed listing = parse({"--list-worlds", "--data-dir", "/tmp/d"});
    ASSERT_TRUE(listing.command.options);
    EXPECT_TRUE(listing.command.options->list_worlds);
    EXPECT_EQ(listing.command.options->data_dir, "/tmp/d");
}

// The world chooser checks a typed name and seed with the command line's own rules and words.
TEST(GameCommand, TheChoosersChecksGiveTheCommandLinesMessages) {
    // The last name is a good one, so both branches below are taken.
    for (const std::string& name :
         {std::string(""), std::string("../x"), std::string("a/b"), std::string("tab\there"),
          std::string(65, 'w'), std::string("fine name")}) {
        SCOPED_TRACE(name);
        const Parsed parsed = parse({"--world", name});
        const std::string message = world_name_message(name);
        if (parsed.command.options) {
            EXPECT_EQ(message, "");
        } else {
            // The chooser's message has no program or option prefix; with the prefix added it must
            // match the parser's first line exactly.
            EXPECT_EQ("larch: --world: " + message, parsed.err.substr(0, parsed.err.find('\n')));
        }
    }
    for (const std::string& text : {std::string("ten"), std::string("9223372036854775808"),
                                    std::string("+5"), std::string(""), std::string("-42")}) {
        SCOPED_TRACE(text);
        const Parsed parsed = parse({"--seed", text});
        std::string error;
        // Success leaves the error text empty and failure leaves the seed empty, so either one
        // tells the outcome.
        const std::optional<int64_t> seed = parse_seed(text, error);
        if (parsed.command.options) {
            EXPECT_EQ(seed, parsed.command.options->seed);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_FALSE(seed);
            EXPECT_EQ("larch: --seed: " + error, parsed.err.substr(0, parsed.err.find('\n')));
        }
    }
    const Parsed choosing = parse({"--choose-world", "--data-dir", "/tmp/d"});
    ASSERT_TRUE(choosing.command.options);
    EXPECT_TRUE(choosing.command.options->choose_world);
}

TEST(GameCommand, HelpAndVersionGoToStandardOutput) {
    Parsed parsed = parse({"--help"});
    // Status 0 sets this apart from a refused line, which has no options either but has status 2.
    EXPECT_EQ(parsed.command.status, 0);
    EXPECT_FALSE(parsed.command.options);
    EXPECT_NE(parsed.out.find("--list-worlds"), std::string::npos) << parsed.out;
    EXPECT_EQ(parsed.err, "");
    parsed = parse({"--version"});
    EXPECT_EQ(parsed.command.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(parsed.out.rfind("larch ", 0), 0u) << parsed.out;
}

}  // namespace
}  // namespace larch
