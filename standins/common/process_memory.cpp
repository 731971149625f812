// How much memory this process holds.
#include "process_memory.h"

#include <windows.h>
#include <psapi.h>

namespace zvstandin {

// Walks the address space from address zero, each step starting where the last region ended, until
// VirtualQuery fails beyond the highest user address.
std::uint64_t committed_private_bytes() noexcept {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* address = nullptr; ::VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        // Reserved space, mapped files and loaded images don't count.
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    }
    return total;
}

std::uint64_t peak_working_set_bytes() noexcept {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

} // namespace zvstandin
