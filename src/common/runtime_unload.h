// What every DLL of the project does when FreeLibrary unloads it: hand back
// the memory that the statically linked C++ runtime would otherwise keep.
//
// Each DLL links its own copy of the C++ runtime, and that copy allocates an
// emergency pool for exception objects (about 73 KB) when the DLL loads. The
// runtime never frees it by itself, so without this every load and free of a
// DLL leaves the pool behind in the process.
#pragma once

#include <windows.h>

namespace __gnu_cxx {
// The C++ runtime's release of its emergency exception pool (libstdc++).
void __freeres();
} // namespace __gnu_cxx

namespace orvik {

// Call from DllMain with its reason and reserved arguments.
// On DLL_PROCESS_DETACH with a null reserved pointer (FreeLibrary) it frees
// the runtime's emergency exception pool; at process exit (reserved not null)
// it does nothing, as the process's memory goes with it. Safe under the
// loader lock: it only returns one block to the C runtime's heap, and loads,
// waits for and calls into nothing else.
inline void release_runtime_on_unload(DWORD reason, LPVOID reserved) noexcept {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
}

} // namespace orvik
