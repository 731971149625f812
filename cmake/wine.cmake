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
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env ${ZV_WINE_ENV} /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run ${ZV_WINE_LOADER})
# The same as one program, for the test scripts that start Windows programs
# themselves (execute_process, in the caller's Wine environment):
#   <build>/wine-run <program> [arguments...]
set(ZV_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(CONFIGURE OUTPUT ${ZV_WINE_RUN}
     CONTENT "#!/bin/sh\nexec /bin/sh '${CMAKE_CURRENT_LIST_DIR}/wine-run' '${ZV_WINE_LOADER}' \"$@\"\n")
file(CHMOD ${ZV_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)

# Boots the prefix once, serially: Wine processes that start together on a cold
# prefix race each other. Test programs depend on this target so that the
# test discovery after each link finds a ready prefix.
# A failed boot fails this step, shows Wine's output and writes no stamp.
set(ZV_WINE_STAMP ${ZV_WINEPREFIX}/.zv-booted)
add_custom_command(
    OUTPUT ${ZV_WINE_STAMP}
    COMMAND /bin/sh ${CMAKE_CURRENT_LIST_DIR}/boot-wine-prefix.sh ${ZV_WINE_STAMP} ${CMAKE_BINARY_DIR}/wineprefix-boot.log
            ${ZV_WINE_LOADER} ${ZV_WINE_SERVER} ${ZV_WINE_ENV}
    COMMENT "Booting the private Wine prefix"
    VERBATIM)
add_custom_target(wine_prefix DEPENDS ${ZV_WINE_STAMP})

# CTest fixture: one persistent server for the whole test run, stopped at the end.
# The server must not inherit CTest's output pipes, or CTest waits for it forever;
# a server already running (from an earlier run) serves as well. A server that
# is only passing through (the build's test discovery leaves one that exits a
# few seconds after its last program) is waited for first: -p would fail
# beside it, and the tests would then run on servers that come and go.
function(zv_add_wine_fixture)
    add_test(NAME wine.start
        COMMAND /bin/sh -c "timeout 30 \"$1\" -w </dev/null >/dev/null 2>&1; \"$1\" -p </dev/null >/dev/null 2>&1; \"$2\" cmd /c exit 0 </dev/null >/dev/null 2>&1"
                sh ${ZV_WINE_SERVER} ${ZV_WINE_LOADER})
    add_test(NAME wine.stop COMMAND /bin/sh -c "\"$1\" -k </dev/null >/dev/null 2>&1 || true" sh ${ZV_WINE_SERVER})
    set_tests_properties(wine.start wine.stop PROPERTIES ENVIRONMENT "${ZV_WINE_ENV}")
    set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
    set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
    # The product folders under the prefix's ProgramData, made once for the
    # run, so that the scan tests, which run side by side, each only add and
    # remove reports of their own there; and the root of the tests' scratch
    # folders (tests/support/test_files.h). Both from the Linux side: no Wine
    # process needed.
    add_test(NAME wine.product_folders
        COMMAND ${CMAKE_COMMAND} -E make_directory "${ZV_WINEPREFIX}/drive_c/ProgramData/Zentravo Tavrin/.results"
                "${ZV_WINEPREFIX}/drive_c/zvzph-tests")
    set_tests_properties(wine.product_folders PROPERTIES FIXTURES_SETUP wine)
    set(fixture_tests wine.start wine.stop wine.product_folders)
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
