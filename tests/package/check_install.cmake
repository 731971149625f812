# `cmake --install` of this build into a scratch folder: the documented
# layout, a product folder of exactly zvzph.dll, NOTICES.txt and SHA256SUMS
# with right sums, and the very DLL and debug file that the tests ran.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DOUT_DIR=... -DDLL=<built zvzph.dll> -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/shipped_files.cmake)

file(REMOVE_RECURSE ${OUT_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${OUT_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

zv_files_below(${OUT_DIR} found)
zv_expected_layout(${SOURCE_DIR} expected)
zv_expect_equal_lists("installed layout" found expected)
zv_check_sums(${OUT_DIR}/product)
foreach(pair "${DLL};${OUT_DIR}/product/zvzph.dll" "${DLL}.debug;${OUT_DIR}/symbols/zvzph.dll.debug")
    list(GET pair 0 built)
    list(GET pair 1 installed)
    file(SHA256 ${built} built_hash)
    file(SHA256 ${installed} installed_hash)
    if(NOT built_hash STREQUAL installed_hash)
        message(FATAL_ERROR "${installed} is not the built ${built}")
    endif()
endforeach()
message(STATUS "installed layout as documented: ${OUT_DIR}")
