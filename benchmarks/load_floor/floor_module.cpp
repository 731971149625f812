// bench_floor.dll: the least a module of this product can be, for the load
// benchmark. Built by the same compiler with the same static runtime, but
// without the stack protector and without a C++ object of its own: while it
// is attached it looks up the host's zvcradle and registers a run entry, as
// the module does, and it imports the registry read that every event makes.
//
// The same source builds the floor with one more cost of the module each, so
// that the benchmark can show what each adds:
//   FLOOR_CXX_RUNTIME  a function that throws and catches, which brings the C++
//                      runtime's exception support and its set-up at load,
//                      given back at FreeLibrary as the module does;
//   FLOOR_STACK_GUARD  a function with a protected frame (the build adds the
//                      stack protector and a run-time part for its canary);
//   FLOOR_IMAGE_BYTES  read-only data of that many bytes: an image as large
//                      as the module's.
#include "orvik/host.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

#ifdef FLOOR_CXX_RUNTIME
#include <stdexcept>

namespace __gnu_cxx {
void __freeres();
} // namespace __gnu_cxx
#endif

namespace {

// Reads one consent value; the benchmark calls it only through the host's
// registration (never, in fact), so that the import is there as in the module.
std::uint32_t floor_run(int argc, const wchar_t* const*) {
    DWORD value = 0;
    DWORD size = sizeof value;
    std::uint32_t result = static_cast<std::uint32_t>(::RegGetValueW(HKEY_LOCAL_MACHINE,
                                                                     L"SOFTWARE\\Zentravo Tavrin\\prefs", L"eula",
                                                                     RRF_RT_REG_DWORD, nullptr, &value, &size));
#ifdef FLOOR_CXX_RUNTIME
    try {
        if (argc < 0) throw std::runtime_error("no arguments");
    } catch (const std::exception&) {
        result = ERROR_BAD_ARGUMENTS;
    }
#endif
#ifdef FLOOR_STACK_GUARD
    volatile char text[32];
    for (std::size_t i = 0; i < sizeof text; ++i) text[i] = static_cast<char>(argc);
    result += static_cast<std::uint32_t>(text[static_cast<std::size_t>(argc) % sizeof text]);
#endif
#ifdef FLOOR_IMAGE_BYTES
    static const unsigned char image_bytes[FLOOR_IMAGE_BYTES] = {1};
    result += image_bytes[static_cast<std::size_t>(argc) % sizeof image_bytes];
#endif
    (void)argc;
    return result;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
#ifdef FLOOR_CXX_RUNTIME
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
#endif
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    const auto cradle = reinterpret_cast<orvik::cradle_fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(nullptr), orvik::cradle_export_name)));
    if (cradle == nullptr) return TRUE;
    const auto registration = reinterpret_cast<orvik::registration_fn>(cradle(orvik::host_keys::registration));
    if (registration != nullptr) {
        const orvik::run_fn run = &floor_run;
        registration(orvik::host_keys::run_entry, reinterpret_cast<void*>(run));
    }
    return TRUE;
}
