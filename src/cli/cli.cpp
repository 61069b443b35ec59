/*
 * Turns a command line into either a go-ahead or an exit status. parse_arguments installs the help
 * layout, lets CLI11 parse, and maps each kind of exception it throws to text on one of the two
 * streams. The validator built here reports through the same path, as its message reaches
 * usage_error inside a ParseError.
 */
#include "cli/cli.hpp"

#include <CLI/CLI.hpp>

#include <charconv>

#include "cli/help.hpp"

namespace larch::tools {

CLI::Validator decimal_in_range(int64_t min, int64_t max) {
    // CLI11 takes an empty string as acceptance and other text as the failure message, which is
    // how decimal_range_error answers.
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            return decimal_range_error(text, min, max);
        },
        "");
}

std::string usage_error(std::string_view tool, std::string_view message,
                        std::string_view synopsis) {
    std::string_view first_line = message.substr(0, message.find('\n'));
    std::string text;
    text.append(tool).append(": ").append(first_line).append("\n");
    text.append("Usage: ").append(tool).append(" ").append(synopsis).append("\n");
    text.append("Run '").append(tool).append(" --help' for the options.\n");
    return text;
}

std::optional<int> parse_arguments(CLI::App& app, int argc, const char* const argv[],
                                   std::string_view synopsis, std::ostream& out,
                                   std::ostream& err) {
    // Reaches only subcommands already added, so the app must be complete by now.
    use_help_format(app);
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << version_text(app.get_name()) << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        // The help and version exceptions derive from ParseError too, so this handler must stay
        // last.
        err << usage_error(app.get_name(), e.what(), synopsis);
        return USAGE_STATUS;
    }
}

std::string version_text(std::string_view tool) {
    return std::string(tool) + " " + LARCH_VERSION;
}

}  // namespace larch::tools
