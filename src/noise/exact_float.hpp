// What bit-exact float arithmetic needs of the build, and a bit_cast for every standard library
// the project builds with (libc++ 13, used for wasm, has no std::bit_cast).
#pragma once

#include <cfloat>
#include <type_traits>

// The worked values hold only when every float and double operation is rounded to its own type.
// x87 arithmetic (32-bit x86 without SSE2) keeps intermediates wider, so worlds would differ.
static_assert(FLT_EVAL_METHOD == 0,
              "floats are evaluated wider than their type (FLT_EVAL_METHOD != 0, e.g. x87 "
              "arithmetic), which changes the terrain's bits; on 32-bit x86 build with -msse2 "
              "-mfpmath=sse");

namespace larch {

// The bits of a value read as another type of the same size, as std::bit_cast.
template <class To, class From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}

}  // namespace larch
