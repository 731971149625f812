// Test double of the event collector qelvo.dll: what it records and the
// calls that steer it. Tests load the double themselves (LoadLibraryW) and
// look these functions up by name with GetProcAddress.
//
// The double exports the collector's 34 entry points and records every call
// to them in a journal: UTF-8 text, one line per call, each ended by "\n":
//
//   <Name>(<arguments>) -> <result>
//   <Name>(<arguments>)
//
// " -> <result>" is written for the calls whose result the product reads or
// that hand something back: Init, InitEx, SubmitEvent (status), the creating
// calls CreateEcEventW/A, CreateChildEvent, CreateArrayOfStrings,
// CreateArrayOfEvents (handle) and GetEventTextA (text). Every other status
// call shows its status only when it is not 0 (that is, when it was made to
// fail); calls without a result (FreeEventTextA, DestroyEvent, Uninit) never.
//
// Arguments are separated by ", " and written as:
//   handle      #<n> for the n-th handle the double made since the last reset
//               (1, 2, ... in order of creation), null for a null handle,
//               ?0x<hex> for any other value
//   text        the text itself as UTF-8, unquoted (wide texts converted);
//               (null) for a null pointer
//   integer     decimal; doubles with 17 significant digits ("%.17g")
//   pointer     0x<hex>, or null (callbacks, contexts, option data)
//   descriptor  size=<n>, version=<text>, name=<text>, reserved=<n>;
//               null for a null descriptor
// Results: a status in decimal; a handle as above; GetEventTextA's text or
// null. Examples:
//   Init() -> 0
//   CreateEcEventW(size=32, version=1.0, name=m_feature_opened, reserved=0) -> #1
//   AddKeyValueEventW(#1, feature, scan)
//   AddKeyValueEventInt64W(#1, count, 3)
//   CreateChildEvent() -> #2
//   CreateArrayOfEvents() -> null
//   AppendEventToArray(#3, #2)
//   AppendStringToArrayW(#3, text)
//   AppendValueToParentW(#1, issues, #3)
//   SubmitEvent(#1, 16, 0) -> 0
//   DestroyEvent(#1)
//   DestroyEvent(null)
//   Uninit()
//
// By default every status is 0, every creating call returns a new distinct
// non-null handle, and GetEventTextA returns a heap text "#<n>" (null for a
// handle the double did not make) that FreeEventTextA frees. A call leaves the
// thread's last-error value as it found it, unless a failing call was told to
// set one (qelvo_double_set_last_error_on_fail).
//
// The journal, counts and failure rules live as long as the DLL stays loaded:
// they survive Uninit, and the module's FreeLibrary when the test holds its
// own reference to the DLL.
//
// Variants named qelvo_double_no_<Name>.dll, in the same folder as the
// double's qelvo.dll, lack the export <Name> (and export it as
// <Name>_withheld instead); everything else is the same.
#pragma once

#include <windows.h>

#include <cstdint>

// The double's own source defines this as __declspec(dllexport); for a test
// the declarations only document the shapes.
#ifndef QELVO_DOUBLE_API
#define QELVO_DOUBLE_API
#endif

extern "C" {

// Clears the journal, the counts, the failure rules, the last-error setting
// and the Init hook, and restarts handle numbering at #1.
QELVO_DOUBLE_API void qelvo_double_reset(void);

// Makes the nth call (1-based, counted since the last reset; 0: every call)
// of `entry_point` fail: an entry point with a status returns `result`
// (truncated to 32 bits), one that creates a handle returns null, and
// GetEventTextA returns null. Entry points without a result ignore the rule.
// One rule per entry point; a later rule replaces an earlier one.
QELVO_DOUBLE_API void qelvo_double_fail(const char* entry_point, std::uint32_t nth, std::uint64_t result);

// From now on a failing call sets the thread's last-error value to `error`
// (0 allowed) before it returns.
QELVO_DOUBLE_API void qelvo_double_set_last_error_on_fail(DWORD error);

// From now on Init first calls `hook(context)` (null: nothing), outside the
// double's lock, as a collector that calls back into its caller would.
QELVO_DOUBLE_API void qelvo_double_on_init(void (*hook)(void* context), void* context);

// The journal so far; valid until the next call into the double.
QELVO_DOUBLE_API const char* qelvo_double_journal(void);

// Number of calls of `entry_point` since the last reset (failed ones included).
QELVO_DOUBLE_API std::uint32_t qelvo_double_count(const char* entry_point);

} // extern "C"

namespace qelvo_double {

using reset_fn = void (*)();
using fail_fn = void (*)(const char* entry_point, std::uint32_t nth, std::uint64_t result);
using set_last_error_on_fail_fn = void (*)(DWORD error);
using init_hook_fn = void (*)(void* context);
using on_init_fn = void (*)(init_hook_fn hook, void* context);
using journal_fn = const char* (*)();
using count_fn = std::uint32_t (*)(const char* entry_point);

inline constexpr char reset_name[] = "qelvo_double_reset";
inline constexpr char fail_name[] = "qelvo_double_fail";
inline constexpr char set_last_error_on_fail_name[] = "qelvo_double_set_last_error_on_fail";
inline constexpr char on_init_name[] = "qelvo_double_on_init";
inline constexpr char journal_name[] = "qelvo_double_journal";
inline constexpr char count_name[] = "qelvo_double_count";

} // namespace qelvo_double
