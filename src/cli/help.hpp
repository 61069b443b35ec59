// The help the game and the tools print for --help: each option's left column holds only its
// names and the name of its value; what an option needs, what it cannot go with and whether it
// is required are said in words after its meaning; every paragraph is wrapped to 79 columns,
// continued under its own column, so a terminal and help2man both read whole lines.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

namespace larch::tools {

inline constexpr std::size_t HELP_WIDTH = 79;  // columns

class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* opt, bool is_positional) const override;
    std::string make_option_opts(const CLI::Option* opt) const override;
    std::string make_option_desc(const CLI::Option* opt) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    std::string make_footer(const CLI::App* app) const override;
};

// Gives the app and every subcommand it has the formatter above.
void use_help_format(CLI::App& app);

// `text` wrapped at spaces to `width` columns: the first line starts after `first_column`
// columns already taken, the others with `indent` spaces. A word longer than a line stays
// whole. Each line ends in a newline.
std::string wrap_text(std::string_view text, std::size_t first_column, std::size_t indent,
                      std::size_t width = HELP_WIDTH);

}  // namespace larch::tools
