# The zvzph SDK as a CMake package, for hosts, zvorvik.dll and collectors:
#     find_package(zvzph 2.0 CONFIG REQUIRED)   # -Dzvzph_DIR=<sdk>/lib/cmake/zvzph
#     target_link_libraries(my_host PRIVATE zvzph::sdk)
#     add_library(my_collector SHARED collector.c)
#     zvzph_collector(my_collector)             # builds qelvo.dll
#
# Targets (interface only; there is nothing to link):
#   zvzph::sdk               the SDK's headers, inc/ (orvik/*.h for C++11 hosts
#                            and zvorvik.dll, qelvo/collector.h)
#   zvzph::collector_header  the same folder, for a collector (C99 or C++11):
#                            qelvo/collector.h and orvik/results.h
# Functions, each for a DLL target (add_library(<target> SHARED ...)):
#   zvzph_collector(<target>)  names the file qelvo.dll
#   zvzph_zvorvik(<target>)    names the file zvorvik.dll (with MSVC also
#                              exports orvik_root as `orvik`)
# Both set the name without the "lib" prefix that CMake gives a shared library
# on MinGW by default (the module loads qelvo.dll and nothing else: 126),
# export only what the source marks __declspec(dllexport) (MinGW's linker
# would otherwise export every symbol of a DLL that marks none), and with
# MinGW link its runtime statically, so the DLL needs no runtime DLL beside it.
#
# 64-bit Windows only: configure with a 64-bit Windows toolchain, for Debian's
# MinGW-w64 cross compilers the file beside this one,
#     cmake -DCMAKE_TOOLCHAIN_FILE=<sdk>/lib/cmake/zvzph/mingw-w64-x86_64.cmake ...
# Every path here is taken from this file's own folder.

if(NOT WIN32 OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(zvzph_FOUND FALSE)
    set(zvzph_NOT_FOUND_MESSAGE
        "zvzph's contracts are for 64-bit Windows programs; configure with a 64-bit Windows toolchain, "
        "for example -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")
    return()
endif()

get_filename_component(_zvzph_include_dir "${CMAKE_CURRENT_LIST_DIR}/../../../inc" ABSOLUTE)
if(NOT EXISTS "${_zvzph_include_dir}/orvik/host.h" OR NOT EXISTS "${_zvzph_include_dir}/qelvo/collector.h")
    set(zvzph_FOUND FALSE)
    set(zvzph_NOT_FOUND_MESSAGE "the SDK's headers are not in ${_zvzph_include_dir}: unpack the whole SDK archive")
    return()
endif()

foreach(_zvzph_target sdk collector_header)
    if(NOT TARGET zvzph::${_zvzph_target})
        add_library(zvzph::${_zvzph_target} INTERFACE IMPORTED)
        set_target_properties(zvzph::${_zvzph_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_zvzph_include_dir}")
    endif()
endforeach()
unset(_zvzph_target)
unset(_zvzph_include_dir)

# _zvzph_peer_dll(<target> <file name without .dll> <interface target>)
function(_zvzph_peer_dll target name interface)
    if(NOT TARGET ${target})
        message(FATAL_ERROR "zvzph: ${target} is not a target")
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY" AND NOT type STREQUAL "MODULE_LIBRARY")
        message(FATAL_ERROR "zvzph: ${target} must be a DLL (add_library(${target} SHARED ...)), not ${type}")
    endif()
    target_link_libraries(${target} PRIVATE ${interface})
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${name}
        PREFIX ""
        SUFFIX ".dll"
        WINDOWS_EXPORT_ALL_SYMBOLS OFF)
    if(MINGW)
        target_link_options(${target} PRIVATE "LINKER:--exclude-all-symbols" -static)
    endif()
endfunction()

function(zvzph_collector target)
    _zvzph_peer_dll(${target} qelvo zvzph::collector_header)
endfunction()

function(zvzph_zvorvik target)
    _zvzph_peer_dll(${target} zvorvik zvzph::sdk)
    # GCC and clang export orvik_root as `orvik` through its assembler name
    # (orvik/host.h); MSVC's linker is told.
    if(MSVC AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_link_options(${target} PRIVATE "/export:orvik=orvik_root")
    endif()
endfunction()

set(zvzph_FOUND TRUE)
