# Shared build helpers: library and test targets from a subsystem's folders, embedded data files,
# and the header-only dependencies.

# Header-only dependencies. The cross build must never see /usr/include (glibc headers break it),
# so it gets a staging folder that holds only the libraries it needs.
set(QUORVANE_HEADER_STAGE "${CMAKE_BINARY_DIR}/header-stage")
file(MAKE_DIRECTORY "${QUORVANE_HEADER_STAGE}")
foreach(dep nlohmann stb)
    if(EXISTS "/usr/include/${dep}" AND NOT EXISTS "${QUORVANE_HEADER_STAGE}/${dep}")
        file(CREATE_LINK "/usr/include/${dep}" "${QUORVANE_HEADER_STAGE}/${dep}" SYMBOLIC)
    endif()
endforeach()
add_library(quorvane_headers INTERFACE)
target_include_directories(quorvane_headers SYSTEM INTERFACE "${QUORVANE_HEADER_STAGE}")

# Processor-specific files: a stem ending in _x86 is built for x86 targets only, one ending in
# _nonx86 for every other processor (e.g. a Linux build on 64-bit Arm).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    set(QUORVANE_X86 ON)
else()
    set(QUORVANE_X86 OFF)
endif()

# Sources of a folder, with the other platform's backend files left out.
function(quorvane_sources out dir)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    set(kept "")
    foreach(f IN LISTS found)
        get_filename_component(stem "${f}" NAME_WE)
        if(QUORVANE_BACKEND STREQUAL "linux" AND stem MATCHES "_win32$")
            continue()
        endif()
        if(QUORVANE_BACKEND STREQUAL "win32" AND stem MATCHES "_linux$")
            continue()
        endif()
        if((QUORVANE_X86 AND stem MATCHES "_nonx86$") OR (NOT QUORVANE_X86 AND stem MATCHES "_x86$"))
            continue()
        endif()
        list(APPEND kept "${f}")
    endforeach()
    set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# A static library of every source under DIR; headers are included relative to DIR. Sources whose
# path matches the regular expression after EXCLUDE are left out.
function(quorvane_library name dir)
    cmake_parse_arguments(arg "" "EXCLUDE" "" ${ARGN})
    set(extra ${arg_UNPARSED_ARGUMENTS})
    quorvane_sources(srcs "${dir}")
    if(arg_EXCLUDE)
        list(FILTER srcs EXCLUDE REGEX "${arg_EXCLUDE}")
    endif()
    if(NOT srcs AND NOT extra)
        # A folder whose every source is the other platform's or left out still gives a linkable
        # target.
        set(srcs "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
        file(WRITE "${srcs}" "namespace quorvane {}\n")
    endif()
    add_library(${name} STATIC ${srcs} ${extra})
    target_include_directories(${name} PUBLIC "${dir}")
    target_link_libraries(${name} PUBLIC quorvane_headers)
endfunction()

# Turns a data file into a C++ source that defines `const unsigned char SYMBOL[]` and
# `const std::size_t SYMBOL_size` in namespace quorvane::embedded, and a header beside it,
# "embedded/SYMBOL.hpp" under the current binary folder, that declares them: a target that reads
# the bytes adds that folder to its include path. Bytes are carried verbatim. OUT_VAR lists both.
function(quorvane_embed out_var symbol file)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
    set(header "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.hpp")
    add_custom_command(
        OUTPUT "${out}" "${header}"
        COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DHEADER=${header}
                -DSYMBOL=${symbol} -P "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
        DEPENDS "${file}" "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
        VERBATIM)
    set(${out_var} "${out}" "${header}" PARENT_SCOPE)
endfunction()

macro(quorvane_setup_test_framework)
    if(CMAKE_CROSSCOMPILING)
        # No MinGW package of GoogleTest: build Debian's source with the cross compiler.
        set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
        foreach(t gtest gtest_main gmock gmock_main)
            if(TARGET ${t})
                target_compile_options(${t} PRIVATE -Wno-error)
            endif()
        endforeach()
    else()
        find_package(GTest REQUIRED)
    endif()
endmacro()

# One GoogleTest executable of every source under DIR, registered with CTest as one test; sources
# whose path matches the regular expression after EXCLUDE are left out.
function(quorvane_tests name dir)
    if(QUORVANE_FUZZ)
        return()
    endif()
    cmake_parse_arguments(arg "" "TIMEOUT;EXCLUDE" "LIBS;SOURCES" ${ARGN})
    quorvane_sources(srcs "${dir}")
    if(arg_EXCLUDE)
        list(FILTER srcs EXCLUDE REGEX "${arg_EXCLUDE}")
    endif()
    if(NOT srcs AND NOT arg_SOURCES)
        return()
    endif()
    add_executable(${name} ${srcs} ${arg_SOURCES})
    target_include_directories(${name} PRIVATE "${dir}")
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest_main GTest::gmock)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY "${dir}")
    # A bound against a hang, which a loaded two-processor machine meets: the longest executable
    # takes about two minutes on a quiet one.
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 900)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
endfunction()
