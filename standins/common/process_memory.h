// How much memory this process holds, for hosts and tests that watch it grow.
#pragma once

#include <cstdint>

namespace zvstandin {

// Committed private memory of this process in bytes: the sum of the regions
// of its address space that are committed and private (heaps, stacks,
// VirtualAlloc), read with VirtualQuery. Windows reports much the same figure
// as PROCESS_MEMORY_COUNTERS_EX::PrivateUsage, but Wine 8 reports that as 0.
[[nodiscard]] std::uint64_t committed_private_bytes() noexcept;

// The largest working set this process has had, in bytes
// (PROCESS_MEMORY_COUNTERS::PeakWorkingSetSize; Wine reports the process's
// peak resident size). 0 when it cannot be read.
[[nodiscard]] std::uint64_t peak_working_set_bytes() noexcept;

} // namespace zvstandin
