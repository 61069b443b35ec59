# Run by the "package" target (cmake -P): stages both packages' trees, stripped, then zips the
# portable one and has makensis build the installer from the installed one.
foreach(required LICENCE MAKENSIS)
    if(NOT ${required} OR ${required} MATCHES "-NOTFOUND$")
        message(FATAL_ERROR "packages: no ${required} (${${required}})")
    endif()
endforeach()
if(NOT EXISTS ${LICENCE})
    message(FATAL_ERROR "packages: the licence ${LICENCE} is missing; both packages ship it")
endif()

file(REMOVE_RECURSE ${STAGE})

# The zip's tree: everything beside the programs, the atlas in assets\.
set(portable ${STAGE}/${PACKAGE_NAME})
file(MAKE_DIRECTORY ${portable}/assets ${portable}/licenses)
foreach(program IN LISTS PROGRAMS)
    file(COPY ${BUILD_DIR}/${program}.exe DESTINATION ${portable})
endforeach()
foreach(dll IN LISTS DLLS)
    file(COPY ${BUILD_DIR}/${dll} DESTINATION ${portable})
endforeach()
file(COPY ${BUILD_DIR}/DejaVuSansMono.ttf DESTINATION ${portable})
file(COPY ${SOURCE_DIR}/assets/tiles.png DESTINATION ${portable}/assets)
file(COPY ${SOURCE_DIR}/README.md ${LICENCE} DESTINATION ${portable})
file(COPY ${LIBRARY_TERMS} DESTINATION ${portable}/licenses)
file(COPY_FILE ${FONT_TERMS} ${portable}/licenses/fonts-dejavu.txt)
file(GLOB binaries ${portable}/*.exe ${portable}/*.dll)
foreach(binary IN LISTS binaries)
    execute_process(COMMAND ${STRIP} --strip-unneeded ${binary} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The installer's tree: the install rules', stripped as they install.
set(installed ${STAGE}/installed)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${installed} --strip
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB dlls ${installed}/bin/*.dll)
foreach(binary IN LISTS dlls)
    execute_process(COMMAND ${STRIP} --strip-unneeded ${binary} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The zip, its entries in a fixed order and with fixed times, so that the same build zips to
# the same bytes.
file(REMOVE ${ZIP})
file(GLOB_RECURSE entries RELATIVE ${STAGE} ${portable}/*)
list(SORT entries)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip "--mtime=2000-01-01 00:00:00 UTC"
    ${entries} WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)

# The installer: every installed file, listed for the uninstaller, which removes those alone.
file(GLOB_RECURSE files RELATIVE ${installed} ${installed}/*)
list(SORT files)
set(install_lines "")
set(uninstall_lines "")
set(directories "")
foreach(file IN LISTS files)
    string(REPLACE "/" "\\" windows_file "${file}")
    get_filename_component(directory "${file}" DIRECTORY)
    string(REPLACE "/" "\\" windows_directory "${directory}")
    string(APPEND install_lines "  SetOutPath \"$INSTDIR\\${windows_directory}\"\n")
    string(APPEND install_lines "  File \"${installed}/${file}\"\n")
    string(APPEND uninstall_lines "  Delete \"$INSTDIR\\${windows_file}\"\n")
    # Each directory on the way, deepest first when reversed below.
    while(directory)
        list(APPEND directories "${directory}")
        get_filename_component(directory "${directory}" DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES directories)
list(SORT directories)
list(REVERSE directories)
foreach(directory IN LISTS directories)
    string(REPLACE "/" "\\" windows_directory "${directory}")
    string(APPEND uninstall_lines "  RMDir \"$INSTDIR\\${windows_directory}\"\n")
endforeach()
file(WRITE ${STAGE}/install_files.nsh "${install_lines}")
file(WRITE ${STAGE}/uninstall_files.nsh "${uninstall_lines}")
file(REMOVE ${SETUP})
execute_process(COMMAND ${MAKENSIS} -V2 -NOCD -DSTAGE=${STAGE} -DOUTFILE=${SETUP} ${NSI}
    COMMAND_ERROR_IS_FATAL ANY)
foreach(package ${ZIP} ${SETUP})
    file(SIZE ${package} size)
    message(STATUS "${package}: ${size} bytes")
endforeach()
