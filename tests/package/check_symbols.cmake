# The module as built: stripped, with its debug information in zvzph.dll.debug
# beside it, linked by .gnu_debuglink, so that an address of the running
# module resolves to the run entry's name and source file; no build path in
# either file.
#   cmake -DDLL=... -DWINE=<the build's wine-run> -DRVA_TOOL=<run_entry_rva.exe> -DOBJDUMP=... -DADDR2LINE=...
#         -DSOURCE_DIR=... -DBUILD_DIR=... -P check_symbols.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/shipped_files.cmake)
set(debug_file ${DLL}.debug)

zv_section_names(${DLL} sections)
foreach(section IN LISTS sections)
    if(section MATCHES "^\\.debug")
        message(FATAL_ERROR "${DLL} still has the debug section ${section}")
    endif()
endforeach()
if(NOT ".gnu_debuglink" IN_LIST sections)
    message(FATAL_ERROR "${DLL} has no .gnu_debuglink section: ${sections}")
endif()
zv_section_names(${debug_file} debug_sections)
if(NOT ".debug_info" IN_LIST debug_sections OR NOT ".debug_line" IN_LIST debug_sections)
    message(FATAL_ERROR "${debug_file} lacks .debug_info or .debug_line: ${debug_sections}")
endif()
foreach(file ${DLL} ${debug_file})
    zv_fail_if_build_paths(${file} ${SOURCE_DIR} ${BUILD_DIR})
endforeach()

# Where the module's run entry lies (the test's environment is the Wine
# prefix's) when a host has loaded it, as a crash
# report would give it: the image base plus the relative address.
execute_process(COMMAND ${WINE} ${RVA_TOOL} Z:${DLL}
                RESULT_VARIABLE result OUTPUT_VARIABLE rva ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR NOT rva MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "run_entry_rva failed (${result}): ${rva}${error}")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT headers MATCHES "\nImageBase[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "no image base in objdump -p ${DLL}")
endif()
math(EXPR address "0x${CMAKE_MATCH_1} + 0x${rva}" OUTPUT_FORMAT HEXADECIMAL)

# Through the debug file by name, and through the stripped module, which finds
# the debug file beside it by its .gnu_debuglink (name and CRC).
foreach(file ${debug_file} ${DLL})
    execute_process(COMMAND ${ADDR2LINE} -f -C -e ${file} ${address}
                    RESULT_VARIABLE result OUTPUT_VARIABLE lines ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "addr2line -e ${file} ${address} failed: ${error}")
    endif()
    string(REPLACE "\n" ";" lines "${lines}")
    list(GET lines 0 function)
    list(GET lines 1 location)
    if(NOT function MATCHES "(^|::)run_(\\(|$)" OR NOT location MATCHES "^/zvzph/src/zephal/zvzph\\.dll/dllmain\\.cpp:[0-9]+$")
        message(FATAL_ERROR "${address} in ${file} resolves to '${function}' at '${location}', "
                            "not the run entry in /zvzph/src/zephal/zvzph.dll/dllmain.cpp")
    endif()
    message(STATUS "${address} (${file}): ${function} at ${location}")
endforeach()
