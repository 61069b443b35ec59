# 32-bit ARM with hardware floating point (Debian armhf: ARMv7, VFPv3), run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(LARCH_CROSS_TRIPLE arm-linux-gnueabihf)
set(LARCH_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
