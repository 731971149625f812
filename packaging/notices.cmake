# Writes NOTICES.txt: the head text, then each component's Debian copyright
# file under a title, then the GPL version 3 that the GCC Runtime Library
# Exception refers to.
#   cmake -DOUTPUT=<file> -DHEAD=<file> -P notices.cmake
cmake_minimum_required(VERSION 3.25)

# Title, Debian package and its copyright file of each component, in the
# order of the head.
set(components
    "picojson" picojson-dev /usr/share/doc/picojson-dev/copyright
    "MinGW-w64 runtime" mingw-w64-x86-64-dev /usr/share/doc/mingw-w64-x86-64-dev/copyright
    "GCC runtime libraries (libgcc, libstdc++, libssp)" gcc-mingw-w64-base
        /usr/share/doc/gcc-mingw-w64-base/copyright
    "GNU General Public License version 3" base-files /usr/share/common-licenses/GPL-3)

file(READ ${HEAD} text)
set(rule "================================================================================")
while(components)
    list(POP_FRONT components title package source)
    if(NOT EXISTS ${source})
        message(FATAL_ERROR "NOTICES.txt needs ${source}: install the Debian package ${package}.")
    endif()
    file(READ ${source} body)
    string(APPEND text "\n${rule}\n${title}\n(the copyright file of the Debian package ${package})\n${rule}\n\n${body}")
endwhile()
file(WRITE ${OUTPUT} "${text}")
