# What ships, and the ZIP that carries it:
#   product/zvzph.dll                 the product, alone
#   standins-not-shipped/             stand-ins, a sample configuration and the
#                                     sample reports, for trying the module
set(ZV_STANDINS_INSTALL_DIR standins-not-shipped)

install(TARGETS zvhost zvorvik qelvo qelvo_spool_view
        RUNTIME DESTINATION ${ZV_STANDINS_INSTALL_DIR} COMPONENT standins)
install(FILES ${PROJECT_SOURCE_DIR}/standins/NOT-SHIPPED.txt
        DESTINATION ${ZV_STANDINS_INSTALL_DIR} RENAME README.txt COMPONENT standins)
install(FILES ${PROJECT_SOURCE_DIR}/standins/zvconfig.sample.ini
        DESTINATION ${ZV_STANDINS_INSTALL_DIR}/samples RENAME zvconfig.ini COMPONENT standins)
install(FILES ${PROJECT_SOURCE_DIR}/samples/reports/ioc-sample.json
              ${PROJECT_SOURCE_DIR}/samples/reports/ior-sample.json
              ${PROJECT_SOURCE_DIR}/samples/reports/README.md
        DESTINATION ${ZV_STANDINS_INSTALL_DIR}/samples/reports COMPONENT standins)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zvzph)
set(CPACK_PACKAGE_VENDOR "Zentravo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zentravo Tavrin telemetry module")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME zvzph-${PROJECT_VERSION}-win64)
set(CPACK_COMPONENTS_ALL product standins)
include(CPack)
