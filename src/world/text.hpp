// Text forms shared across the game: "%v" of an enumeration prints the value's name, or
// "%!(BAD ENUM VALUE=N)" for a value without one (only a foreign chunk file can hold such).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace larch {

// names[i] is the name of value i; values outside 0..size-1 have no name.
std::string enum_text(int64_t value, std::span<const std::string_view> names);

}  // namespace larch
