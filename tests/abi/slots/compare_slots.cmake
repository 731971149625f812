# Compares the tables of virtual operations of the module's declarations with
# those of the SDK's, as the compilers laid them out, from the object files
# alone (no program runs), and checks that each constant-initialised probe
# object holds its table pointer at offset 0. Each table is read from the relocations of the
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

# The output of `objdump <option> <object>`, read once.
function(objdump_of object option out_var)
    string(MAKE_C_IDENTIFIER "${object}${option}" key)
    get_property(known GLOBAL PROPERTY objdump_${key} SET)
    if(NOT known)
        execute_process(COMMAND ${OBJDUMP} ${option} ${object} OUTPUT_VARIABLE output RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "compare_slots: ${OBJDUMP} ${option} cannot read ${object}")
        endif()
        set_property(GLOBAL PROPERTY objdump_${key} "${output}")
    endif()
    get_property(output GLOBAL PROPERTY objdump_${key})
    set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

# The relocations of the section that holds `symbol` (a regular expression)
# in `object`, as <offset from the symbol>=<target> entries.
function(relocations_at object symbol out_var)
    objdump_of(${object} -t symbols)
    objdump_of(${object} -h headers)
    objdump_of(${object} -r relocations)
    # The symbol's section (numbered from 1) and its offset there.
    string(REGEX MATCH "\\(sec +([0-9]+)\\)[^\n]* 0x([0-9a-f]+) ${symbol}\n" found "${symbols}")
    if(NOT found)
        message(FATAL_ERROR "compare_slots: ${object} holds no ${symbol}")
    endif()
    set(section ${CMAKE_MATCH_1})
    math(EXPR base "0x${CMAKE_MATCH_2}" OUTPUT_FORMAT DECIMAL)
    # objdump -r lists the sections that have relocations in their order;
    # objdump -h marks them RELOC. The symbol's block is the one whose rank
    # among those is its section's.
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
        message(FATAL_ERROR "compare_slots: the section of ${symbol} in ${object} has no relocations")
    endif()
    string(REPLACE "\n" ";" relocation_lines "${relocations}")
    set(current -1)
    set(entries "")
    foreach(line IN LISTS relocation_lines)
        if(line MATCHES "^RELOCATION RECORDS FOR")
            math(EXPR current "${current} + 1")
        elseif(current EQUAL block AND line MATCHES "^([0-9a-f]+) +IMAGE_REL_AMD64_ADDR64 +(.+)$")
            math(EXPR offset "0x${CMAKE_MATCH_1} - ${base}" OUTPUT_FORMAT DECIMAL)
            list(APPEND entries "${offset}=${CMAKE_MATCH_2}")
        endif()
    endforeach()
    set(${out_var} "${entries}" PARENT_SCOPE)
endfunction()

# The target of the relocation `distance` bytes after `symbol`, or empty.
function(target_at entries distance out_var)
    set(${out_var} "" PARENT_SCOPE)
    foreach(entry IN LISTS entries)
        if(entry MATCHES "^${distance}=(.*)$")
            set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

# The operations of the table that `table_symbol` starts in `object`, slot by
# slot; `first` is the distance from the symbol to slot 0 (GCC's tables start
# with the offset to the top and the type information). Consecutive entries
# from slot 0 up to the first gap.
function(read_table object table_symbol first out_var)
    relocations_at(${object} "${table_symbol}" entries)
    set(operations "")
    set(distance ${first})
    target_at("${entries}" ${distance} target)
    while(NOT target STREQUAL "")
        operation_of("${target}" operation)
        list(APPEND operations ${operation})
        math(EXPR distance "${distance} + 8")
        target_at("${entries}" ${distance} target)
    endwhile()
    set(${out_var} ${operations} PARENT_SCOPE)
endfunction()

# A problem when the constant-initialised object `instance` of `object` does
# not start with a pointer to the table `table_symbol` (the symbol's own name,
# without the regular expression's escapes).
function(check_table_pointer object instance table_name out_var)
    relocations_at(${object} "${instance}" entries)
    target_at("${entries}" 0 target)
    string(REGEX REPLACE "-0x[0-9a-f]+$" "" target "${target}")
    if(target STREQUAL table_name)
        set(${out_var} "" PARENT_SCOPE)
    elseif(target STREQUAL "")
        set(${out_var} "${instance} of ${object} has no pointer at offset 0: it is not constant-initialised, or holds no table pointer there" PARENT_SCOPE)
    else()
        set(${out_var} "${instance} of ${object} holds at offset 0 a pointer to ${target}, not to its table ${table_name}" PARENT_SCOPE)
    endif()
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

# Each constant-initialised probe object starts with its table pointer.
# <object> <object's symbol> <table's symbol>
set(instances
    ${MODULE_CONTRACT} module_config_probe_object _ZTV19module_config_probe
    ${MODULE_CONTRACT} module_root_probe_object _ZTV17module_root_probe
    ${SDK_GCC_ISTRING} sdk_string_probe_object _ZTV16sdk_string_probe
    ${SDK_GCC_CONFIG} sdk_config_probe_object _ZTV16sdk_config_probe
    ${SDK_GCC_CONFIG} sdk_root_probe_object _ZTV14sdk_root_probe
    ${SDK_MSVC_ISTRING} "?sdk_string_probe_object@@3Vsdk_string_probe@@A" "??_7sdk_string_probe@@6B@"
    ${SDK_MSVC_CONFIG} "?sdk_config_probe_object@@3Vsdk_config_probe@@A" "??_7sdk_config_probe@@6B@"
    ${SDK_MSVC_CONFIG} "?sdk_root_probe_object@@3Vsdk_root_probe@@A" "??_7sdk_root_probe@@6B@")
list(LENGTH instances count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET instances ${i} object)
    list(GET instances ${j} instance)
    list(GET instances ${k} table)
    string(REGEX REPLACE "([?@$])" "\\\\\\1" instance_pattern "${instance}")
    check_table_pointer(${object} "${instance_pattern}" "${table}" problem)
    if(NOT problem STREQUAL "")
        list(APPEND problems "${problem}")
    endif()
endforeach()

list(LENGTH problems problem_count)
if(problem_count GREATER 0)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "slots: ${problem_count} problem(s):\n  ${text}")
endif()
message(STATUS "slots: the module's and the SDK's tables agree, slot by slot, under GCC and the MSVC ABI, and each probe object starts with its table pointer")
