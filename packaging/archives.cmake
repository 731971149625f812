# Makes one ZIP archive of each folder that `cmake --install` laid out, the
# same bytes from the same commit wherever and whenever it runs: entries in
# sorted order, every time in them the commit's time (SOURCE_DATE_EPOCH if
# set, else the time of the source tree's last commit, else 1980-01-01, the
# earliest time a ZIP entry can hold), DOS times in UTC. Writes SHA256SUMS of
# the archives beside them.
#   cmake -DSTAGE=<install prefix> -DOUT=<folder> -DLIST=<archives file> -DSOURCE_DIR=<tree>
#         -P archives.cmake
# LIST holds one "<archive name> <folder below STAGE>" per line.
cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
                    RESULT_VARIABLE result OUTPUT_VARIABLE epoch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
        set(epoch 315532800)
    endif()
endif()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(STRINGS ${LIST} archives)
set(sums "")
foreach(line IN LISTS archives)
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 archive)
    list(GET fields 1 folder)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${STAGE}/${folder} ${STAGE}/${folder}/*)
    if(NOT files)
        message(FATAL_ERROR "nothing to archive in ${STAGE}/${folder}")
    endif()
    list(SORT files)
    # A file's times go into the archive as they are when older than the
    # epoch (a checkout keeps old times): touched now, every one is newer.
    foreach(file IN LISTS files)
        file(TOUCH ${STAGE}/${folder}/${file})
    endforeach()
    string(REPLACE ";" "\n" entries "${files}")
    set(entry_list ${OUT}/${archive}.entries)
    file(WRITE ${entry_list} "${entries}\n")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env TZ=UTC SOURCE_DATE_EPOCH=${epoch}
                ${CMAKE_COMMAND} -E tar cf ${OUT}/${archive} --format=zip --files-from=${entry_list}
        WORKING_DIRECTORY ${STAGE}/${folder}
        RESULT_VARIABLE result)
    file(REMOVE ${entry_list})
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot make ${OUT}/${archive}")
    endif()
    file(SHA256 ${OUT}/${archive} hash)
    string(APPEND sums "${hash}  ${archive}\n")
endforeach()
file(WRITE ${OUT}/SHA256SUMS "${sums}")
