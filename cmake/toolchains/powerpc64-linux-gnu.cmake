# 64-bit POWER, big-endian: a second big-endian processor, with its own floating-point unit.
set(CMAKE_SYSTEM_PROCESSOR ppc64)
set(LARCH_CROSS_TRIPLE powerpc64-linux-gnu)
set(LARCH_QEMU qemu-ppc64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
