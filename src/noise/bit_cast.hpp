// std::bit_cast for every standard library the project is built with: libc++ 13 (the browser
// build's) has no std::bit_cast, while the compilers' builtin is there in both.
#pragma once

#include <type_traits>

namespace larch {

template <class To, class From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}

}  // namespace larch
