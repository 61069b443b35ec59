# Debian's build flags, as a Debian package build would get them from dpkg-buildflags with
# every hardening feature on: stack protector, format checks, _FORTIFY_SOURCE, RELRO and
# immediate binding (-z now). Only the hardening is taken: the optimisation level and debug
# information stay the build type's, and source paths stay whole (no -ffile-prefix-map: the
# tests find their fixtures beside their own source file). Not for cross builds, the browser or the sanitizers,
# whose own instrumentation they would only hinder.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(larch_debian_flags_default OFF)
if(DPKG_BUILDFLAGS AND NOT CMAKE_CROSSCOMPILING AND NOT EMSCRIPTEN AND NOT WIN32
   AND NOT LARCH_SANITIZE AND NOT LARCH_FUZZ)
    set(larch_debian_flags_default ON)
endif()
option(LARCH_DEBIAN_BUILD_FLAGS "Build with Debian's hardening flags from dpkg-buildflags"
       ${larch_debian_flags_default})

if(LARCH_DEBIAN_BUILD_FLAGS)
    if(NOT DPKG_BUILDFLAGS)
        message(FATAL_ERROR "LARCH_DEBIAN_BUILD_FLAGS needs dpkg-buildflags (package dpkg-dev)")
    endif()
    set(larch_debian_flags)
    foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env
                "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath"
                "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
        endif()
        set(larch_debian_${kind} "${flags}")
    endforeach()
    string(APPEND CMAKE_CXX_FLAGS " ${larch_debian_CPPFLAGS} ${larch_debian_CXXFLAGS}")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " ${larch_debian_LDFLAGS}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${larch_debian_LDFLAGS}")
    string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${larch_debian_LDFLAGS}")
    message(STATUS "Debian build flags: ${larch_debian_CPPFLAGS} ${larch_debian_CXXFLAGS}; "
                   "linking: ${larch_debian_LDFLAGS}")
endif()
