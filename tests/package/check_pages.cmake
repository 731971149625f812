# The pages of the archives name only what the archives hold. Over every page
# (each .md and .txt, and the comments of each header, source, CMake and
# registry file) of the folders `cmake --install` lays out, one per archive:
#   - a relative link target must exist beside the page;
#   - no .md page names the stand-in host's switches (ZVHOST_...) or a test of
#     the source tree;
#   - a file path (a name with a file's extension after a folder, such as
#     qelvo/collector.h, or a folder ending in /) anywhere in the text, and a
#     file name with a page's or source's extension in backticks
#     (`settings.md`), must be a file or folder of some archive: the path
#     itself below an archive's root or beside the page, or the tail of one
#     (orvik/host.h for sdk/inc/orvik/host.h).
# NOTICES.txt is left out: it quotes the licences of the linked libraries as
# their authors wrote them.
#   cmake -DINSTALL_DIR=<prefix of cmake --install> -P check_pages.cmake
cmake_minimum_required(VERSION 3.25)

file(GLOB archive_roots LIST_DIRECTORIES true ${INSTALL_DIR}/*)
# Every file and folder the archives hold, relative to its archive's root.
set(held)
set(pages)
foreach(root IN LISTS archive_roots)
    if(NOT IS_DIRECTORY ${root})
        continue()
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
    list(APPEND held ${files})
    foreach(file IN LISTS files)
        if(file MATCHES "(\\.(md|txt|h|c|cpp|cmake|reg)|CMakeLists\\.txt)$" AND NOT file MATCHES "(^|/)NOTICES\\.txt$")
            list(APPEND pages ${root}/${file})
        endif()
    endforeach()
endforeach()
if(NOT pages)
    message(FATAL_ERROR "no pages below ${INSTALL_DIR}: install first")
endif()

# held_name(<name> <page folder> <out-var>)
function(held_name name folder out_var)
    string(REGEX REPLACE "/$" "" name "${name}")
    set(found FALSE)
    if(EXISTS ${folder}/${name} OR name IN_LIST held)
        set(found TRUE)
    else()
        foreach(path IN LISTS held)
            string(LENGTH "${path}" path_length)
            string(LENGTH "/${name}" tail_length)
            if(path_length GREATER tail_length)
                math(EXPR at "${path_length} - ${tail_length}")
                string(SUBSTRING "${path}" ${at} -1 tail)
                if(tail STREQUAL "/${name}")
                    set(found TRUE)
                    break()
                endif()
            endif()
        endforeach()
    endif()
    set(${out_var} ${found} PARENT_SCOPE)
endfunction()

set(file_extensions "md|h|c|cpp|cmake|txt|reg|json|ini|dll|exe|zip|debug|jsonl|log|pdb|lib|def|rc|sh|ps1|bat|py")
set(problems "")
foreach(page IN LISTS pages)
    get_filename_component(folder ${page} DIRECTORY)
    file(RELATIVE_PATH shown ${INSTALL_DIR} ${page})
    if(page MATCHES "\\.reg$")
        file(STRINGS ${page} lines ENCODING UTF-16LE)
        string(REPLACE ";" "\n" text "${lines}")
    else()
        file(READ ${page} text)
    endif()
    # Addresses on the web are no files of the archives.
    string(REGEX REPLACE "[a-z]+://[^ \n)>`\"]*" "" text "${text}")
    set(names)

    if(page MATCHES "\\.md$")
        # Nor may a page send its reader to what only the source tree has: the
        # stand-in host's switches or the names of the tree's tests.
        if(text MATCHES "(ZVHOST_[A-Z_]+|[Tt]ests? `[A-Za-z]+`)")
            string(APPEND problems "\n  ${shown} names '${CMAKE_MATCH_1}', which means nothing outside the source tree")
        endif()
        string(REGEX MATCHALL "\\]\\([^)]+\\)" links "${text}")
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\]\\(([^)#]*).*$" "\\1" target "${link}")
            if(NOT target STREQUAL "" AND NOT target MATCHES "^[a-z]+:" AND NOT EXISTS ${folder}/${target})
                string(APPEND problems "\n  ${shown} links to ${target}")
            endif()
        endforeach()
        string(REGEX REPLACE "[][;]" " " spans_text "${text}")
        string(REGEX MATCHALL "`[^`\n]+`" spans "${spans_text}")
        foreach(span IN LISTS spans)
            string(REGEX REPLACE "^`(.*)`$" "\\1" span "${span}")
            if(span MATCHES "^[A-Za-z0-9_.-]+\\.(md|h|c|cpp|cmake|txt|reg)$")
                list(APPEND names ${span})
            endif()
        endforeach()
    endif()

    # File paths in the text: a name after a folder, with a file's extension,
    # or a folder with its final slash.
    # A path that follows a slash is absolute (a machine's), and one after $,
    # > or } starts with a placeholder: neither names a file of the archives.
    # Brackets and semicolons out first: in a CMake list they join or split
    # elements.
    string(REGEX REPLACE "[][;]" " " text "${text}")
    string(REGEX MATCHALL "(^|[^$>}A-Za-z0-9_./*-])[A-Za-z0-9_.-]*[A-Za-z0-9_-]/[A-Za-z0-9_./*-]*" paths "${text}")
    foreach(path IN LISTS paths)
        string(REGEX REPLACE "^[^A-Za-z0-9_.-]" "" path "${path}")
        string(REGEX REPLACE "[.]+$" "" path "${path}")
        if(path MATCHES "/[A-Za-z0-9_-][A-Za-z0-9_.-]*\\.(${file_extensions})$" OR path MATCHES "/$")
            list(APPEND names ${path})
        elseif(path MATCHES "^[^/]+/[^/]+/.")
            # Two folders deep: a path whatever it ends in (tests/unit/x.*).
            string(REGEX REPLACE "[.]?[*]$" "" path "${path}")
            list(APPEND names ${path})
        endif()
    endforeach()

    list(REMOVE_DUPLICATES names)
    foreach(name IN LISTS names)
        held_name("${name}" ${folder} found)
        if(NOT found)
            string(APPEND problems "\n  ${shown} names ${name}")
        endif()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "the archives' pages name what no archive holds:${problems}")
endif()
list(LENGTH pages count)
message(STATUS "${count} pages of the archives name only what the archives hold")
