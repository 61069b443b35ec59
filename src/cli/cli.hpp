// Command-line handling shared by the world tools: strict decimal integers, and the outcome of
// parsing (go on, or stop with a status after --help, --version or a usage error).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/text.hpp"

// CLI11 itself is included only where a command line is built and parsed (it is a large header
// library); the rest of the tools see the few names below.
namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace larch::tools {

// Accepts a decimal integer from min to max; the message names the range.
CLI::Validator decimal_in_range(int64_t min, int64_t max);

// Exit status for a bad or missing argument.
inline constexpr int USAGE_STATUS = 2;

// "TOOL: MESSAGE", then "Usage: TOOL SYNOPSIS" and a pointer to --help, each line ending in a
// newline. The message is cut to its first line.
std::string usage_error(std::string_view tool, std::string_view message, std::string_view synopsis);

// Parses the arguments. Nothing when the tool should go on; otherwise the exit status, after
// printing the help or the version to out (status 0) or a usage error to err (status 2).
std::optional<int> parse_arguments(CLI::App& app, int argc, const char* const argv[],
                                   std::string_view synopsis, std::ostream& out, std::ostream& err);

// "TOOL VERSION", the project's version.
std::string version_text(std::string_view tool);

}  // namespace larch::tools
