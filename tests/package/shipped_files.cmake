# Checks shared by the package tests (include()d by the scripts here).

# zv_fail_if_build_paths(<file> <path>...)
# Fails when <file> holds any of the given absolute paths (the source tree,
# the build folder), as bytes anywhere in it where a path can begin.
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
            # The path must start there: a byte of a path name before it means
            # it is the tail of another path (/src inside /usr/src).
            set(starts TRUE)
            if(offset GREATER 0)
                math(EXPR before "${offset} - 2")
                string(SUBSTRING "${content}" ${before} 2 previous)
                if(previous MATCHES "^(2[de]|3[0-9]|[46][1-9a-f]|[57][0-9a]|5f)$")
                    set(starts FALSE)
                endif()
            endif()
            if(odd EQUAL 0 AND starts)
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

# zv_expected_layout(<source dir> <out-var>)
# Every file that `cmake --install` lays out, relative to the prefix, sorted.
function(zv_expected_layout source_dir out_var)
    set(files
        product/NOTICES.txt
        product/SHA256SUMS
        product/zvzph.dll
        sdk/README.md
        sdk/bin/zvcheck.exe
        sdk/inc/orvik/abi.h
        sdk/inc/orvik/config.h
        sdk/inc/orvik/host.h
        sdk/inc/orvik/istring.h
        sdk/inc/orvik/results.h
        sdk/inc/qelvo/collector.h
        sdk/lib/cmake/zvzph/mingw-w64-x86_64.cmake
        sdk/lib/cmake/zvzph/zvzph-config-version.cmake
        sdk/lib/cmake/zvzph/zvzph-config.cmake
        sdk/samples/README.md
        sdk/samples/collector/CMakeLists.txt
        sdk/samples/collector/qelvo.c
        sdk/samples/host/CMakeLists.txt
        sdk/samples/host/host.cpp
        sdk/samples/test-machine.reg
        sdk/samples/reports/README.md
        sdk/samples/reports/ioc-sample.json
        sdk/samples/reports/ior-sample.json
        standins-for-testing/NOTICES.txt
        standins-for-testing/README.txt
        standins-for-testing/qelvo.dll
        standins-for-testing/qelvo_spool_view.exe
        standins-for-testing/samples/reports/README.md
        standins-for-testing/samples/reports/ioc-sample.json
        standins-for-testing/samples/reports/ior-sample.json
        standins-for-testing/samples/zvconfig.ini
        standins-for-testing/zvhost.exe
        standins-for-testing/zvorvik.dll
        symbols/zvzph.dll.debug)
    foreach(doc integration security events results settings reports routines)
        list(APPEND files sdk/docs/${doc}.md)
    endforeach()
    list(SORT files)
    set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# zv_files_below(<folder> <out-var>): the files below a folder, relative, sorted.
function(zv_files_below folder out_var)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
    list(SORT files)
    set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# zv_expect_equal_lists(<what> <found-var> <expected-var>)
function(zv_expect_equal_lists what found_var expected_var)
    if(NOT "${${found_var}}" STREQUAL "${${expected_var}}")
        string(REPLACE ";" "\n  " found "${${found_var}}")
        string(REPLACE ";" "\n  " expected "${${expected_var}}")
        message(FATAL_ERROR "${what} differs.\nfound:\n  ${found}\nexpected:\n  ${expected}")
    endif()
endfunction()

# zv_check_sums(<folder>): the folder's SHA256SUMS names exactly its other
# files, each with its hash.
function(zv_check_sums folder)
    file(STRINGS ${folder}/SHA256SUMS lines)
    set(named)
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
            message(FATAL_ERROR "${folder}/SHA256SUMS: bad line '${line}'")
        endif()
        set(name ${CMAKE_MATCH_2})
        set(hash ${CMAKE_MATCH_1})
        file(SHA256 ${folder}/${name} actual)
        if(NOT actual STREQUAL hash)
            message(FATAL_ERROR "${folder}/SHA256SUMS: ${name} has ${actual}, not ${hash}")
        endif()
        list(APPEND named ${name})
    endforeach()
    zv_files_below(${folder} present)
    list(REMOVE_ITEM present SHA256SUMS)
    list(SORT named)
    zv_expect_equal_lists("${folder}/SHA256SUMS" named present)
endfunction()
