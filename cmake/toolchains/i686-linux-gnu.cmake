# 32-bit x86 with SSE2 arithmetic, run under qemu-user. x87 arithmetic keeps float and double
# intermediates wider than their types, which the noise and terrain code refuses to build with.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LARCH_CROSS_TRIPLE i686-linux-gnu)
set(LARCH_QEMU qemu-i386-static)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
