/* The result codes of a product module's run entry (orvik::run_fn, run_) by
 * name, and a line of text for each. C99, or C++11 or later; 64-bit Windows;
 * no C runtime needed.
 *
 * Each code is a uint32_t, the type run_ returns, so the module's -22 and
 * -120 read 0xFFFFFFEA and 0xFFFFFF88. In C the names are macros,
 *     if (result == ORVIK_RESULT_NOT_SUPPORTED) ...
 * and in C++ constants of namespace orvik::results,
 *     if (result == orvik::results::not_supported) ...
 * The module's docs (results.md) give each cause and the log line that tells
 * causes apart; orvik_result_meaning gives the causes of a code on one line. */
#ifndef ORVIK_RESULTS_H
#define ORVIK_RESULTS_H

#include <stdint.h>

#ifdef __cplusplus
namespace orvik {
namespace results {
constexpr uint32_t submitted = 0x00000000u;
constexpr uint32_t not_enough_memory = 0x00000008u;
constexpr uint32_t not_supported = 0x00000032u;
constexpr uint32_t invalid_parameter = 0x00000057u;
constexpr uint32_t call_not_implemented = 0x00000078u;
constexpr uint32_t mod_not_found = 0x0000007Eu;
constexpr uint32_t proc_not_found = 0x0000007Fu;
constexpr uint32_t busy = 0x000000AAu;
constexpr uint32_t dll_init_failed = 0x0000045Au;
constexpr uint32_t internal_error = 0x0000054Fu;
constexpr uint32_t invalid_command_line = 0x00000667u;
constexpr uint32_t report_unreadable = 0xFFFFFFEAu; /* -22 */
constexpr uint32_t no_result_file = 0xFFFFFF88u;    /* -120 */
} /* namespace results */
} /* namespace orvik */
#define ORVIK_RESULT_NAME_(c_name, cpp_name) orvik::results::cpp_name
#else
#define ORVIK_RESULT_SUBMITTED ((uint32_t)0x00000000u)
#define ORVIK_RESULT_NOT_ENOUGH_MEMORY ((uint32_t)0x00000008u)
#define ORVIK_RESULT_NOT_SUPPORTED ((uint32_t)0x00000032u)
#define ORVIK_RESULT_INVALID_PARAMETER ((uint32_t)0x00000057u)
#define ORVIK_RESULT_CALL_NOT_IMPLEMENTED ((uint32_t)0x00000078u)
#define ORVIK_RESULT_MOD_NOT_FOUND ((uint32_t)0x0000007Eu)
#define ORVIK_RESULT_PROC_NOT_FOUND ((uint32_t)0x0000007Fu)
#define ORVIK_RESULT_BUSY ((uint32_t)0x000000AAu)
#define ORVIK_RESULT_DLL_INIT_FAILED ((uint32_t)0x0000045Au)
#define ORVIK_RESULT_INTERNAL_ERROR ((uint32_t)0x0000054Fu)
#define ORVIK_RESULT_INVALID_COMMAND_LINE ((uint32_t)0x00000667u)
#define ORVIK_RESULT_REPORT_UNREADABLE ((uint32_t)0xFFFFFFEAu) /* -22 */
#define ORVIK_RESULT_NO_RESULT_FILE ((uint32_t)0xFFFFFF88u)    /* -120 */
#define ORVIK_RESULT_NAME_(c_name, cpp_name) ORVIK_RESULT_##c_name
#endif

/* What a result code of run_ means, as one line of UTF-8 text; for a code the
 * module does not name, "a Windows error or the collector's status" (a status
 * of the collector's SubmitEvent, or the last error its Init left). */
static inline const char* orvik_result_meaning(uint32_t code) {
    switch (code) {
    case ORVIK_RESULT_NAME_(SUBMITTED, submitted): return "the event was submitted";
    case ORVIK_RESULT_NAME_(NOT_ENOUGH_MEMORY, not_enough_memory):
        return "memory ran out during the run, or the collector could not create the issues, results or "
               "threats_found array; nothing is submitted";
    case ORVIK_RESULT_NAME_(NOT_SUPPORTED, not_supported):
        return "the user's consent is missing (checked before the options), or the collector created no event";
    case ORVIK_RESULT_NAME_(INVALID_PARAMETER, invalid_parameter):
        return "no application object is alive (an internal misuse)";
    case ORVIK_RESULT_NAME_(CALL_NOT_IMPLEMENTED, call_not_implemented):
        return "no handler has that event name (names are case-sensitive)";
    case ORVIK_RESULT_NAME_(MOD_NOT_FOUND, mod_not_found):
        return "the collector could not be loaded, or the host's own path could not be read";
    case ORVIK_RESULT_NAME_(PROC_NOT_FOUND, proc_not_found): return "the collector lacks one of its 34 entry points";
    case ORVIK_RESULT_NAME_(BUSY, busy):
        return "run_ was called from inside a run on the same thread (by the collector or the configuration "
               "object); nothing is run, the outer run goes on";
    case ORVIK_RESULT_NAME_(DLL_INIT_FAILED, dll_init_failed):
        return "the collector's Init failed and left no last-error value";
    case ORVIK_RESULT_NAME_(INTERNAL_ERROR, internal_error):
        return "an unexpected exception ended the run (a fault of the module); the host is not taken down";
    case ORVIK_RESULT_NAME_(INVALID_COMMAND_LINE, invalid_command_line):
        return "no --name=, or an empty one, or an option of the event is missing, empty or repeated";
    case ORVIK_RESULT_NAME_(REPORT_UNREADABLE, report_unreadable):
        return "the scan report cannot be read, is not JSON, or lacks Results / routines as an array; or its "
               "checks refuse it";
    case ORVIK_RESULT_NAME_(NO_RESULT_FILE, no_result_file):
        return "no result file path for the scan identifier (empty, not a plain file name, or a device name), or "
               "the folders cannot be made, or one of them is refused";
    default: return "a Windows error or the collector's status";
    }
}

#undef ORVIK_RESULT_NAME_

#endif
