#include "cli/cli.hpp"

#include <charconv>

#include "cli/help.hpp"

namespace larch::tools {

std::optional<int64_t> parse_decimal(std::string_view text) {
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;  // beyond 64 bits
    }
    return value;
}

CLI::Validator decimal_in_range(int64_t min, int64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            const std::optional<int64_t> value = parse_decimal(text);
            if (value && *value >= min && *value <= max) {
                return {};
            }
            return "'" + text + "' is not a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max);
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
        err << usage_error(app.get_name(), e.what(), synopsis);
        return USAGE_STATUS;
    }
}

std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            static constexpr char HEX[] = "0123456789abcdef";
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string version_text(std::string_view tool) {
    return std::string(tool) + " " + LARCH_VERSION;
}

}  // namespace larch::tools
