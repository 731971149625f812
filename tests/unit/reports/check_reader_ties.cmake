# Which object of the scan layer calls which, read from the symbols of the
# built archives (nm): a reader's object must call nothing that the other
# reader's object defines, and the parser's object may call, of the product's
# own code, only what the report model's objects define. Calls do not show in
# the include graph, so this is the check that keeps the units apart.
#
#   cmake -DNM=<nm> -DLIBS=<a.a>|<b.a>... -DREADERS=<obj>|<obj> -DPARSER=<obj>
#         -DMODEL=<obj>|<obj>... -P check_reader_ties.cmake
# Objects are named as their archive members are (ioc_report.cpp.obj).
cmake_minimum_required(VERSION 3.20)

foreach(var NM LIBS READERS PARSER MODEL)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "check_reader_ties: ${var} is not set")
    endif()
endforeach()
string(REPLACE "|" ";" LIBS "${LIBS}")
string(REPLACE "|" ";" READERS "${READERS}")
string(REPLACE "|" ";" MODEL "${MODEL}")

# defined_<obj> and undefined_<obj>: the external symbols of each member;
# defined_all: every symbol any member of the archives defines.
set(members)
set(defined_all)
foreach(lib IN LISTS LIBS)
    execute_process(COMMAND ${NM} -A -g ${lib} OUTPUT_VARIABLE out RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "check_reader_ties: ${NM} failed on ${lib}")
    endif()
    string(REPLACE "\n" ";" lines "${out}")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^.*:([^:]+):[ 0-9a-fA-F]* ([A-Za-z]) (.+)$")
            continue()
        endif()
        set(member "${CMAKE_MATCH_1}")
        set(type "${CMAKE_MATCH_2}")
        set(symbol "${CMAKE_MATCH_3}")
        if(NOT member IN_LIST members)
            list(APPEND members "${member}")
        endif()
        if(type STREQUAL "U")
            list(APPEND undefined_${member} "${symbol}")
        else()
            list(APPEND defined_${member} "${symbol}")
            list(APPEND defined_all "${symbol}")
        endif()
    endforeach()
endforeach()

set(problems)
foreach(object IN LISTS READERS PARSER MODEL)
    if(NOT object IN_LIST members)
        list(APPEND problems "${object} is in none of the archives")
    endif()
endforeach()

# Each reader against each other reader.
foreach(reader IN LISTS READERS)
    foreach(other IN LISTS READERS)
        if(reader STREQUAL other)
            continue()
        endif()
        foreach(symbol IN LISTS undefined_${reader})
            if(symbol IN_LIST defined_${other})
                list(APPEND problems "${reader} calls ${symbol}, which ${other} defines")
            endif()
        endforeach()
    endforeach()
endforeach()

# The parser against the model.
set(model_defined)
foreach(object IN LISTS MODEL)
    list(APPEND model_defined ${defined_${object}})
endforeach()
set(parser_calls 0)
foreach(symbol IN LISTS undefined_${PARSER})
    if(NOT symbol IN_LIST defined_all)
        continue() # the C and C++ run-time's
    endif()
    math(EXPR parser_calls "${parser_calls} + 1")
    if(NOT symbol IN_LIST model_defined)
        list(APPEND problems "${PARSER} calls ${symbol}, which the model (${MODEL}) does not define")
    endif()
endforeach()

if(problems)
    list(LENGTH problems count)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${count} problem(s):\n  ${text}")
endif()
list(LENGTH READERS reader_count)
message(STATUS "${reader_count} readers call nothing of each other; ${PARSER} makes ${parser_calls} call(s) into the product, all to the model")
