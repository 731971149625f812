# What makes the binaries fit to ship: the same bytes from the same commit in
# any build folder at any time, unused code left out, and the module's debug
# information in a file of its own.

# Paths in debug information and in __FILE__ name the tree under a fixed root,
# /zvzph, not the folder it happens to be checked out or built in; a debugger
# maps the root back (gdb: set substitute-path /zvzph <checkout>). The build
# folder's map comes last, so that it wins for a build folder inside the tree.
add_compile_options(
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=/zvzph
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=/zvzph/build)
# Every function and object in a section of its own, so that the linker drops
# what nothing references; no link time stamp in the PE headers.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections -Wl,--no-insert-timestamp)
# Sections start on page boundaries in the file as in memory, so that a loader
# can map the image's pages from the file instead of reading the image whole.
# Wine reads an image whose sections are not page-aligned in the file into
# memory at every load (about 0.55 ms per MB of image here, most of what
# loading the module cost); Windows pages images in either way. The file grows
# by less than a page per section.
add_link_options(-Wl,--file-alignment=0x1000)

# zv_split_debug_info(<target>)
# After each link, moves the target's debug information and symbols into
# <file>.debug beside it and leaves the binary stripped, with a
# .gnu_debuglink section naming the debug file (and its CRC), so that
#   x86_64-w64-mingw32-addr2line -f -C -e <file>.debug <address>
# resolves an address of the shipped binary. objcopy stamps a PE file it
# writes with the current time unless SOURCE_DATE_EPOCH says otherwise; 0 is
# what the linker wrote.
function(zv_split_debug_info target)
    set(objcopy /usr/bin/env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
        COMMAND ${objcopy} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
        COMMENT "Moving the debug information of ${target} into its .debug file"
        VERBATIM)
endfunction()
