// Entry of zvzph.dll: registration with the host while the module is
// attached, and the run entry the host calls for each event.
#include "application.h"
#include "host_lookups.h"
#include "orvik/host_contract.h"
#include "common/runtime_unload.h"
#include "run_arguments.h"
#include "run_boundary.h"

#include <windows.h>

#include <type_traits>

namespace {

constexpr wchar_t log_source[] = L"src/zephal/zvzph.dll/dllmain";

// This module's query function: it offers the host nothing.
void* query(std::uint64_t /*key*/) noexcept { return nullptr; }

std::uint32_t run_unguarded(int argc, const wchar_t* const* argv) {
    const run_arguments arguments = scan_run_arguments(argc, argv, host_base_name());
    if (!arguments.name.empty()) return app::run(arguments.name, arguments.options);

    ORVIK_LOG_FAILURE(L"run_", L"run_ failed.", zv_result::bad_command_line, nullptr);
    app::usage();
    return zv_result::bad_command_line;
}

// The run entry. No exception leaves it (run_within_boundary).
std::uint32_t run_(int argc, const wchar_t* const* argv) noexcept {
    return run_within_boundary(&run_unguarded, argc, argv);
}

static_assert(std::is_same_v<decltype(&run_), std::uint32_t (*)(int, const wchar_t* const*) noexcept>);

} // namespace

// Under the loader lock: only module lookups and the host's registration calls
// on attach, and on unload the C++ runtime's release of its exception pool.
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
    // Safe under the loader lock: one free() of the runtime's own heap block.
    orvik::release_runtime_on_unload(reason, reserved);
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    if (const orvik::registration_fn registration = host_registration())
        registration(orvik::host_keys::run_entry, reinterpret_cast<void*>(&run_));
    if (const orvik::registration_fn registration = host_registration())
        registration(orvik::host_keys::query, reinterpret_cast<void*>(&query));
    return TRUE;
}
