// Entry of zvzph.dll: registration with the host while the module is
// attached, and the run entry the host calls for each event.
#include "application.h"
#include "orvik/host_contract.h"
#include "orvik/runtime_unload.h"
#include "run_arguments.h"
#include "text_utils.h"
#include "win_resource.h"

#include <new>
#include <stdexcept>

namespace {

constexpr wchar_t log_source[] = L"src/zephal/zvzph.dll/dllmain";

// The host's registration function, looked up afresh each time.
orvik::registration_fn host_registration() noexcept {
    const orvik::cradle_fn cradle = host_cradle();
    if (cradle == nullptr) return nullptr;
    return reinterpret_cast<orvik::registration_fn>(cradle(orvik::host_keys::registration));
}

// This module's query function: it offers the host nothing.
void* query(std::uint64_t /*key*/) noexcept { return nullptr; }

std::uint32_t run_unguarded(int argc, const wchar_t* const* argv) {
    const std::wstring host = orvik::base_name(orvik::module_path(nullptr));
    const run_arguments arguments = scan_run_arguments(argc, argv, host);
    if (!arguments.name.empty()) return app::run(arguments.name, arguments.options);

    ORVIK_LOG_FAILURE(L"run_", L"run_ failed.", zv_result::bad_command_line, nullptr);
    app::usage();
    return zv_result::bad_command_line;
}

void log_out_of_memory() noexcept {
    ORVIK_LOG_FAILURE(L"run_", L"run_ failed.", zv_result::not_enough_memory, nullptr);
}

// The run entry. A host calls it through a plain function pointer and cannot
// unwind C++ exceptions, so running out of memory becomes error 8 here.
std::uint32_t run_(int argc, const wchar_t* const* argv) noexcept {
    try {
        app application;
        try {
            return run_unguarded(argc, argv);
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        log_out_of_memory();  // while the run's log file is still open
        return zv_result::not_enough_memory;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    log_out_of_memory();
    return zv_result::not_enough_memory;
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
