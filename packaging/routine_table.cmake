# Writes docs/routines.md, the table of routine names that the IoR event
# sends, from the module's own table (src/common/routine_names.cpp): entry n
# of that array is the name of routine n.
#   cmake -DSOURCE=<routine_names.cpp> -DOUTPUT=<routines.md> [-DCOMPARE=<file>] -P routine_table.cmake
# With COMPARE it fails unless the written table equals that file (the
# tree's docs/routines.md). To rewrite that:
#   cmake -DSOURCE=src/common/routine_names.cpp -DOUTPUT=docs/routines.md -P packaging/routine_table.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${SOURCE} content)
string(REGEX MATCH "routine_names = {(.*)\n};" body "${content}")
if(NOT body)
    message(FATAL_ERROR "${SOURCE}: no routine_names table")
endif()
string(REGEX MATCHALL "\n +L\"[^\"]*\"" entries "${CMAKE_MATCH_1}")
set(rows "")
set(id 0)
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\n +L\"([^\"]*)\"$" "\\1" name "${entry}")
    if(id GREATER 0)
        string(APPEND rows "| ${id} | `${name}` |\n")
    elseif(NOT name STREQUAL "")
        message(FATAL_ERROR "${SOURCE}: entry 0 must be empty")
    endif()
    math(EXPR id "${id} + 1")
endforeach()
math(EXPR last "${id} - 1")
file(WRITE ${OUTPUT} "# Routine names

The IoR event (`m_ior_scan_ran`, [events.md](events.md)) keeps a routine of
the report only when its identifier (`routineId`, [reports.md](reports.md)) is
one of the ${last} below; it sends the identifier as `routine_id`, not the
name. Names that begin with `__obsoleted__.` belong to retired routines, whose
identifiers still count as known.

<!-- Written from the module's own routine table; a test of the module's
     build keeps the two equal. -->

| Id | Name |
|---|---|
${rows}")
if(COMPARE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMPARE} RESULT_VARIABLE differs)
    if(differs)
        message(FATAL_ERROR "${COMPARE} is not the table of ${SOURCE}; rewrite it with\n"
                            "  cmake -DSOURCE=src/common/routine_names.cpp -DOUTPUT=docs/routines.md -P packaging/routine_table.cmake")
    endif()
endif()
