// run_entry_rva: loads a module the way a host does and prints, in hex, the
// relative virtual address of the run entry it registered: the form in which
// an address from a crash report arrives, to be resolved with the module's
// debug file.
//
//   run_entry_rva.exe <module path>
//
// Exit code 0; 1 when the module does not load or registers no run entry;
// 87 when the command line is not understood.
#include "host_services.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

extern "C" __declspec(dllexport) void* zvcradle(std::uint64_t key) { return zvhost::cradle(key); }

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: run_entry_rva <module path>\n", stderr);
        return ERROR_INVALID_PARAMETER;
    }
    const HMODULE module = ::LoadLibraryW(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load the module (error %lu)\n", ::GetLastError());
        return 1;
    }
    const orvik::run_fn run = zvhost::registered_run();
    if (run == nullptr) {
        std::fputs("the module registered no run entry\n", stderr);
        return 1;
    }
    const auto rva = reinterpret_cast<std::uintptr_t>(run) - reinterpret_cast<std::uintptr_t>(module);
    std::printf("%llx\n", static_cast<unsigned long long>(rva));
    return 0;
}
