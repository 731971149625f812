# Checks that every include of the product and the stand-ins runs downwards:
# a file may include headers of its own layer and of the layers it builds on,
# never of a layer above. Run as
#   cmake -DROOT=<source tree> -P cmake/check_layers.cmake
# It fails, listing each offending include, when a file includes a header of a
# higher layer, when units of one layer include each other in a loop, or when
# a file of src/, inc/ or standins/ belongs to no layer.
#
# Includes are resolved as the compiler does for the build's include roots:
# "name" next to the including file first, then below src/ and inc/; <name>
# only below the roots. Anything else (system headers, picojson) is not ours.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
    message(FATAL_ERROR "check_layers: pass -DROOT=<source tree>")
endif()

# Layers from the bottom up: <layer> <regular expression of its files, relative to ROOT>.
# The module's units are layered too, so that no two of them include each other.
set(layers
    base      "^src/common/(text_utils|win_error|istring|runtime_unload|checked_files)\\.(h|cpp)$|^src/common/stack_guard\\.c$|^inc/orvik/(istring|host_contract|win/win_resource)\\.h$|^inc/qelvo/entry_points\\.h$"
    logging   "^inc/orvik/logging/"
    scan      "^src/common/(scan_helpers|report_json|report_storage|ioc_report|ior_report|routine_names|scan_reports)\\.(h|cpp)$"
    # The module: shared types; what it reads from its host, the registry and
    # the collector; the handler registry; the application object; the steps
    # the handlers share; the handlers; the DLL entry.
    types     "^src/zephal/zvzph\\.dll/module_types\\.h$"
    services  "^src/zephal/zvzph\\.dll/(host_lookups|registry_values|qelvo_api|run_arguments)\\.(h|cpp)$"
    envelope  "^src/zephal/zvzph\\.dll/event_envelope\\.(h|cpp)$"
    registry  "^src/zephal/zvzph\\.dll/ihandler\\.(h|cpp)$"
    application "^src/zephal/zvzph\\.dll/(application|send_to_zephal|run_boundary)\\.(h|cpp)$"
    steps     "^src/zephal/zvzph\\.dll/(handler_steps|scan_event)\\.(h|cpp)$"
    handlers  "^src/zephal/zvzph\\.dll/m_[a-z_]+\\.cpp$"
    dll       "^src/zephal/zvzph\\.dll/dllmain\\.cpp$"
)
# Layers outside the product's stack and the highest product layer each may use.
set(side_layers
    standins  "^standins/"  base
)

set(layer_names "")
set(rank 0)
list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET layers ${i} name)
    list(GET layers ${j} pattern)
    list(APPEND layer_names ${name})
    set(pattern_${name} "${pattern}")
    set(rank_${name} ${rank})
    set(limit_${name} ${rank})
    math(EXPR rank "${rank} + 1")
endforeach()
list(LENGTH side_layers count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET side_layers ${i} name)
    list(GET side_layers ${j} pattern)
    list(GET side_layers ${k} uses)
    list(APPEND layer_names ${name})
    set(pattern_${name} "${pattern}")
    # Nothing of the product may include a side layer; the side layer itself
    # may include its own files and the product's layers up to `uses`.
    set(rank_${name} 1000)
    set(limit_${name} ${rank_${uses}})
endforeach()

# The layer of a file (relative path), or empty.
function(layer_of path out)
    foreach(name IN LISTS layer_names)
        if(path MATCHES "${pattern_${name}}")
            set(${out} ${name} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT} LIST_DIRECTORIES false
    ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/inc/*.h ${ROOT}/inc/*.cpp
    ${ROOT}/standins/*.h ${ROOT}/standins/*.cpp)
list(SORT files)

set(problems "")
set(units "")
set(checked 0)
foreach(file IN LISTS files)
    layer_of(${file} layer)
    if(layer STREQUAL "")
        list(APPEND problems "${file} belongs to no layer (add it to cmake/check_layers.cmake)")
        continue()
    endif()
    get_filename_component(dir ${file} DIRECTORY)
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*$" "\\1;\\2" parts "${line}")
        list(GET parts 0 form)
        list(GET parts 1 name)
        set(candidates "")
        if(form STREQUAL "\"")
            list(APPEND candidates "${dir}/${name}")
        endif()
        list(APPEND candidates "src/${name}" "inc/${name}")
        set(target "")
        foreach(candidate IN LISTS candidates)
            if(EXISTS ${ROOT}/${candidate} AND NOT IS_DIRECTORY ${ROOT}/${candidate})
                file(RELATIVE_PATH target ${ROOT} ${ROOT}/${candidate})
                break()
            endif()
        endforeach()
        if(target STREQUAL "")
            continue()
        endif()
        math(EXPR checked "${checked} + 1")
        layer_of(${target} target_layer)
        if(target_layer STREQUAL "")
            continue()
        endif()
        if(target_layer STREQUAL layer)
            # Units of one layer may include each other, but not in a loop.
            string(REGEX REPLACE "\\.[^./]*$" "" from_unit ${file})
            string(REGEX REPLACE "\\.[^./]*$" "" to_unit ${target})
            if(NOT from_unit STREQUAL to_unit)
                string(MAKE_C_IDENTIFIER ${from_unit} key)
                list(APPEND units ${from_unit} ${to_unit})
                list(APPEND reach_${key} ${to_unit})
            endif()
            continue()
        endif()
        if(rank_${target_layer} GREATER limit_${layer})
            list(APPEND problems "${file} (${layer}) includes ${target} (${target_layer})")
        endif()
    endforeach()
endforeach()

# Every unit that a unit reaches through includes of its own layer; a unit
# that reaches itself is part of an include loop.
list(REMOVE_DUPLICATES units)
set(changed TRUE)
while(changed)
    set(changed FALSE)
    foreach(unit IN LISTS units)
        string(MAKE_C_IDENTIFIER ${unit} key)
        set(before ${reach_${key}})
        foreach(next IN LISTS before)
            string(MAKE_C_IDENTIFIER ${next} next_key)
            list(APPEND reach_${key} ${reach_${next_key}})
        endforeach()
        list(REMOVE_DUPLICATES reach_${key})
        list(LENGTH before before_count)
        list(LENGTH reach_${key} after_count)
        if(NOT before_count EQUAL after_count)
            set(changed TRUE)
        endif()
    endforeach()
endwhile()
foreach(unit IN LISTS units)
    string(MAKE_C_IDENTIFIER ${unit} key)
    if(unit IN_LIST reach_${key})
        list(REMOVE_ITEM reach_${key} ${unit})
        list(JOIN reach_${key} ", " others)
        list(APPEND problems "${unit} is part of an include loop (with ${others})")
    endif()
endforeach()

list(LENGTH problems problem_count)
if(problem_count GREATER 0)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "layers: ${problem_count} problem(s):\n  ${text}")
endif()
list(LENGTH files file_count)
message(STATUS "layers: ${file_count} files, ${checked} includes of our own headers, all downwards")
