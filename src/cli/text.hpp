// The words of the tools' and the game's arguments that need no command-line parser, so that the
// browser's page (which has none) says them as the desktop does: strict decimal integers, their
// range message, and text made safe for a terminal line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larch::tools {

// A decimal integer with an optional leading "-": no "+", no spaces, no other base (CLI11's own
// conversion would read "010" as octal and clamp values beyond 64 bits).
std::optional<int64_t> parse_decimal(std::string_view text);

// Why the text is not a decimal integer from min to max; empty when it is one.
std::string decimal_range_error(std::string_view text, int64_t min, int64_t max);

// The text with its control bytes shown as \xNN, which would otherwise garble a terminal line.
std::string printable(std::string_view text);

}  // namespace larch::tools
