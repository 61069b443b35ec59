# Debian's emscripten (3.1.6) as CMake's toolchain, with what every wasm build of this project
# needs: the `web` page and the `wasm-tests` presets both start from here.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# em++ runs its JavaScript optimiser under Node, which finds Debian's acorn only through
# NODE_PATH; the linker launcher carries it into every build step that needs it.
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

# Programs run in Node. This emscripten fetches the .wasm with fetch() wherever fetch exists,
# and Node's fetch takes no file paths: without it the loader reads the file.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/node --no-experimental-fetch)
