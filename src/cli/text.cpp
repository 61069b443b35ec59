/*
 * Checks argument text and prepares it for messages. decimal_range_error relies on parse_decimal
 * for what counts as an integer and adds the bounds, both inclusive; printable works on its own,
 * byte by byte.
 */
#include "cli/text.hpp"

#include <charconv>

namespace larch::tools {

std::optional<int64_t> parse_decimal(std::string_view text) {
    // Only one minus is skipped, so "-" leaves nothing and "--5" leaves a sign; both are refused.
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int64_t value = 0;
    // Reads the sign together with the digits, so the lowest 64-bit value parses too, though its
    // digits alone would overflow.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;  // beyond 64 bits
    }
    return value;
}

std::string decimal_range_error(std::string_view text, int64_t min, int64_t max) {
    const std::optional<int64_t> value = parse_decimal(text);
    if (value && *value >= min && *value <= max) {
        return {};
    }
    std::string message = "'";
    message.append(text).append("' is not a whole number from ");
    message.append(std::to_string(min)).append(" to ").append(std::to_string(max));
    return message;
}

std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up, as in UTF-8, would be negative and pass for
        // control bytes.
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

}  // namespace larch::tools
