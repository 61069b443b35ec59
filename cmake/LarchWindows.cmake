# The Windows build's programs as a player gets them: each a native program (the game a GUI one
# with its icon, the tools console ones) beside the DLLs it needs, the atlas and the font, so
# that the build directory runs as the zip does. The zip and the installer: packaging/windows.
set(LARCH_WINDOWS_DLLS
    SDL2.dll SDL2_image.dll SDL2_ttf.dll libfreetype.dll libpng16.dll zlib1.dll libtbb12.dll
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
# DejaVu Sans Mono, which Windows does not have: the text font, beside the game.
set(LARCH_FONT_FILE /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf CACHE FILEPATH
    "DejaVu Sans Mono, shipped beside the game on Windows (Debian's fonts-dejavu-core)")

set(runtime_files)
foreach(dll IN LISTS LARCH_WINDOWS_DLLS)
    list(APPEND runtime_files ${CMAKE_BINARY_DIR}/${dll})
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${dll}
        COMMAND ${CMAKE_COMMAND} -E copy ${LARCH_WIN64_DEPS}/bin/${dll} ${CMAKE_BINARY_DIR}/${dll}
        DEPENDS ${LARCH_WIN64_DEPS}/bin/${dll}
        VERBATIM)
endforeach()
set(LARCH_WINDOWS_FONT ${CMAKE_BINARY_DIR}/DejaVuSansMono.ttf)
set(LARCH_WINDOWS_ATLAS ${CMAKE_BINARY_DIR}/assets/tiles.png)
add_custom_command(OUTPUT ${LARCH_WINDOWS_FONT}
    COMMAND ${CMAKE_COMMAND} -E copy ${LARCH_FONT_FILE} ${LARCH_WINDOWS_FONT}
    DEPENDS ${LARCH_FONT_FILE}
    VERBATIM)
add_custom_command(OUTPUT ${LARCH_WINDOWS_ATLAS}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/assets/tiles.png ${LARCH_WINDOWS_ATLAS}
    DEPENDS ${PROJECT_SOURCE_DIR}/assets/tiles.png
    VERBATIM)
add_custom_target(larch_windows_runtime ALL
    DEPENDS ${runtime_files} ${LARCH_WINDOWS_FONT} ${LARCH_WINDOWS_ATLAS})

foreach(program larch larch-map larch-check larch-find)
    add_dependencies(${program} larch_windows_runtime)
endforeach()
# The game opens no console window; the tools are console programs.
set_target_properties(larch PROPERTIES WIN32_EXECUTABLE ON)

# The icon, every size the icon drawing makes, in one .ico inside larch.exe.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(icon_dir ${CMAKE_BINARY_DIR}/windows-icons)
set(LARCH_WINDOWS_ICO ${CMAKE_BINARY_DIR}/larch.ico)
add_custom_command(OUTPUT ${LARCH_WINDOWS_ICO}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${icon_dir}
    COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/tools/make_icons.py
        ${PROJECT_SOURCE_DIR}/assets/tiles.png ${icon_dir} larch
    COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/tools/make_ico.py ${icon_dir} larch
        ${LARCH_WINDOWS_ICO}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_icons.py ${PROJECT_SOURCE_DIR}/tools/make_atlas.py
        ${PROJECT_SOURCE_DIR}/tools/make_ico.py ${PROJECT_SOURCE_DIR}/assets/tiles.png
    COMMENT "Drawing the Windows icon from the atlas"
    VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/larch.rc.in ${CMAKE_BINARY_DIR}/larch.rc
    @ONLY)
target_sources(larch PRIVATE ${CMAKE_BINARY_DIR}/larch.rc)
add_custom_target(larch_windows_icon DEPENDS ${LARCH_WINDOWS_ICO})
add_dependencies(larch larch_windows_icon)
