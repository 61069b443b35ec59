# 64-bit Windows from Debian's MinGW-w64 cross g++ (the posix thread model, which std::thread
# and oneTBB need), with the programs run under wine. The libraries the game needs for Windows
# are built from their Debian source packages into LARCH_WIN64_DEPS (scripts/win64-deps), which
# is searched before the compiler's own root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LARCH_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LARCH_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LARCH_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LARCH_CROSS_TRIPLE}-windres)

set(LARCH_WIN64_DEPS "" CACHE PATH "Prefix of the Windows libraries built from Debian's sources")
set(CMAKE_FIND_ROOT_PATH ${LARCH_WIN64_DEPS} /usr/${LARCH_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and GoogleTest's test discovery run every target program through this.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
