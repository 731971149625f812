# Writes the SDK's collector header, qelvo/collector.h (C99 and C++11), from
# the entry-point list the module binds (inc/qelvo/entry_points.h): one
# prototype per X(name, result, parameters) line, in binding order, with the
# C spellings of the list's types.
#   cmake -DINPUT=<entry_points.h> -DOUTPUT=<collector.h> -P collector_header.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${INPUT} content)
# Line continuations out, so that a list element never ends in a backslash.
string(REPLACE "\\\n" "\n" content "${content}")
string(REGEX MATCHALL "\n +X\\([^\n]*" lines "${content}")
set(prototypes "")
set(count 0)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^\n +X\\(([A-Za-z0-9]+), ([^,]+), \\((.*)\\)\\) *$")
        message(FATAL_ERROR "${INPUT}: cannot read the entry point in '${line}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(result ${CMAKE_MATCH_2})
    set(parameters ${CMAKE_MATCH_3})
    foreach(text result parameters)
        string(REGEX REPLACE "std::(u?int[0-9]+_t)" "\\1" ${text} "${${text}}")
        string(REPLACE "qelvo::" "qelvo_" ${text} "${${text}}")
        if(${text} MATCHES "::")
            message(FATAL_ERROR "${INPUT}: no C spelling for '${${text}}' of ${name}")
        endif()
    endforeach()
    string(APPEND prototypes "QELVO_API ${result} ${name}(${parameters});\n")
    math(EXPR count "${count} + 1")
endforeach()
if(NOT count EQUAL 34)
    message(FATAL_ERROR "${INPUT}: ${count} entry points read, not 34")
endif()

file(WRITE ${OUTPUT} [=[
/* The event collector qelvo.dll as the product module calls it: its 34
 * exports with the shapes the module calls them with. C99 or C++11 or later;
 * 64-bit Windows (MSVC, clang or MinGW-w64 GCC).
 *
 * Generated from the list of entry points that the module binds, in the
 * module's binding order; do not edit.
 *
 * A collector exports all 34 names (a library that lacks one is freed
 * unused) and includes this header in the file that defines them, so that
 * each is exported under its plain name:
 *     #include <qelvo/collector.h>
 *     uint32_t Init(void) { return 0; }
 * A program that only calls a collector defines QELVO_API as nothing (or as
 * __declspec(dllimport)) before including it.
 *
 * Init and the thread's last error: when Init returns nonzero, the module
 * reports the thread's last-error value (GetLastError) as the run's result,
 * not the value Init returned, so call SetLastError with the cause before
 * returning nonzero (the module clears the last error before the call and
 * reports 1114 when Init left none). Return 0 when ready, whatever the last
 * error holds: a successful call can leave a value there (CreateFileW with
 * OPEN_ALWAYS leaves 183 when the file existed), and an Init that returns
 * GetLastError() then fails every event with 183.
 *
 * Strings are NUL-terminated UTF-16 and valid only during the call; handles
 * are the collector's own, null meaning failure; DestroyEvent(NULL) does
 * nothing. The integrator's page (docs/integration.md) lists what the module
 * relies on for each call.
 */
#ifndef QELVO_COLLECTOR_H
#define QELVO_COLLECTOR_H

#include <stddef.h>
#include <stdint.h>

#ifndef QELVO_API
#define QELVO_API __declspec(dllexport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of an event, a child event or an array; null means failure. */
typedef void* qelvo_handle;

/* Passed by pointer to CreateEcEventW: 32 bytes, little-endian. */
typedef struct qelvo_event_descriptor {
    uint64_t size;          /* 32 */
    const wchar_t* version; /* L"1.0" */
    const wchar_t* name;    /* the event name */
    uint64_t reserved;      /* 0 */
} qelvo_event_descriptor;

/* The narrow twin, for CreateEcEventA. */
typedef struct qelvo_event_descriptor_a {
    uint64_t size;
    const char* version;
    const char* name;
    uint64_t reserved;
} qelvo_event_descriptor_a;

typedef char qelvo_event_descriptor_is_32_bytes[sizeof(qelvo_event_descriptor) == 32 ? 1 : -1];
typedef char qelvo_event_descriptor_a_is_32_bytes[sizeof(qelvo_event_descriptor_a) == 32 ? 1 : -1];

/* SubmitEvent's flags and reserved argument as the module passes them. */
#define QELVO_SUBMIT_FLAGS 16u
#define QELVO_SUBMIT_RESERVED 0u

]=])
file(APPEND ${OUTPUT} "${prototypes}")
file(APPEND ${OUTPUT} [=[

#ifdef __cplusplus
}
#endif

#endif
]=])
