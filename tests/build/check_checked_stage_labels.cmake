# The checked stage's test preset picks its tests by label; the checked build
# builds by default only the programs of those labels (tests/CMakeLists.txt).
# Fails unless the preset's label filter is the regular expression of exactly
# that list, so that neither can change alone.
#
#   cmake -DPRESETS=<CMakePresets.json> -DLABELS=<label;label;...> -P check_checked_stage_labels.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${PRESETS} presets)
string(JSON count LENGTH "${presets}" testPresets)
math(EXPR last "${count} - 1")
set(filter "")
foreach(index RANGE ${last})
    string(JSON name GET "${presets}" testPresets ${index} name)
    if(name STREQUAL "windows-checked")
        string(JSON filter ERROR_VARIABLE missing GET "${presets}" testPresets ${index} filter include label)
        if(missing)
            message(FATAL_ERROR "the windows-checked test preset picks no tests by label: ${missing}")
        endif()
    endif()
endforeach()
list(JOIN LABELS "|" joined)
set(expected "^(${joined})$")
if(NOT filter STREQUAL expected)
    message(FATAL_ERROR "the windows-checked test preset's label filter is '${filter}', "
                        "while the checked build builds the programs of '${expected}' "
                        "(ZV_CHECKED_STAGE_LABELS, tests/CMakeLists.txt): change both together")
endif()
message(STATUS "the checked stage's test preset and build agree on ${expected}")
