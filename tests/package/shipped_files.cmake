# Checks shared by the package tests (include()d by the scripts here).

# zv_fail_if_build_paths(<file> <path>...)
# Fails when <file> holds any of the given absolute paths (the source tree,
# the build folder), as bytes anywhere in it.
function(zv_fail_if_build_paths file)
    file(READ ${file} content HEX)
    foreach(path IN LISTS ARGN)
        string(HEX "${path}" needle)
        # A match at an odd offset of the hex text straddles two bytes: no
        # match of the bytes. Search on past it.
        set(rest "${content}")
        set(base 0)
        string(FIND "${rest}" "${needle}" at)
        while(NOT at EQUAL -1)
            math(EXPR offset "${base} + ${at}")
            math(EXPR odd "${offset} % 2")
            if(odd EQUAL 0)
                message(FATAL_ERROR "${file} holds the build path ${path}")
            endif()
            math(EXPR base "${offset} + 1")
            math(EXPR skip "${at} + 1")
            string(SUBSTRING "${rest}" ${skip} -1 rest)
            string(FIND "${rest}" "${needle}" at)
        endwhile()
    endforeach()
endfunction()

# zv_section_names(<file> <out-var>)
# The names of the sections of a PE file, as objdump lists them.
function(zv_section_names file out_var)
    execute_process(COMMAND ${OBJDUMP} -h ${file} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "objdump -h ${file} failed:\n${output}")
    endif()
    string(REGEX MATCHALL "\n +[0-9]+ +[^ \n]+" rows "${output}")
    set(names)
    foreach(row IN LISTS rows)
        string(REGEX REPLACE "\n +[0-9]+ +" "" name "${row}")
        list(APPEND names ${name})
    endforeach()
    set(${out_var} ${names} PARENT_SCOPE)
endfunction()
