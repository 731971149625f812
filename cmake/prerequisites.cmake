# What a configure takes from the machine, checked before any language is
# enabled: the cross toolchain (through the 'windows' preset), the generator's
# build tool and the Debian packages of the third-party code and of Wine.
#
# Sets ZV_CONFIGURE_ERROR to one line that says what to do when something is
# missing; the top-level CMakeLists.txt stops with it. (The line is reported
# there, not here: an error raised in an included file carries a call stack.)

set(ZV_PICOJSON_HEADER /usr/include/picojson.h CACHE FILEPATH "picojson's header (Debian package picojson-dev)")
set(ZV_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian package googletest)")
set(ZV_WINE_LOADER /usr/lib/wine/wine64 CACHE FILEPATH "Wine loader for 64-bit programs (Debian package wine64)")
set(ZV_WINE_SERVER /usr/lib/wine/wineserver64 CACHE FILEPATH "Wine server for 64-bit programs (Debian package wine64)")

set(ZV_CONFIGURE_ERROR "")
set(ZV_OWN_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

if(NOT CMAKE_TOOLCHAIN_FILE AND NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    string(CONCAT ZV_CONFIGURE_ERROR
        "zvzph is a Windows DLL built by the MinGW-w64 cross toolchain: configure with 'cmake --preset windows' "
        "(the compiler comes from the Debian package g++-mingw-w64-x86-64-win32).")
    return()
endif()

# What is missing, and the Debian package of each.
set(zv_missing "")
set(zv_packages "")
macro(zv_missing_from_package what package)
    list(APPEND zv_missing "${what}")
    list(APPEND zv_packages ${package})
endmacro()

get_filename_component(zv_toolchain "${CMAKE_TOOLCHAIN_FILE}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
if(zv_toolchain STREQUAL ZV_OWN_TOOLCHAIN)
    find_program(zv_cross_compiler x86_64-w64-mingw32-g++-win32 NO_CACHE)
    if(NOT zv_cross_compiler)
        zv_missing_from_package("the cross compiler x86_64-w64-mingw32-g++-win32" g++-mingw-w64-x86-64-win32)
    endif()
endif()

if(NOT CMAKE_MAKE_PROGRAM)
    if(CMAKE_GENERATOR MATCHES "Makefiles")
        find_program(zv_build_tool NAMES gmake make NO_CACHE)
        if(NOT zv_build_tool)
            zv_missing_from_package("make (the '${CMAKE_GENERATOR}' generator's build tool)" make)
        endif()
    elseif(CMAKE_GENERATOR MATCHES "Ninja")
        find_program(zv_build_tool NAMES ninja ninja-build NO_CACHE)
        if(NOT zv_build_tool)
            zv_missing_from_package("ninja (the '${CMAKE_GENERATOR}' generator's build tool)" ninja-build)
        endif()
    endif()
endif()

if(NOT EXISTS "${ZV_PICOJSON_HEADER}")
    zv_missing_from_package("picojson.h (${ZV_PICOJSON_HEADER})" picojson-dev)
endif()

# The tests are built and run under Wine; a build without them needs neither.
if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
    if(NOT EXISTS "${ZV_GOOGLETEST_DIR}/CMakeLists.txt")
        zv_missing_from_package("GoogleTest's sources (${ZV_GOOGLETEST_DIR})" googletest)
    endif()
    if(NOT EXISTS "${ZV_WINE_LOADER}" OR NOT EXISTS "${ZV_WINE_SERVER}")
        zv_missing_from_package("Wine (${ZV_WINE_LOADER})" wine64)
    endif()
    # The test peers built for the Microsoft C++ ABI (tests/abi); Debian may
    # install only a versioned name.
    find_program(ZV_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14
                 DOC "clang++ that compiles the MSVC-ABI test peers (Debian package clang)")
    find_program(ZV_LLD_LINK NAMES lld-link lld-link-19 lld-link-18 lld-link-17 lld-link-16 lld-link-15 lld-link-14
                 DOC "lld-link that links the MSVC-ABI test peers (Debian package lld)")
    if(NOT ZV_CLANGXX OR NOT EXISTS "${ZV_CLANGXX}")
        zv_missing_from_package("clang++" clang)
    endif()
    if(NOT ZV_LLD_LINK OR NOT EXISTS "${ZV_LLD_LINK}")
        zv_missing_from_package("lld-link" lld)
    endif()
endif()

if(zv_missing)
    list(REMOVE_DUPLICATES zv_packages)
    list(LENGTH zv_packages zv_count)
    set(zv_noun "package")
    if(zv_count GREATER 1)
        set(zv_noun "packages")
    endif()
    list(JOIN zv_missing ", " zv_missing)
    list(JOIN zv_packages " " zv_packages)
    string(CONCAT ZV_CONFIGURE_ERROR
        "Missing ${zv_missing}: install the Debian ${zv_noun} ${zv_packages} "
        "(apt-get install --no-install-recommends ${zv_packages}; scripts/test does it when run as root).")
endif()
