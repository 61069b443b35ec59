# What the Linux cross toolchains share: Debian's cross g++ for LARCH_CROSS_TRIPLE, its
# libraries under /usr/<triple>, and the programs run under qemu-user with that root.
# A toolchain file sets LARCH_CROSS_TRIPLE, LARCH_QEMU and CMAKE_SYSTEM_PROCESSOR, then
# includes this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${LARCH_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LARCH_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${LARCH_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and GoogleTest's test discovery run every target program through this.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${LARCH_QEMU} -L /usr/${LARCH_CROSS_TRIPLE})
