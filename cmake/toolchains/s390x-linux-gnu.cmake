# 64-bit IBM Z, big-endian: the world's bytes must not depend on the host's byte order.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(LARCH_CROSS_TRIPLE s390x-linux-gnu)
set(LARCH_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
