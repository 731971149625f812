# Included by check_consumer.cmake, after the examples of events.md are read:
# the SDK's samples build from the unpacked archive on its CMake package, and
# send the four events on a machine set up by their test-machine.reg alone.
#   - find_package(zvzph <version> CONFIG) takes 2.0 and refuses 1.0, 3.0 and
#     a 32-bit build;
#   - samples/collector builds qelvo.dll (no lib prefix), exporting exactly the
#     entry points of qelvo/collector.h;
#   - samples/host builds sample_host.exe, which sends each event of
#     events.md through zvzph.dll and the sample collector (each scan with an
#     identifier of its own), prints its result's meaning, and logs it in the
#     folder its configuration object names;
#   - test-machine.reg is imported as its comment says (reg import ... /reg:64)
#     into the prefix's HKEY_LOCAL_MACHINE, and removed again at the end.
#   Needs: sdk, product, OUT_DIR, WINE, OBJDUMP, count and the examples'
#          arguments_<i>, shown_<i> and example_<i>; the functions run() and
#          read_logs().

# exported_names(<dll> <out-var>): the names of a DLL's export table, sorted.
function(exported_names dll out_var)
    execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE table RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "objdump -p ${dll} failed")
    endif()
    set(names)
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n.*" names_table "${table}")
    if(names_table)
        string(FIND "${names_table}" "\n\n" end)
        string(SUBSTRING "${names_table}" 0 ${end} names_table)
        string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z0-9_]+" rows "${names_table}")
        foreach(row IN LISTS rows)
            string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
            list(APPEND names ${name})
        endforeach()
        list(SORT names)
    endif()
    set(${out_var} ${names} PARENT_SCOPE)
endfunction()

set(package_dir ${sdk}/lib/cmake/zvzph)
set(toolchain ${package_dir}/mingw-w64-x86_64.cmake)
set(folder ${OUT_DIR}/samples)
file(MAKE_DIRECTORY ${folder})

# The package's version rule, and its 64-bit rule.
file(WRITE ${folder}/versions/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.16)
project(zvzph_versions LANGUAGES C)
foreach(version 2.0 1.0 3.0)
    find_package(zvzph ${version} CONFIG QUIET)
    message(STATUS "zvzph ${version}: ${zvzph_FOUND}")
    unset(zvzph_FOUND)
endforeach()
# As a 32-bit build sees it.
set(CMAKE_SIZEOF_VOID_P 4)
find_package(zvzph 2.0 CONFIG QUIET)
message(STATUS "zvzph 2.0 for 32 bits: ${zvzph_FOUND}")
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -S ${folder}/versions -B ${folder}/versions/build
                        -DCMAKE_TOOLCHAIN_FILE=${toolchain} -Dzvzph_DIR=${package_dir}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "zvzph 2.0: 1\n.*zvzph 1.0: 0\n.*zvzph 3.0: 0\n.*zvzph 2.0 for 32 bits: 0\n")
    message(FATAL_ERROR "find_package(zvzph) must take 2.0 and refuse 1.0, 3.0 and a 32-bit build:\n${output}")
endif()

# Each sample, built as its CMakeLists.txt says.
foreach(sample collector host)
    set(build ${folder}/${sample}-build)
    run("configuring samples/${sample}" ${CMAKE_COMMAND} -S ${sdk}/samples/${sample} -B ${build}
        -DCMAKE_TOOLCHAIN_FILE=${toolchain} -Dzvzph_DIR=${package_dir} -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
    run("building samples/${sample}" ${CMAKE_COMMAND} --build ${build})
endforeach()
set(collector ${folder}/collector-build/qelvo.dll)
set(host ${folder}/host-build/sample_host.exe)
foreach(file ${collector} ${host})
    if(NOT EXISTS ${file})
        file(GLOB made ${folder}/*-build/*.dll ${folder}/*-build/*.exe)
        message(FATAL_ERROR "the samples did not make ${file}; they made: ${made}")
    endif()
endforeach()

# The collector exports the header's 34 names and nothing else.
file(STRINGS ${sdk}/inc/qelvo/collector.h prototypes REGEX "^QELVO_API ")
set(declared)
foreach(prototype IN LISTS prototypes)
    string(REGEX REPLACE "^QELVO_API [^(]*[ *]([A-Za-z0-9]+)\\(.*$" "\\1" name "${prototype}")
    list(APPEND declared ${name})
endforeach()
list(SORT declared)
exported_names(${collector} exported)
list(LENGTH declared declared_count)
if(NOT declared_count EQUAL 34 OR NOT exported STREQUAL declared)
    message(FATAL_ERROR "the sample collector exports\n  ${exported}\nwhere qelvo/collector.h declares "
                        "${declared_count}:\n  ${declared}")
endif()

# zvzph_zvorvik on the consumer's zvorvik.dll: the file zvorvik.dll, its only
# export `orvik`.
set(zvorvik_project ${folder}/zvorvik)
file(WRITE ${zvorvik_project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.16)
project(consumer_zvorvik LANGUAGES CXX)
find_package(zvzph 2.0 CONFIG REQUIRED)
add_library(consumer_zvorvik SHARED ${CMAKE_CURRENT_LIST_DIR}/zvorvik.cpp)
zvzph_zvorvik(consumer_zvorvik)
")
run("configuring a zvorvik.dll on the package" ${CMAKE_COMMAND} -S ${zvorvik_project} -B ${zvorvik_project}/build
    -DCMAKE_TOOLCHAIN_FILE=${toolchain} -Dzvzph_DIR=${package_dir} -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
run("building a zvorvik.dll on the package" ${CMAKE_COMMAND} --build ${zvorvik_project}/build)
exported_names(${zvorvik_project}/build/zvorvik.dll zvorvik_exports)
if(NOT zvorvik_exports STREQUAL "orvik")
    message(FATAL_ERROR "zvzph_zvorvik made a zvorvik.dll that exports '${zvorvik_exports}', not just orvik")
endif()

# The machine: the registry file imported as documented, the reports under
# identifiers of this test's own.
set(run_dir ${folder}/run)
file(MAKE_DIRECTORY ${run_dir})
foreach(file ${collector} ${host} ${product}/zvzph.dll)
    file(COPY ${file} DESTINATION ${run_dir})
endforeach()
run("reg import test-machine.reg /reg:64" ${WINE} "C:\\windows\\system32\\reg.exe" import
    "Z:${sdk}/samples/test-machine.reg" /reg:64)
foreach(kind ioc ior)
    file(COPY_FILE ${sdk}/samples/reports/${kind}-sample.json "${results}/sdk-samples-${kind}")
endforeach()

math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    set(arguments ${arguments_${index}})
    list(TRANSFORM arguments REPLACE "^--id=(io[cr])-sample$" "--id=sdk-samples-\\1")
    file(REMOVE ${run_dir}/received.jsonl)
    execute_process(COMMAND ${WINE} ${run_dir}/sample_host.exe --type=zph ${arguments}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT result EQUAL 0 OR NOT output MATCHES "run_ returned 0: the event was submitted")
        message(FATAL_ERROR "sample host, ${arguments}: exit ${result}\n${output}${errors}")
    endif()
    file(STRINGS ${run_dir}/received.jsonl received ENCODING UTF-8)
    string(JSON same EQUAL "${received}" "${example_${index}}")
    if(NOT same)
        message(FATAL_ERROR "sample host, ${arguments}: the sample collector received\n${received}\n"
                            "where events.md shows\n${example_${index}}")
    endif()
    string(REPLACE ";" " " shown "${arguments}")
    message(STATUS "sample host and collector: ${shown}: received as events.md shows")
endforeach()
read_logs(${run_dir}/logs sample_host.exe log)
foreach(event m_feature_opened m_product_updated m_ioc_scan_ran m_ior_scan_ran)
    if(NOT log MATCHES "'${event}'=ok")
        message(FATAL_ERROR "sample host: no line '${event}'=ok in the log files of ${run_dir}/logs")
    endif()
endforeach()

# The archive's checker on the machine the samples just used and on their
# reports: nothing blocks an event there; a broken report, a host folder
# without the collector and, once the consent is gone, the missing value are
# each named, with exit code 1.
set(zvcheck ${sdk}/bin/zvcheck.exe)
function(zvcheck expected_code pattern)
    execute_process(COMMAND ${WINE} ${zvcheck} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    if(NOT result EQUAL expected_code OR NOT output MATCHES "${pattern}")
        string(REPLACE ";" " " shown "${ARGN}")
        message(FATAL_ERROR "zvcheck ${shown}: exit ${result}, expected ${expected_code} and \"${pattern}\":\n${output}")
    endif()
    string(REPLACE ";" " " shown "${ARGN}")
    message(STATUS "zvcheck ${shown}: exit ${result} as expected")
endfunction()
foreach(kind ioc ior)
    zvcheck(0 "ok    report " report --kind=${kind} "Z:${sdk}/samples/reports/${kind}-sample.json")
endforeach()
file(WRITE ${folder}/wrong-root.json "{\"Results\": 5}")
zvcheck(1 "FAIL  report [^\n]*wrong root" report --kind=ioc "Z:${folder}/wrong-root.json")
zvcheck(0 "ok    collector" machine --host "Z:${run_dir}/sample_host.exe")
file(MAKE_DIRECTORY ${folder}/no-collector)
file(COPY_FILE ${run_dir}/sample_host.exe ${folder}/no-collector/sample_host.exe)
zvcheck(1 "FAIL  collector [^\n]*missing; blocks" machine --host "Z:${folder}/no-collector/sample_host.exe")

# The machine as it was: no consent in the prefix's HKEY_LOCAL_MACHINE.
# A failed delete is checked with a query: the key must be gone.
set(machine_key "HKLM\\SOFTWARE\\Zentravo Tavrin")
execute_process(COMMAND ${WINE} "C:\\windows\\system32\\reg.exe" delete ${machine_key} /f /reg:64
                RESULT_VARIABLE deleted OUTPUT_VARIABLE output ERROR_VARIABLE output)
execute_process(COMMAND ${WINE} "C:\\windows\\system32\\reg.exe" query ${machine_key} /reg:64
                RESULT_VARIABLE queried OUTPUT_VARIABLE query_output ERROR_VARIABLE query_output)
if(queried EQUAL 0)
    message(FATAL_ERROR "cannot remove ${machine_key} (reg delete: ${deleted}):\n${output}\n${query_output}")
endif()
zvcheck(1 "FAIL  consent \"eula\"[^\n]*missing" machine)
foreach(kind ioc ior)
    file(REMOVE "${results}/sdk-samples-${kind}")
endforeach()
