// zvhost.exe built for the Microsoft ABI: exports zvcradle, loads zvzph.dll
// from its own folder, hands the module's run entry its own command line and
// exits with the run entry's result.
//
// Environment switches (as the GCC stand-in host reads them):
//   ZVHOST_CONFIG_VIA     host (default): the host answers the configuration
//                         object itself; zvorvik: the host answers null and
//                         loads zvorvik.dll from its folder before the module.
//   ZVHOST_HKLM           a key path below HKEY_CURRENT_USER that stands in for
//                         HKEY_LOCAL_MACHINE in this process.
//   ZVHOST_REPORT_RESULT  1: print "zvhost: run_ returned <code>." to standard
//                         error after the run.
// Exit codes of its own: 1 no run entry registered, 160 a bad switch,
// LoadLibraryW's error, peer::exit_contract_violation for a wrong answer from
// the module.
#include "environment.h"
#include "peer_runtime.h"
#include <orvik/config.h>
#include <orvik/host.h>

const wchar_t peer::name[] = L"zvhost";

namespace {

orvik::run_fn registered_run = nullptr;
orvik::query_fn module_query = nullptr;
orvik::iconfig* offered_environment = nullptr;

void register_function(uint64_t key, void* function) {
    if (key == orvik::host_keys::run_entry)
        registered_run = reinterpret_cast<orvik::run_fn>(function);
    else if (key == orvik::host_keys::query)
        module_query = reinterpret_cast<orvik::query_fn>(function);
}

void* host_query(uint64_t key) { return key == orvik::host_keys::configuration ? offered_environment : nullptr; }

// Loads a library of the host's folder; the library stays loaded for the
// life of the process.
win32::DWORD load_beside_host(const peer::text& folder, const wchar_t* file_name) {
    peer::text path(folder.c_str());
    path.append(L"\\").append(file_name);
    if (LoadLibraryW(path.c_str()) != nullptr) return win32::error_success;
    win32::DWORD error = GetLastError();
    if (error == 0) error = win32::error_mod_not_found;
    peer::text message(L"cannot load ");
    message.append_quoted(path.c_str()).append(L" (error ").append_decimal(error).append(L").");
    peer::report(message.c_str());
    return error;
}

// Points HKEY_LOCAL_MACHINE of this process at HKEY_CURRENT_USER\<subkey>.
// The key stays open for the life of the process.
win32::LONG redirect_hklm(const wchar_t* subkey) {
    win32::HKEY key = nullptr;
    const win32::LONG status = RegCreateKeyExW(win32::hkey_current_user, subkey, 0, nullptr, 0, win32::key_all_access,
                                               nullptr, &key, nullptr);
    if (status != 0) return status;
    return RegOverridePredefKey(win32::hkey_local_machine, key);
}

win32::DWORD run_host() {
    peer::install_crash_report();

    peer::text via;
    peer::environment_variable(L"ZVHOST_CONFIG_VIA", via);
    const bool from_zvorvik = peer::equal(via.c_str(), L"zvorvik");
    if (!from_zvorvik && via.size() != 0 && !peer::equal(via.c_str(), L"host")) {
        peer::report(L"ZVHOST_CONFIG_VIA must be host or zvorvik.");
        return win32::error_bad_arguments;
    }

    peer::text hklm;
    peer::environment_variable(L"ZVHOST_HKLM", hklm);
    if (hklm.size() != 0) {
        if (const win32::LONG status = redirect_hklm(hklm.c_str()); status != 0) {
            peer::text message(L"cannot redirect HKEY_LOCAL_MACHINE to HKEY_CURRENT_USER\\");
            message.append(hklm.c_str()).append(L" (error ").append_decimal(static_cast<uint32_t>(status));
            peer::report(message.append(L").").c_str());
            return static_cast<win32::DWORD>(status);
        }
    }

    peer::text folder;
    peer::module_folder(nullptr, folder);
    peer::file_environment* environment = nullptr;
    if (from_zvorvik) {
        // Loaded first, so that the module finds it already in the process.
        if (const win32::DWORD error = load_beside_host(folder, L"zvorvik.dll"); error != 0) return error;
    } else {
        environment = peer::file_environment::load_default();
        offered_environment = environment;
    }

    if (const win32::DWORD error = load_beside_host(folder, L"zvzph.dll"); error != 0) return error;
    if (registered_run == nullptr) {
        peer::text message(L"'");
        peer::report(message.append(folder.c_str()).append(L"\\zvzph.dll' registered no run entry.").c_str());
        return 1;
    }
    // The module offers nothing through its query function.
    if (module_query != nullptr) {
        if (void* answer = module_query(orvik::host_keys::configuration); answer != nullptr) {
            peer::text message(L"the module's query function answered ");
            message.append_hex(reinterpret_cast<uintptr_t>(answer), 16).append(L" instead of null.");
            peer::contract_violation(message.c_str());
        }
    }

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) {
        const win32::DWORD error = GetLastError();
        peer::text message(L"cannot split the command line (error ");
        peer::report(message.append_decimal(error).append(L").").c_str());
        return error != 0 ? error : win32::error_not_enough_memory;
    }
    const win32::DWORD result = registered_run(argc, argv);
    LocalFree(argv);

    peer::text report_result;
    peer::environment_variable(L"ZVHOST_REPORT_RESULT", report_result);
    if (peer::equal(report_result.c_str(), L"1")) {
        peer::text message(L"run_ returned ");
        peer::report(message.append_decimal(result).append(L".").c_str());
    }
    offered_environment = nullptr;
    delete environment;
    return result;
}

} // namespace

// The host's services by key: the registration function and the host's query
// function.
extern "C" __declspec(dllexport) void* zvcradle(uint64_t key) {
    if (key == orvik::host_keys::registration) return reinterpret_cast<void*>(&register_function);
    if (key == orvik::host_keys::query) return reinterpret_cast<void*>(&host_query);
    return nullptr;
}

// The process entry (no C runtime): the full 32-bit result becomes the exit code.
extern "C" void zvhost_start() { ExitProcess(run_host()); }
