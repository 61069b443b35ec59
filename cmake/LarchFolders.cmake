# Each folder of src/ is one layer, built as one target. Its headers are included as
# "FOLDER/name.hpp", and only by targets that link it: the folder's include directory holds a
# single link, FOLDER -> src/FOLDER, and is a usage requirement of that folder's target alone.
# A target that includes a header of a layer it does not link fails to compile.
function(larch_folder_headers target folder)
    set(root ${CMAKE_BINARY_DIR}/include/${folder})
    if(NOT EXISTS ${root}/${folder})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()

# The programs a player runs lie at the top of the build directory (build/PRESET/larch,
# build/PRESET/larch-map, ...), whichever folder builds them.
function(larch_program target)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
