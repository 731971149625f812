# Compares the tables of virtual operations of the module's declarations with
# those of the SDK's, as the compilers laid them out, from the object files
# alone (no program runs). Each table is read from the relocations of the
# section that holds it: entry i is the function that the relocation at the
# table's address point + 8 i names. Run as
#   cmake -DOBJDUMP=<objdump> -DMODULE_ISTRING=<obj> -DMODULE_CONTRACT=<obj>
#         -DSDK_GCC_ISTRING=<obj> -DSDK_GCC_CONFIG=<obj>
#         -DSDK_MSVC_ISTRING=<obj> -DSDK_MSVC_CONFIG=<obj> -P compare_slots.cmake
# The GCC objects must be built with -ffunction-sections, so that each entry's
# relocation names its function's own section rather than an offset in .text.
#
# A slot that the module's declaration marks reserved may hold anything in the
# SDK's; every other slot must hold the same operation in all three tables
# (slot 0's explicit destroy of the GCC layout is the MSVC deleting
# destructor), and the tables must be of one length.

cmake_minimum_required(VERSION 3.25)

foreach(variable OBJDUMP MODULE_ISTRING MODULE_CONTRACT SDK_GCC_ISTRING SDK_GCC_CONFIG SDK_MSVC_ISTRING SDK_MSVC_CONFIG)
    if(NOT ${variable})
        message(FATAL_ERROR "compare_slots: pass -D${variable}=...")
    endif()
endforeach()

# The operation that a symbol or section name names: the function's own name
# for GCC's (_ZN...) and Microsoft's (?name@...) manglings.
function(operation_of symbol out_var)
    string(REGEX REPLACE "^\\.text\\$" "" symbol "${symbol}")
    # objdump shows an addend after the name of a Microsoft-mangled symbol.
    string(REGEX REPLACE "-0x[0-9a-f]+$" "" symbol "${symbol}")
    if(symbol MATCHES "^\\?\\?_[GE]")
        set(${out_var} "destroy" PARENT_SCOPE)
        return()
    endif()
    if(symbol MATCHES "^\\?([A-Za-z_][A-Za-z0-9_]*)@")
        set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
        return()
    endif()
    if(symbol MATCHES "^_ZN[KV]*(.*)$")
        set(rest "${CMAKE_MATCH_1}")
        set(name "")
        while(rest MATCHES "^([0-9]+)(.*)$")
            set(length ${CMAKE_MATCH_1})
            set(rest "${CMAKE_MATCH_2}")
            string(SUBSTRING "${rest}" 0 ${length} name)
            string(SUBSTRING "${rest}" ${length} -1 rest)
        endwhile()
        set(${out_var} "${name}" PARENT_SCOPE)
        return()
    endif()
    set(${out_var} "?${symbol}" PARENT_SCOPE)
endfunction()

# The operations of the table that `table_symbol` starts in `object`, slot by
# slot; `first` is the distance from the symbol to slot 0 (GCC's tables start
# with the offset to the top and the type information).
function(read_table object table_symbol first out_var)
    execute_process(COMMAND ${OBJDUMP} -t ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    execute_process(COMMAND ${OBJDUMP} -h ${object} OUTPUT_VARIABLE headers RESULT_VARIABLE failed_h)
    execute_process(COMMAND ${OBJDUMP} -r ${object} OUTPUT_VARIABLE relocations RESULT_VARIABLE failed_r)
    if(failed OR failed_h OR failed_r)
        message(FATAL_ERROR "compare_slots: ${OBJDUMP} cannot read ${object}")
    endif()
    # The table's section (numbered from 1) and its offset there.
    string(REGEX MATCH "\\(sec +([0-9]+)\\)[^\n]* 0x([0-9a-f]+) ${table_symbol}\n" found "${symbols}")
    if(NOT found)
        message(FATAL_ERROR "compare_slots: ${object} holds no table ${table_symbol}")
    endif()
    set(section ${CMAKE_MATCH_1})
    math(EXPR start "0x${CMAKE_MATCH_2} + ${first}" OUTPUT_FORMAT DECIMAL)
    # objdump -r lists the sections that have relocations in their order;
    # objdump -h marks them RELOC. The table's block is the one whose rank
    # among those is the table's section's.
    string(REPLACE "\n" ";" header_lines "${headers}")
    set(rank -1)
    set(block -1)
    set(index "")
    foreach(line IN LISTS header_lines)
        if(line MATCHES "^ +([0-9]+) ")
            set(index ${CMAKE_MATCH_1})
        elseif(NOT index STREQUAL "" AND line MATCHES "RELOC")
            math(EXPR rank "${rank} + 1")
            math(EXPR number "${index} + 1")
            if(number EQUAL section)
                set(block ${rank})
            endif()
            set(index "")
        endif()
    endforeach()
    if(block LESS 0)
        message(FATAL_ERROR "compare_slots: the table ${table_symbol} of ${object} has no relocations")
    endif()
    string(REPLACE "\n" ";" relocation_lines "${relocations}")
    set(current -1)
    set(entries "")
    foreach(line IN LISTS relocation_lines)
        if(line MATCHES "^RELOCATION RECORDS FOR")
            math(EXPR current "${current} + 1")
        elseif(current EQUAL block AND line MATCHES "^([0-9a-f]+) +IMAGE_REL_AMD64_ADDR64 +(.+)$")
            math(EXPR offset "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
            set(offset_${offset} "${CMAKE_MATCH_2}")
        endif()
    endforeach()
    # Consecutive entries from slot 0 up to the first gap.
    set(offset ${start})
    while(DEFINED offset_${offset})
        operation_of("${offset_${offset}}" operation)
        list(APPEND entries ${operation})
        math(EXPR offset "${offset} + 8")
    endwhile()
    set(${out_var} ${entries} PARENT_SCOPE)
endfunction()

set(problems "")
# <interface> <module object> <module table> <SDK GCC object> <SDK GCC table>
# <SDK MSVC object> <SDK MSVC table>
set(comparisons
    "orvik::istring" ${MODULE_ISTRING} _ZTVN5orvik7istringE
        ${SDK_GCC_ISTRING} _ZTV16sdk_string_probe ${SDK_MSVC_ISTRING} "\\?\\?_7sdk_string_probe@@6B@"
    "orvik::iconfig" ${MODULE_CONTRACT} _ZTV19module_config_probe
        ${SDK_GCC_CONFIG} _ZTV16sdk_config_probe ${SDK_MSVC_CONFIG} "\\?\\?_7sdk_config_probe@@6B@"
    "orvik::iroot" ${MODULE_CONTRACT} _ZTV17module_root_probe
        ${SDK_GCC_CONFIG} _ZTV14sdk_root_probe ${SDK_MSVC_CONFIG} "\\?\\?_7sdk_root_probe@@6B@")
list(LENGTH comparisons count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 7)
    set(fields "")
    foreach(k RANGE 0 6)
        math(EXPR at "${i} + ${k}")
        list(GET comparisons ${at} field)
        list(APPEND fields "${field}")
    endforeach()
    list(GET fields 0 interface)
    list(GET fields 1 module_object)
    list(GET fields 2 module_symbol)
    list(GET fields 3 gcc_object)
    list(GET fields 4 gcc_symbol)
    list(GET fields 5 msvc_object)
    list(GET fields 6 msvc_symbol)
    read_table(${module_object} ${module_symbol} 16 module_table)
    read_table(${gcc_object} ${gcc_symbol} 16 gcc_table)
    read_table(${msvc_object} "${msvc_symbol}" 0 msvc_table)
    list(JOIN module_table ", " module_text)
    list(JOIN gcc_table ", " gcc_text)
    list(JOIN msvc_table ", " msvc_text)
    message(STATUS "${interface}\n    the module's (GCC):  ${module_text}\n    the SDK's (GCC):     ${gcc_text}\n    the SDK's (MSVC ABI): ${msvc_text}")
    list(LENGTH module_table slots)
    if(slots EQUAL 0)
        list(APPEND problems "${interface}: the module's table is empty")
        continue()
    endif()
    foreach(side gcc msvc)
        list(LENGTH ${side}_table side_slots)
        if(NOT side_slots EQUAL slots)
            list(APPEND problems "${interface}: the SDK's table (${side}) has ${side_slots} slots, the module's ${slots}")
            continue()
        endif()
        math(EXPR slot_last "${slots} - 1")
        foreach(slot RANGE 0 ${slot_last})
            list(GET module_table ${slot} expected)
            list(GET ${side}_table ${slot} actual)
            if(NOT expected MATCHES "^reserved" AND NOT expected STREQUAL actual)
                list(APPEND problems "${interface}: slot ${slot} is ${expected} in the module's table but ${actual} in the SDK's (${side})")
            endif()
        endforeach()
    endforeach()
endforeach()

list(LENGTH problems problem_count)
if(problem_count GREATER 0)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "slots: ${problem_count} problem(s):\n  ${text}")
endif()
message(STATUS "slots: the module's and the SDK's tables agree, slot by slot, under GCC and the MSVC ABI")
