# 64-bit ARM (Raspberry Pi 3 and later, ARM servers), run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LARCH_CROSS_TRIPLE aarch64-linux-gnu)
set(LARCH_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
