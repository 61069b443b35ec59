/*
 * Range-checks a value before indexing its name table, so a negative or too large value prints as
 * its number.
 */
#include "world/text.hpp"

namespace larch {

std::string enum_text(int64_t value, std::span<const std::string_view> names) {
    if (value >= 0 && static_cast<uint64_t>(value) < names.size()) {
        return std::string(names[static_cast<size_t>(value)]);
    }
    return "%!(BAD ENUM VALUE=" + std::to_string(value) + ")";
}

}  // namespace larch
