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
# Unless a prefix is given, scripts/win64-deps names its cache of the installed versions,
# building it first when a version changed. Once per CMake run: the environment carries the
# prefix into the try_compile projects, which read this file again.
if(LARCH_WIN64_DEPS)
    set(ENV{LARCH_WIN64_DEPS} ${LARCH_WIN64_DEPS})
elseif(NOT DEFINED ENV{LARCH_WIN64_DEPS})
    execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/win64-deps
        OUTPUT_VARIABLE larch_deps_output RESULT_VARIABLE larch_deps_status)
    if(NOT larch_deps_status EQUAL 0)
        message(FATAL_ERROR "scripts/win64-deps failed (${larch_deps_status})")
    endif()
    string(STRIP "${larch_deps_output}" larch_deps_output)
    string(REGEX REPLACE ".*\n" "" larch_deps_output "${larch_deps_output}")
    set(ENV{LARCH_WIN64_DEPS} ${larch_deps_output})
endif()
set(LARCH_WIN64_DEPS $ENV{LARCH_WIN64_DEPS} CACHE PATH "" FORCE)
set(CMAKE_FIND_ROOT_PATH ${LARCH_WIN64_DEPS} /usr/${LARCH_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the prefix's .pc files alone, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${LARCH_WIN64_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# ctest and GoogleTest's test discovery run every target program through this, finding the
# libraries' DLLs (and the compiler's run-time ones, which scripts/win64-deps copies there) in
# the prefix's bin. WINEPREFIX and WINEDEBUG come from the caller's environment. Without
# address randomization: Debian's wine64 has no preloader to reserve Windows's fixed addresses
# before anything else is mapped, and is linked at 0x7d000000 with its heap put anywhere in the
# GiB above; about one start in 8000 that heap covers 0x7ffe0000, where the shared user data
# page must go, and wine ends at once with status 1 and no output (its reason is an err message,
# which WINEDEBUG=-all hides). Unrandomized, the heap starts at 0x7d005000, 48 MiB below.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPATH=Z:${LARCH_WIN64_DEPS}/bin setarch x86_64 --addr-no-randomize wine)
