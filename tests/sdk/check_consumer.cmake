# An integrator's first try, from the product and SDK archives alone:
#   - the SDK's headers compile on their own (C++11 with GCC and with clang for
#     the Microsoft ABI; the collector header and orvik/results.h also as C99),
#     and orvik/results.h agrees with results.md (check_results.cmake);
#   - a host built with MinGW-w64 GCC, and the same host built with clang for
#     the Microsoft ABI without a C runtime at -O2 and at -O0 (static
#     configuration objects, no function of its own but its entry point),
#     each with the sample collector, send the four events of the SDK's
#     events.md, and the collector receives exactly the examples shown there;
#   - the host's configuration object gives the log folder through
#     istring::assign, so each run also leaves its log file there; one more
#     run of each host takes the configuration from a zvorvik.dll built from
#     the SDK by the same compiler, through its export `orvik`, and one offers
#     a configuration object that overrides nothing and logs nothing;
#   - the samples build on the SDK's CMake package and send the four events on
#     a machine set up by test-machine.reg (check_samples.cmake).
#   cmake -DARCHIVES=<folder of the archives> | -DBUILD_DIR=<build folder to lay them out from>
#         -DSOURCE_DIR=... -DOUT_DIR=... -DVERSION=... -DTOOLS=<file> -P check_consumer.cmake
# TOOLS sets CXX and CC (MinGW g++ and gcc), CLANGXX, LLD_LINK, OBJDUMP,
# WIN_LIBS (the import libraries of kernel32, shell32 and advapi32) and WINE
# (the build's wine-run: wine64, and a start again when Wine failed to start
# the program). The Wine environment (WINEPREFIX and the rest) comes from the
# caller.
cmake_minimum_required(VERSION 3.25)
include(${TOOLS})

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${what} failed (${result}):\n${command}\n${output}")
    endif()
endfunction()

# read_logs(<folder> <host file name> <out-var>): the text of that host's log
# files in a folder.
function(read_logs folder host_name out_var)
    file(GLOB log_files ${folder}/${host_name}@zvzph.dll---*---.log)
    set(log "")
    foreach(log_file IN LISTS log_files)
        file(READ ${log_file} text)
        string(APPEND log "${text}")
    endforeach()
    set(${out_var} "${log}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})
if(BUILD_DIR)
    # What scripts/package does after its build: install, then the archives.
    run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${OUT_DIR}/install)
    run("making the archives" ${CMAKE_COMMAND} -DSTAGE=${OUT_DIR}/install -DOUT=${OUT_DIR}/archives
        -DLIST=${BUILD_DIR}/archives.list -DSOURCE_DIR=${SOURCE_DIR} -P ${SOURCE_DIR}/packaging/archives.cmake)
    set(ARCHIVES ${OUT_DIR}/archives)
endif()
set(product ${OUT_DIR}/unpacked/product)
set(sdk ${OUT_DIR}/unpacked/sdk)
foreach(pair "zvzph-${VERSION}-win64.zip;${product}" "zvzph-${VERSION}-win64-sdk.zip;${sdk}")
    list(GET pair 0 archive)
    list(GET pair 1 folder)
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ARCHIVES}/${archive} WORKING_DIRECTORY ${folder}
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot unpack ${ARCHIVES}/${archive}")
    endif()
endforeach()

# Each header on its own: C++11 with both compilers, the collector's also C99.
set(warnings -Wall -Wextra -Werror)
set(msvc_abi --target=x86_64-pc-windows-msvc -ffreestanding -fno-builtin -fno-exceptions -fno-rtti
             -fno-threadsafe-statics)
file(GLOB_RECURSE headers RELATIVE ${sdk}/inc ${sdk}/inc/*.h)
foreach(header IN LISTS headers)
    file(WRITE ${OUT_DIR}/header.cpp "#include <${header}>\n")
    run("g++ -std=c++11 on ${header}" ${CXX} -std=c++11 -pedantic ${warnings} -fsyntax-only -I${sdk}/inc ${OUT_DIR}/header.cpp)
    run("clang++ (MSVC ABI) -std=c++11 on ${header}"
        ${CLANGXX} ${msvc_abi} -std=c++11 ${warnings} -fsyntax-only -I${sdk}/inc ${OUT_DIR}/header.cpp)
endforeach()
foreach(header qelvo/collector.h orvik/results.h)
    file(WRITE ${OUT_DIR}/header.c "#include <${header}>\n")
    run("gcc -std=c99 on ${header}" ${CC} -std=c99 -pedantic ${warnings} -fsyntax-only -I${sdk}/inc ${OUT_DIR}/header.c)
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/check_results.cmake)

# The hosts, each in a folder with the product's DLL and the C collector:
# MinGW-w64 GCC, and clang for the Microsoft ABI at -O2 and at -O0.
set(here ${CMAKE_CURRENT_LIST_DIR})
set(hosts gcc clang clang-O0)
foreach(host IN LISTS hosts)
    file(MAKE_DIRECTORY ${OUT_DIR}/${host})
    file(COPY ${product}/zvzph.dll DESTINATION ${OUT_DIR}/${host})
    run("the C collector" ${CC} -std=c99 -O2 ${warnings} -shared -I${sdk}/inc ${sdk}/samples/collector/qelvo.c
        -o ${OUT_DIR}/${host}/qelvo.dll)
endforeach()
run("the GCC host" ${CXX} -std=c++11 -O2 ${warnings} -I${sdk}/inc ${here}/host.cpp -o ${OUT_DIR}/gcc/host.exe
    -static -lshell32 -ladvapi32)
run("the GCC zvorvik.dll" ${CXX} -std=c++11 -O2 ${warnings} -I${sdk}/inc -shared ${here}/zvorvik.cpp
    -o ${OUT_DIR}/gcc/zvorvik.dll -static)
# Without a C runtime the host links its objects, the system's import
# libraries and nothing else: no operator delete, atexit or _purecall of its
# own. Nothing would run a dynamic initialiser either, so the static
# configuration objects must be constant-initialised: no object may hold one
# (.CRT$XCU, where the Microsoft ABI lists them).
foreach(pair "clang;-O2" "clang-O0;-O0")
    list(GET pair 0 host)
    list(GET pair 1 level)
    foreach(program host zvorvik)
        set(object ${OUT_DIR}/${host}/${program}.obj)
        run("the MSVC-ABI ${program} at ${level}" ${CLANGXX} ${msvc_abi} -std=c++11 ${level} ${warnings}
            -I${sdk}/inc -c ${here}/${program}.cpp -o ${object})
        execute_process(COMMAND ${OBJDUMP} -h ${object} OUTPUT_VARIABLE sections RESULT_VARIABLE result)
        if(NOT result EQUAL 0 OR sections MATCHES "\\.CRT\\$XC")
            message(FATAL_ERROR "the MSVC-ABI ${program} at ${level} needs a dynamic initialiser:\n${sections}")
        endif()
    endforeach()
    run("linking the MSVC-ABI host at ${level}" ${LLD_LINK} /nologo /nodefaultlib /machine:x64 /subsystem:console
        /entry:host_start ${OUT_DIR}/${host}/host.obj ${WIN_LIBS} /out:${OUT_DIR}/${host}/host.exe)
    run("linking the MSVC-ABI zvorvik.dll at ${level}" ${LLD_LINK} /nologo /nodefaultlib /machine:x64 /dll /noentry
        ${OUT_DIR}/${host}/zvorvik.obj ${WIN_LIBS} /out:${OUT_DIR}/${host}/zvorvik.dll)
endforeach()

# The product values and consent of the examples: the SDK's
# test-machine.reg (REGEDIT5, UTF-16LE with a byte-order mark), its keys moved
# into a key of this test's own that the hosts put in place of
# HKEY_LOCAL_MACHINE; the sample reports where the scanner leaves its results.
set(machine_reg ${sdk}/samples/test-machine.reg)
file(READ ${machine_reg} bom LIMIT 2 HEX)
file(STRINGS ${machine_reg} machine_lines ENCODING UTF-16LE)
list(GET machine_lines 0 machine_header)
if(NOT bom STREQUAL "fffe" OR NOT machine_header STREQUAL "Windows Registry Editor Version 5.00")
    message(FATAL_ERROR "${machine_reg} is not a REGEDIT5 file in UTF-16LE with a byte-order mark")
endif()
set(hklm "Software\\zvzph-sdk-consumer")
set(values "REGEDIT4\n\n[-HKEY_CURRENT_USER\\${hklm}]\n")
foreach(line IN LISTS machine_lines)
    if(line MATCHES "^\\[HKEY_LOCAL_MACHINE\\\\(.*)\\]$")
        string(APPEND values "\n[HKEY_CURRENT_USER\\${hklm}\\${CMAKE_MATCH_1}]\n")
    elseif(line MATCHES "^\"")
        string(APPEND values "${line}\n")
    endif()
endforeach()
file(WRITE ${OUT_DIR}/values.reg "${values}")
run("importing the product values" ${WINE} "C:\\windows\\system32\\reg.exe" import "Z:${OUT_DIR}/values.reg")
set(results "$ENV{WINEPREFIX}/drive_c/ProgramData/Zentravo Tavrin/.results")
file(MAKE_DIRECTORY "${results}")
foreach(scan ioc-sample ior-sample)
    file(COPY_FILE ${sdk}/samples/reports/${scan}.json "${results}/${scan}")
endforeach()

# The examples of events.md: the host's arguments and the event received.
file(READ ${sdk}/docs/events.md page)
set(examples)
set(count 0)
while(TRUE)
    string(FIND "${page}" "<!-- example: " at)
    if(at EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${page}" ${at} -1 page)
    string(FIND "${page}" " -->\n```json\n" end)
    math(EXPR length "${end} - 14")
    string(SUBSTRING "${page}" 14 ${length} arguments)
    math(EXPR start "${end} + 13")
    string(SUBSTRING "${page}" ${start} -1 page)
    string(FIND "${page}" "\n```" end)
    string(SUBSTRING "${page}" 0 ${end} example_${count})
    set(shown_${count} "${arguments}")
    separate_arguments(arguments_${count} UNIX_COMMAND "${arguments}")
    math(EXPR count "${count} + 1")
endwhile()
if(NOT count EQUAL 4)
    message(FATAL_ERROR "the SDK's events.md has ${count} examples, not 4")
endif()

math(EXPR last "${count} - 1")
foreach(host IN LISTS hosts)
    set(logs ${OUT_DIR}/${host}/logs)
    foreach(index RANGE ${last})
        file(REMOVE ${OUT_DIR}/${host}/received.jsonl)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env "SDK_HOST_HKLM=${hklm}" "SDK_HOST_LOG_FOLDER=Z:${logs}"
                    ${WINE} ${OUT_DIR}/${host}/host.exe --type=zph ${arguments_${index}}
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
        if(NOT output MATCHES "run_ returned 0")
            message(FATAL_ERROR "${host} host, ${shown_${index}}: exit ${result}\n${output}${errors}")
        endif()
        file(STRINGS ${OUT_DIR}/${host}/received.jsonl received ENCODING UTF-8)
        list(LENGTH received lines)
        if(NOT lines EQUAL 1)
            message(FATAL_ERROR "${host} host, ${shown_${index}}: the collector received ${lines} events")
        endif()
        string(JSON same EQUAL "${received}" "${example_${index}}")
        if(NOT same)
            message(FATAL_ERROR "${host} host, ${shown_${index}}: the collector received\n${received}\n"
                                "where events.md shows\n${example_${index}}")
        endif()
        message(STATUS "${host} host: ${shown_${index}}: received as events.md shows")
    endforeach()
    # The folder came through the host's configuration object and
    # istring::assign: each run logged its event there.
    read_logs(${logs} host.exe log)
    foreach(event m_feature_opened m_product_updated m_ioc_scan_ran m_ior_scan_ran)
        if(NOT log MATCHES "'${event}'=ok")
            message(FATAL_ERROR "${host} host: no line '${event}'=ok in the log files of ${logs}")
        endif()
    endforeach()

    # The configuration through zvorvik.dll's export `orvik` instead: the
    # host offers none and loads zvorvik.dll first.
    set(logs ${OUT_DIR}/${host}/logs-via-zvorvik)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "SDK_HOST_HKLM=${hklm}" "SDK_HOST_LOG_FOLDER=Z:${logs}" SDK_HOST_CONFIG_VIA=zvorvik
                ${WINE} ${OUT_DIR}/${host}/host.exe --type=zph ${arguments_0}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    read_logs(${logs} host.exe log)
    if(NOT output MATCHES "run_ returned 0" OR NOT log MATCHES "'m_feature_opened'=ok")
        message(FATAL_ERROR "${host} host with the configuration from zvorvik.dll: exit ${result}\n${output}${errors}\n"
                            "log: ${log}")
    endif()
    message(STATUS "${host} host: the configuration came from zvorvik.dll's export orvik")

    # A configuration object that overrides nothing: the SDK's get answers
    # false for every key, so the run succeeds and logs nothing.
    set(logs ${OUT_DIR}/${host}/logs-silent)
    file(MAKE_DIRECTORY ${logs})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "SDK_HOST_HKLM=${hklm}" "SDK_HOST_LOG_FOLDER=Z:${logs}" SDK_HOST_CONFIG_VIA=silent
                ${WINE} ${OUT_DIR}/${host}/host.exe --type=zph ${arguments_0}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    file(GLOB written ${logs}/*)
    if(NOT output MATCHES "run_ returned 0" OR written)
        message(FATAL_ERROR "${host} host with a configuration that knows no key: exit ${result}\n${output}${errors}\n"
                            "written: ${written}")
    endif()
    message(STATUS "${host} host: a configuration that overrides nothing runs without logging")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/check_samples.cmake)
