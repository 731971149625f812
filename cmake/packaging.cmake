# What ships and what does not. `cmake --install` lays out one folder per
# install component, and scripts/package makes one archive of each:
#   product/               zvzph.dll, NOTICES.txt, SHA256SUMS: the product alone
#   symbols/               zvzph.dll.debug, for resolving addresses from the field
#   sdk/                   the contracts (inc/orvik, inc/qelvo), the integrator's docs and
#                          the checker bin/zvcheck.exe
#   standins-for-testing/  the stand-in host, collector and zvorvik.dll, a sample
#                          configuration and the sample reports: in an archive of
#                          their own for testing, never installed with the product
set(ZV_STANDINS_INSTALL_DIR standins-for-testing)
# The integrator's docs the SDK carries: every page they link to is among them.
set(ZV_SDK_DOCS integration security events results settings reports routines)
set(ZV_SAMPLE_REPORTS
    ${PROJECT_SOURCE_DIR}/samples/reports/ioc-sample.json
    ${PROJECT_SOURCE_DIR}/samples/reports/ior-sample.json
    ${PROJECT_SOURCE_DIR}/samples/reports/README.md)

# The licences of everything linked into the module, from the Debian
# packages' copyright files of this machine.
set(ZV_NOTICES ${CMAKE_BINARY_DIR}/NOTICES.txt)
add_custom_command(
    OUTPUT ${ZV_NOTICES}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ZV_NOTICES} -DHEAD=${PROJECT_SOURCE_DIR}/packaging/NOTICES.head.txt
            -P ${PROJECT_SOURCE_DIR}/packaging/notices.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/NOTICES.head.txt ${PROJECT_SOURCE_DIR}/packaging/notices.cmake
    COMMENT "Writing NOTICES.txt"
    VERBATIM)
add_custom_target(notices ALL DEPENDS ${ZV_NOTICES})

install(TARGETS zvzph RUNTIME DESTINATION product COMPONENT product)
install(FILES ${ZV_NOTICES} DESTINATION product COMPONENT product)
# SHA256SUMS of what was just installed, in the form `sha256sum -c` reads.
install(CODE [[
    set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/product")
    set(sums "")
    foreach(name NOTICES.txt zvzph.dll)
        file(SHA256 "${folder}/${name}" hash)
        string(APPEND sums "${hash}  ${name}\n")
    endforeach()
    message(STATUS "Writing: ${folder}/SHA256SUMS")
    file(WRITE "${folder}/SHA256SUMS" "${sums}")
]] COMPONENT product)

install(FILES $<TARGET_FILE:zvzph>.debug DESTINATION symbols COMPONENT symbols)

# The SDK: the peers' own declarations of the contracts (sdk/include; inc/,
# the module's implementation headers with the logger (orvik/logging) and
# the Win32 guards (orvik/win), is not shipped), the collector
# header written from the module's entry-point list, the SDK's README, the
# integrator's docs and the sample reports.
set(ZV_COLLECTOR_HEADER ${CMAKE_BINARY_DIR}/sdk/qelvo/collector.h)
add_custom_command(
    OUTPUT ${ZV_COLLECTOR_HEADER}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/inc/qelvo/entry_points.h -DOUTPUT=${ZV_COLLECTOR_HEADER}
            -P ${PROJECT_SOURCE_DIR}/packaging/collector_header.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/inc/qelvo/entry_points.h ${PROJECT_SOURCE_DIR}/packaging/collector_header.cmake
    COMMENT "Writing the SDK's qelvo/collector.h"
    VERBATIM)
add_custom_target(sdk_collector_header ALL DEPENDS ${ZV_COLLECTOR_HEADER})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/include/orvik DESTINATION sdk/inc COMPONENT sdk
        FILES_MATCHING PATTERN "*.h")
install(FILES ${ZV_COLLECTOR_HEADER} DESTINATION sdk/inc/qelvo COMPONENT sdk)
install(FILES ${PROJECT_SOURCE_DIR}/sdk/README.md DESTINATION sdk COMPONENT sdk)
foreach(doc ${ZV_SDK_DOCS})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${doc}.md DESTINATION sdk/docs COMPONENT sdk)
endforeach()
install(FILES ${ZV_SAMPLE_REPORTS} DESTINATION sdk/samples/reports COMPONENT sdk)
install(TARGETS zvcheck RUNTIME DESTINATION sdk/bin COMPONENT sdk)
# The samples an integrator builds: a host, a collector and a test machine's
# registry values.
install(FILES ${PROJECT_SOURCE_DIR}/samples/README.md ${PROJECT_SOURCE_DIR}/samples/test-machine.reg
        DESTINATION sdk/samples COMPONENT sdk)
foreach(sample host collector)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/${sample} DESTINATION sdk/samples COMPONENT sdk)
endforeach()
# The CMake package (find_package(zvzph 2.0 CONFIG)), with the cross
# toolchain file the tree builds with beside it.
include(CMakePackageConfigHelpers)
set(ZV_PACKAGE_VERSION_FILE ${CMAKE_BINARY_DIR}/sdk/zvzph-config-version.cmake)
write_basic_package_version_file(${ZV_PACKAGE_VERSION_FILE} VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/cmake/zvzph-config.cmake ${ZV_PACKAGE_VERSION_FILE}
              ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
        DESTINATION sdk/lib/cmake/zvzph COMPONENT sdk)

install(TARGETS zvhost zvorvik qelvo qelvo_spool_view
        RUNTIME DESTINATION ${ZV_STANDINS_INSTALL_DIR} COMPONENT standins)
install(FILES ${PROJECT_SOURCE_DIR}/standins/FOR-TESTING.txt
        DESTINATION ${ZV_STANDINS_INSTALL_DIR} RENAME README.txt COMPONENT standins)
install(FILES ${ZV_NOTICES} DESTINATION ${ZV_STANDINS_INSTALL_DIR} COMPONENT standins)
install(FILES ${PROJECT_SOURCE_DIR}/standins/zvconfig.sample.ini
        DESTINATION ${ZV_STANDINS_INSTALL_DIR}/samples RENAME zvconfig.ini COMPONENT standins)
install(FILES ${ZV_SAMPLE_REPORTS}
        DESTINATION ${ZV_STANDINS_INSTALL_DIR}/samples/reports COMPONENT standins)

# The archives: `cmake --build <folder> --target archives` installs everything
# it has just built into <folder>/install and zips each component folder into
# <folder>/archives, with their SHA256SUMS.
set(ZV_ARCHIVE_LIST ${CMAKE_BINARY_DIR}/archives.list)
file(WRITE ${ZV_ARCHIVE_LIST}
    "zvzph-${PROJECT_VERSION}-win64.zip product\n"
    "zvzph-${PROJECT_VERSION}-win64-symbols.zip symbols\n"
    "zvzph-${PROJECT_VERSION}-win64-sdk.zip sdk\n"
    "zvzph-${PROJECT_VERSION}-win64-standins.zip ${ZV_STANDINS_INSTALL_DIR}\n")
add_custom_target(archives
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/install
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${CMAKE_BINARY_DIR}/install
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${CMAKE_BINARY_DIR}/install -DOUT=${CMAKE_BINARY_DIR}/archives
            -DLIST=${ZV_ARCHIVE_LIST} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -P ${PROJECT_SOURCE_DIR}/packaging/archives.cmake
    COMMENT "Installing into ${CMAKE_BINARY_DIR}/install and making the archives"
    VERBATIM)
add_dependencies(archives zvzph zvhost zvorvik qelvo qelvo_spool_view zvcheck notices sdk_collector_header)
