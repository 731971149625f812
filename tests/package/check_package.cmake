# Builds the ZIP package with CPack into a scratch folder, unpacks it and
# compares its files with the documented layout.
#   cmake -DBUILD_DIR=... -DOUT_DIR=... -DVERSION=... -P check_package.cmake
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR}/unpacked)
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${output}")
endif()
set(zip ${OUT_DIR}/zvzph-${VERSION}-win64.zip)
if(NOT EXISTS ${zip})
    message(FATAL_ERROR "no package ${zip}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${OUT_DIR}/unpacked RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${zip}")
endif()
file(GLOB_RECURSE files RELATIVE ${OUT_DIR}/unpacked ${OUT_DIR}/unpacked/*)
list(SORT files)
set(root zvzph-${VERSION}-win64)
set(expected
    ${root}/product/zvzph.dll
    ${root}/standins-not-shipped/README.txt
    ${root}/standins-not-shipped/qelvo.dll
    ${root}/standins-not-shipped/qelvo_spool_view.exe
    ${root}/standins-not-shipped/samples/reports/README.md
    ${root}/standins-not-shipped/samples/reports/ioc-sample.json
    ${root}/standins-not-shipped/samples/reports/ior-sample.json
    ${root}/standins-not-shipped/samples/zvconfig.ini
    ${root}/standins-not-shipped/zvhost.exe
    ${root}/standins-not-shipped/zvorvik.dll)
list(SORT expected)
if(NOT files STREQUAL expected)
    string(REPLACE ";" "\n  " files_text "${files}")
    string(REPLACE ";" "\n  " expected_text "${expected}")
    message(FATAL_ERROR "package layout differs.\nfound:\n  ${files_text}\nexpected:\n  ${expected_text}")
endif()
message(STATUS "package layout as documented: ${zip}")
