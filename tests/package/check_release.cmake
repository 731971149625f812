# The signed release as scripts/package makes it, twice, from clean build
# folders at two different paths one after the other, signed with a
# throwaway certificate made here: every archive and every installed file has
# the same SHA-256 in both (the signed DLLs too); each archive holds its
# component's files in sorted order, the product archive exactly zvzph.dll,
# NOTICES.txt and SHA256SUMS; no shipped file holds a build path; the SDK's
# headers compile on their own; osslsigncode verifies the shipped DLL against
# the certificate; the shipped DLL is the one that this build's tests ran,
# signed; and the signed DLL loads and sends the four events from the
# archives alone (the SDK consumer check; TOOLS as that check takes it).
#   cmake -DSOURCE_DIR=... -DOUT_DIR=... -DVERSION=... -DDLL=<built zvzph.dll> -DCXX=<cross compiler>
#         -DTOOLS=<file> -P check_release.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/shipped_files.cmake)

file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR}/key)
set(key ${OUT_DIR}/key)
set(password "not-a-secret")
execute_process(
    COMMAND openssl req -x509 -newkey rsa:2048 -nodes -keyout ${key}/key.pem -out ${key}/cert.pem -days 2
            -subj "/CN=zvzph throwaway signing certificate" -addext "extendedKeyUsage=codeSigning"
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
execute_process(
    COMMAND openssl pkcs12 -export -inkey ${key}/key.pem -in ${key}/cert.pem -out ${key}/signing.p12
            -passout pass:${password}
    COMMAND_ERROR_IS_FATAL ANY)
set(signing ZV_SIGN_PKCS12=${key}/signing.p12 ZV_SIGN_PASSWORD=${password})

set(builds ${OUT_DIR}/one ${OUT_DIR}/a-second-folder/with-a-longer-path)
foreach(build IN LISTS builds)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${signing} ${SOURCE_DIR}/scripts/package ${build}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "scripts/package ${build} failed:\n${output}")
    endif()
    message(STATUS "scripts/package ${build}:\n${output}")
endforeach()
list(GET builds 0 first)
list(GET builds 1 second)

# The same bytes in both, file by file.
foreach(folder archives install)
    zv_files_below(${first}/${folder} first_files)
    zv_files_below(${second}/${folder} second_files)
    zv_expect_equal_lists("files of ${folder}/ in the two builds" second_files first_files)
    foreach(file IN LISTS first_files)
        file(SHA256 ${first}/${folder}/${file} first_hash)
        file(SHA256 ${second}/${folder}/${file} second_hash)
        if(NOT first_hash STREQUAL second_hash)
            message(FATAL_ERROR "${folder}/${file} differs between the two builds: ${first_hash} ${second_hash}")
        endif()
    endforeach()
endforeach()

# What each archive holds: its component's installed files, in sorted order.
zv_expected_layout(${SOURCE_DIR} layout)
set(root zvzph-${VERSION}-win64)
foreach(pair "${root}.zip;product" "${root}-symbols.zip;symbols" "${root}-sdk.zip;sdk"
             "${root}-standins.zip;standins-for-testing")
    list(GET pair 0 archive)
    list(GET pair 1 component)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${first}/archives/${archive}
                    RESULT_VARIABLE result OUTPUT_VARIABLE listing OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot list ${archive}")
    endif()
    string(REPLACE "\n" ";" entries "${listing}")
    set(expected)
    foreach(file IN LISTS layout)
        if(file MATCHES "^${component}/(.+)$")
            list(APPEND expected ${CMAKE_MATCH_1})
        endif()
    endforeach()
    zv_expect_equal_lists("${archive}" entries expected)

    set(unpacked ${OUT_DIR}/unpacked/${component})
    file(MAKE_DIRECTORY ${unpacked})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${first}/archives/${archive}
                    WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot unpack ${archive}")
    endif()
    foreach(file IN LISTS entries)
        zv_fail_if_build_paths(${unpacked}/${file} ${SOURCE_DIR} ${first} ${second})
    endforeach()
    string(REPLACE "\n" "\n  " listing "${listing}")
    message(STATUS "${archive}:\n  ${listing}")
endforeach()
zv_check_sums(${OUT_DIR}/unpacked/product)

# Each contract of the SDK compiles on its own, from the SDK alone.
set(sdk ${OUT_DIR}/unpacked/sdk)
zv_files_below(${sdk}/inc headers)
foreach(header IN LISTS headers)
    file(WRITE ${OUT_DIR}/sdk_header.cpp "#include \"${header}\"\n")
    execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I${sdk}/inc ${OUT_DIR}/sdk_header.cpp
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the SDK's ${header} does not compile on its own:\n${output}")
    endif()
endforeach()

set(shipped_dll ${OUT_DIR}/unpacked/product/zvzph.dll)
execute_process(COMMAND osslsigncode verify -CAfile ${key}/cert.pem -in ${shipped_dll}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "Signature verification: ok")
    message(FATAL_ERROR "osslsigncode does not verify the shipped zvzph.dll:\n${output}")
endif()
message(STATUS "osslsigncode verify -CAfile cert.pem -in zvzph.dll:\n${output}")

# The DLL the tests ran, signed as scripts/package signs (same key, the
# commit's time), is the shipped one byte for byte.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(signing_time $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct OUTPUT_VARIABLE signing_time
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(
    COMMAND osslsigncode sign -pkcs12 ${key}/signing.p12 -pass ${password} -h sha256 -time ${signing_time}
            -n "Zentravo Tavrin" -in ${DLL} -out ${OUT_DIR}/tested-signed.dll
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
file(SHA256 ${OUT_DIR}/tested-signed.dll tested)
file(SHA256 ${shipped_dll} shipped)
if(NOT tested STREQUAL shipped)
    message(FATAL_ERROR "the shipped zvzph.dll (${shipped}) is not the one the tests ran, signed (${tested})")
endif()

# The signed DLL at work: the SDK consumer check on the first build's archives.
execute_process(
    COMMAND ${CMAKE_COMMAND} -DARCHIVES=${first}/archives -DOUT_DIR=${OUT_DIR}/consumer -DVERSION=${VERSION}
            -DSOURCE_DIR=${SOURCE_DIR} -DTOOLS=${TOOLS} -P ${SOURCE_DIR}/tests/sdk/check_consumer.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the signed release does not work for the SDK consumer:\n${output}")
endif()
message(STATUS "the signed zvzph.dll sends the four events:\n${output}")
