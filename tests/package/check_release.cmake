# The release as scripts/package makes it, twice, from clean build folders at
# two different paths one after the other: every archive and every installed
# file has the same SHA-256 in both; each archive holds its component's files
# in sorted order, the product archive exactly zvzph.dll, NOTICES.txt and
# SHA256SUMS; no shipped file holds a build path; the SDK's headers compile
# on their own; and the shipped DLL is the one that this build's tests ran.
#   cmake -DSOURCE_DIR=... -DOUT_DIR=... -DVERSION=... -DDLL=<built zvzph.dll> -DCXX=<cross compiler>
#         -P check_release.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/shipped_files.cmake)

file(REMOVE_RECURSE ${OUT_DIR})
set(builds ${OUT_DIR}/one ${OUT_DIR}/a-second-folder/with-a-longer-path)
foreach(build IN LISTS builds)
    execute_process(COMMAND ${SOURCE_DIR}/scripts/package ${build}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "scripts/package ${build} failed:\n${output}")
    endif()
    message(STATUS "scripts/package ${build}:\n${output}")
endforeach()
list(GET builds 0 first)
list(GET builds 1 second)

# The same bytes in both, file by file.
foreach(folder archives install)
    zv_files_below(${first}/${folder} first_files)
    zv_files_below(${second}/${folder} second_files)
    zv_expect_equal_lists("files of ${folder}/ in the two builds" second_files first_files)
    foreach(file IN LISTS first_files)
        file(SHA256 ${first}/${folder}/${file} first_hash)
        file(SHA256 ${second}/${folder}/${file} second_hash)
        if(NOT first_hash STREQUAL second_hash)
            message(FATAL_ERROR "${folder}/${file} differs between the two builds: ${first_hash} ${second_hash}")
        endif()
    endforeach()
endforeach()

# What each archive holds: its component's installed files, in sorted order.
zv_expected_layout(${SOURCE_DIR} layout)
set(root zvzph-${VERSION}-win64)
foreach(pair "${root}.zip;product" "${root}-symbols.zip;symbols" "${root}-sdk.zip;sdk"
             "${root}-standins.zip;standins-not-shipped")
    list(GET pair 0 archive)
    list(GET pair 1 component)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${first}/archives/${archive}
                    RESULT_VARIABLE result OUTPUT_VARIABLE listing OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot list ${archive}")
    endif()
    string(REPLACE "\n" ";" entries "${listing}")
    set(expected)
    foreach(file IN LISTS layout)
        if(file MATCHES "^${component}/(.+)$")
            list(APPEND expected ${CMAKE_MATCH_1})
        endif()
    endforeach()
    zv_expect_equal_lists("${archive}" entries expected)

    set(unpacked ${OUT_DIR}/unpacked/${component})
    file(MAKE_DIRECTORY ${unpacked})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${first}/archives/${archive}
                    WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot unpack ${archive}")
    endif()
    foreach(file IN LISTS entries)
        zv_fail_if_build_paths(${unpacked}/${file} ${SOURCE_DIR} ${first} ${second})
    endforeach()
    string(REPLACE "\n" "\n  " listing "${listing}")
    message(STATUS "${archive}:\n  ${listing}")
endforeach()
zv_check_sums(${OUT_DIR}/unpacked/product)

# Each contract of the SDK compiles on its own, from the SDK alone.
set(sdk ${OUT_DIR}/unpacked/sdk)
zv_files_below(${sdk}/inc headers)
foreach(header IN LISTS headers)
    file(WRITE ${OUT_DIR}/sdk_header.cpp "#include \"${header}\"\n")
    execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I${sdk}/inc ${OUT_DIR}/sdk_header.cpp
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the SDK's ${header} does not compile on its own:\n${output}")
    endif()
endforeach()

file(SHA256 ${DLL} tested)
file(SHA256 ${OUT_DIR}/unpacked/product/zvzph.dll shipped)
if(NOT tested STREQUAL shipped)
    message(FATAL_ERROR "the shipped zvzph.dll (${shipped}) is not the one the tests ran (${tested})")
endif()
