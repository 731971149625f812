# Running the Windows binaries of this build under Wine.
#
# Every Wine call of the build and of CTest uses one private prefix inside the
# build tree and one environment, so a developer's own ~/.wine is never touched.

# ZV_WINE_LOADER and ZV_WINE_SERVER: see prerequisites.cmake.
set(ZV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(ZV_WINETMP ${CMAKE_BINARY_DIR}/winetmp)
file(MAKE_DIRECTORY ${ZV_WINETMP})

# The checked build keeps Wine's heap errors: with the flags that
# cmake/heap-check-flags sets, they are what wine-run fails a test on.
if(ZV_CHECKED)
    set(ZV_WINEDEBUG -all,err+heap)
else()
    set(ZV_WINEDEBUG -all)
endif()
# Every Windows program the build and the tests start from the Linux side runs
# through wine-run, which starts a program again only when its Wine process
# failed to start, and notes each such start in wine-start-retries.log.
set(ZV_WINE_RETRY_LOG ${CMAKE_BINARY_DIR}/wine-start-retries.log)
set(ZV_WINE_ENV
    WINEPREFIX=${ZV_WINEPREFIX}
    TMPDIR=${ZV_WINETMP}
    WINEDEBUG=${ZV_WINEDEBUG}
    WINEDLLOVERRIDES=mscoree,mshtml,winedbg.exe=d
    LC_ALL=C.UTF-8
    ZV_WINE_RETRY_LOG=${ZV_WINE_RETRY_LOG})
set(ZV_WINE_RUN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/wine-run)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env ${ZV_WINE_ENV} /bin/sh ${ZV_WINE_RUN_SCRIPT} ${ZV_WINE_LOADER})

# The same as one program, for the test scripts that start Windows programs
# themselves (execute_process, in the caller's Wine environment):
#   <build>/wine-run <program> [arguments...]
set(ZV_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(CONFIGURE OUTPUT ${ZV_WINE_RUN}
     CONTENT "#!/bin/sh\nexec /bin/sh '${ZV_WINE_RUN_SCRIPT}' '${ZV_WINE_LOADER}' \"$@\"\n")
file(CHMOD ${ZV_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)

# Another prefix of the build, <build>/wineprefix-<name>, for tests whose load
# on the stage's one server would slow the other tests, and theirs by them
# (zv_add_wine_prefix below): its directory, its environment (the stage's
# with only WINEPREFIX changed) and the command that runs a program on it.
function(zv_wine_prefix_of name out_dir out_env out_emulator)
    set(dir ${CMAKE_BINARY_DIR}/wineprefix-${name})
    list(TRANSFORM ZV_WINE_ENV REPLACE "^WINEPREFIX=.*" "WINEPREFIX=${dir}" OUTPUT_VARIABLE env)
    set(${out_dir} ${dir} PARENT_SCOPE)
    set(${out_env} ${env} PARENT_SCOPE)
    set(${out_emulator} /usr/bin/env ${env} /bin/sh ${ZV_WINE_RUN_SCRIPT} ${ZV_WINE_LOADER} PARENT_SCOPE)
endfunction()

# Boots a prefix once, serially: Wine processes that start together on a cold
# prefix race each other. The target <target> stands for the booted prefix;
# test programs depend on it so that the test discovery after each link finds
# a ready prefix. A failed boot fails this step, shows Wine's output and
# writes no stamp. The arguments after the comment are the prefix's
# environment.
function(zv_boot_wine_prefix target dir comment)
    get_filename_component(name ${dir} NAME)
    add_custom_command(
        OUTPUT ${dir}/.zv-booted
        COMMAND /bin/sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/boot-wine-prefix.sh ${dir}/.zv-booted
                ${CMAKE_BINARY_DIR}/${name}-boot.log ${ZV_WINE_LOADER} ${ZV_WINE_SERVER} ${ARGN}
        COMMENT "${comment}"
        VERBATIM)
    add_custom_target(${target} DEPENDS ${dir}/.zv-booted)
endfunction()
zv_boot_wine_prefix(wine_prefix ${ZV_WINEPREFIX} "Booting the private Wine prefix" ${ZV_WINE_ENV})

# CTest fixture <fixture>: one persistent server for the whole test run on
# the prefix of the environment given after the names, started by the test
# <name>.start and stopped at the end by <name>.stop.
# The server must not inherit CTest's output pipes, or CTest waits for it forever;
# a server already running (from an earlier run) serves as well. A server that
# is only passing through (the build's test discovery leaves one that exits a
# few seconds after its last program) is waited for first: -p would fail
# beside it, and the tests would then run on servers that come and go.
function(zv_add_wine_server_fixture name fixture)
    add_test(NAME ${name}.start
        COMMAND /bin/sh -c "timeout 30 \"$1\" -w </dev/null >/dev/null 2>&1; \"$1\" -p </dev/null >/dev/null 2>&1; \"$2\" cmd /c exit 0 </dev/null >/dev/null 2>&1"
                sh ${ZV_WINE_SERVER} ${ZV_WINE_LOADER})
    add_test(NAME ${name}.stop COMMAND /bin/sh -c "\"$1\" -k </dev/null >/dev/null 2>&1 || true" sh ${ZV_WINE_SERVER})
    set_tests_properties(${name}.start ${name}.stop PROPERTIES ENVIRONMENT "${ARGN}" LABELS wine)
    set_tests_properties(${name}.start PROPERTIES FIXTURES_SETUP ${fixture})
    set_tests_properties(${name}.stop PROPERTIES FIXTURES_CLEANUP ${fixture})
endfunction()

# A prefix and server of their own for the tests of one or more programs
# (zv_add_gtest's WINE_PREFIX <name>): booted by the target wine_prefix_<name>,
# its server kept up by the fixture wine-<name>.
function(zv_add_wine_prefix name)
    zv_wine_prefix_of(${name} dir env emulator)
    zv_boot_wine_prefix(wine_prefix_${name} ${dir} "Booting the Wine prefix '${name}'" ${env})
    zv_add_wine_server_fixture(wine.${name} wine-${name} ${env})
endfunction()

# The stage's own prefix: its server, the folders every test relies on, and in
# the checked build the heap checking.
function(zv_add_wine_fixture)
    zv_add_wine_server_fixture(wine wine ${ZV_WINE_ENV})
    # The product folders under the prefix's ProgramData, made once for the
    # run, so that the scan tests, which run side by side, each only add and
    # remove reports of their own there; and the root of the tests' scratch
    # folders (tests/support/test_files.h). Both from the Linux side: no Wine
    # process needed.
    add_test(NAME wine.product_folders
        COMMAND ${CMAKE_COMMAND} -E make_directory "${ZV_WINEPREFIX}/drive_c/ProgramData/Zentravo Tavrin/.results"
                "${ZV_WINEPREFIX}/drive_c/zvzph-tests")
    set_tests_properties(wine.product_folders PROPERTIES FIXTURES_SETUP wine)
    set(fixture_tests wine.product_folders)
    # The checked build: full heap checking for every program of the build,
    # set on the running server before any test starts.
    if(ZV_CHECKED)
        add_test(NAME wine.heap_check_flags
            COMMAND /bin/sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/heap-check-flags ${ZV_WINE_RUN} ${ZV_BIN_DIR}
                    ${CMAKE_BINARY_DIR}/heap-check-flags.reg)
        set_tests_properties(wine.heap_check_flags PROPERTIES
            ENVIRONMENT "${ZV_WINE_ENV}" FIXTURES_SETUP wine DEPENDS wine.start)
        list(APPEND fixture_tests wine.heap_check_flags)
    endif()
    set_tests_properties(${fixture_tests} PROPERTIES LABELS wine)
endfunction()
