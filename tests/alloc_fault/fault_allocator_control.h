// The control exports of zvzph_alloc_fault.dll, the module built with a
// counting allocator. Every operator new and malloc-family call the module
// makes (its own code and the statically linked C++ runtime's) is counted
// from the moment the counter is armed; a host arms it right before it calls
// run_, so the count starts with the run. The armed call fails once, as an
// exhausted heap would fail it: operator new throws std::bad_alloc, the
// nothrow forms and malloc, calloc and realloc return null.
#pragma once

#include <cstdint>

#ifndef ZV_ALLOC_FAULT_API
#define ZV_ALLOC_FAULT_API
#endif

extern "C" {

// Restarts the count at 0 and makes call number `fail_at` (1-based) fail;
// 0 fails none, which counts a whole run.
ZV_ALLOC_FAULT_API void zv_alloc_fault_arm(std::uint64_t fail_at) noexcept;
// Allocation calls since the last arm, the failed one included.
ZV_ALLOC_FAULT_API std::uint64_t zv_alloc_fault_calls() noexcept;
// 1 when the armed call was reached (and failed) since the last arm.
ZV_ALLOC_FAULT_API int zv_alloc_fault_hit() noexcept;
// Blocks allocated and not yet freed, counted since the module loaded.
ZV_ALLOC_FAULT_API std::int64_t zv_alloc_fault_live() noexcept;

} // extern "C"

namespace zv_alloc_fault {
using arm_fn = void (*)(std::uint64_t) noexcept;
using calls_fn = std::uint64_t (*)() noexcept;
using hit_fn = int (*)() noexcept;
using live_fn = std::int64_t (*)() noexcept;
} // namespace zv_alloc_fault
