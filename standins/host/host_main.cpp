// zvhost.exe: a small host for the product's modules. It exports zvcradle,
// loads zvzph.dll from its own folder, hands the module's run entry its own
// command line (once, or as often as ZVHOST_RUNS says) and exits with the run
// entry's result.
//
// Environment switches:
//   ZVHOST_CONFIG_VIA  host (default): the host answers the configuration
//                      object itself; zvorvik: the host answers null and loads
//                      zvorvik.dll from its folder before the module; none: no
//                      configuration from either.
//   ZVHOST_HKLM        a key path below HKEY_CURRENT_USER that stands in for
//                      HKEY_LOCAL_MACHINE in this process (created if needed).
//   ZVHOST_RUNS        how many times to call the run entry, one run after
//                      the other with the same command line (default 1).
//   ZVHOST_REPORT_RESULT  1: print "zvhost: run_ returned <code>." to standard
//                      error after each run (for shells that see only the low
//                      8 bits of an exit code).
//   ZVHOST_REPORT_MEMORY  1: print "zvhost: private bytes <count>." (the
//                      process's committed private memory, see
//                      process_memory.h) to standard error after each run.
#include "config_service.h"
#include "host_services.h"
#include "process_memory.h"
#include "standin_text.h"
#include "win_resource.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

extern "C" __declspec(dllexport) void* zvcradle(std::uint64_t key) { return zvhost::cradle(key); }

namespace {

constexpr wchar_t module_file_name[] = L"zvzph.dll";

// Exit codes of the host itself (a module's result passes through unchanged).
constexpr DWORD exit_no_run_entry = 1;
constexpr DWORD exit_bad_switch = ERROR_BAD_ARGUMENTS;  // 160

enum class config_source { host, zvorvik, none };

struct local_free {
    void operator()(void* memory) const noexcept { ::LocalFree(memory); }
};

// One line to standard error, as UTF-8.
void print_error(const std::wstring& text) noexcept {
    try {
        const std::string line = zvstandin::to_utf8(L"zvhost: " + text) + "\n";
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
                    nullptr);
    } catch (...) {
        // Nothing more can be reported.
    }
}

// The number of runs: ZVHOST_RUNS as a decimal number from 1 to 2^32 - 1; 1
// when it is unset or empty.
[[nodiscard]] bool read_run_count(DWORD& runs) {
    const std::optional<std::wstring> value = zvstandin::environment_variable(L"ZVHOST_RUNS");
    if (!value || value->empty()) {
        runs = 1;
        return true;
    }
    unsigned long long count = 0;
    for (const wchar_t digit : *value) {
        if (digit < L'0' || digit > L'9') return false;
        count = count * 10 + static_cast<unsigned>(digit - L'0');
        if (count > MAXDWORD) return false;
    }
    if (count == 0) return false;
    runs = static_cast<DWORD>(count);
    return true;
}

[[nodiscard]] bool switched_on(const wchar_t* name) {
    return zvstandin::environment_variable(name).value_or(L"") == L"1";
}

[[nodiscard]] bool read_config_source(config_source& source) {
    const std::optional<std::wstring> value = zvstandin::environment_variable(L"ZVHOST_CONFIG_VIA");
    if (!value || value->empty() || *value == L"host")
        source = config_source::host;
    else if (*value == L"zvorvik")
        source = config_source::zvorvik;
    else if (*value == L"none")
        source = config_source::none;
    else
        return false;
    return true;
}

// Points HKEY_LOCAL_MACHINE of this process at HKEY_CURRENT_USER\<subkey>;
// the key stays open in `key` for the life of the process.
[[nodiscard]] LONG redirect_hklm(const std::wstring& subkey, orvik::win::unique_hkey& key) noexcept {
    HKEY raw = nullptr;
    const LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                          &raw, nullptr);
    if (status != ERROR_SUCCESS) return status;
    key.reset(raw);
    return ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, raw);
}

// Loads a library of the host's folder by its full path. The library is never
// freed: the host's registrations point into it until the process ends.
[[nodiscard]] DWORD load_beside_host(const std::wstring& folder, const wchar_t* name, HMODULE& module) {
    const std::wstring path = folder + L"\\" + name;
    module = ::LoadLibraryW(path.c_str());
    if (module != nullptr) return ERROR_SUCCESS;
    const DWORD error = orvik::win::last_error_or(ERROR_MOD_NOT_FOUND);
    print_error(L"cannot load '" + path + L"' (error " + std::to_wstring(error) + L").");
    return error;
}

DWORD run_host() {
    config_source source = config_source::host;
    if (!read_config_source(source)) {
        print_error(L"ZVHOST_CONFIG_VIA must be host, zvorvik or none.");
        return exit_bad_switch;
    }
    DWORD runs = 1;
    if (!read_run_count(runs)) {
        print_error(L"ZVHOST_RUNS must be a number of runs from 1 to 4294967295.");
        return exit_bad_switch;
    }
    const bool report_result = switched_on(L"ZVHOST_REPORT_RESULT");
    const bool report_memory = switched_on(L"ZVHOST_REPORT_MEMORY");

    orvik::win::unique_hkey hklm_stand_in;
    const std::optional<std::wstring> hklm = zvstandin::environment_variable(L"ZVHOST_HKLM");
    if (hklm && !hklm->empty()) {
        const LONG status = redirect_hklm(*hklm, hklm_stand_in);
        if (status != ERROR_SUCCESS) {
            print_error(L"cannot redirect HKEY_LOCAL_MACHINE to HKEY_CURRENT_USER\\" + *hklm + L" (error " +
                        std::to_wstring(status) + L").");
            return static_cast<DWORD>(status);
        }
    }

    const std::wstring folder = zvstandin::module_folder(nullptr);
    std::unique_ptr<zvstandin::config_service> configuration;
    if (source == config_source::host) {
        configuration = zvstandin::config_service::load_default();
        zvhost::set_configuration(configuration.get());
    } else if (source == config_source::zvorvik) {
        HMODULE zvorvik = nullptr;
        // Loaded first, so that the module finds it already in the process.
        if (const DWORD error = load_beside_host(folder, orvik::zvorvik_module_name, zvorvik); error != 0)
            return error;
    }

    HMODULE module = nullptr;
    if (const DWORD error = load_beside_host(folder, module_file_name, module); error != 0) return error;

    const orvik::run_fn run = zvhost::registered_run();
    if (run == nullptr) {
        print_error(L"'" + folder + L"\\" + module_file_name + L"' registered no run entry.");
        return exit_no_run_entry;
    }

    int argc = 0;
    std::unique_ptr<wchar_t*, local_free> argv(::CommandLineToArgvW(::GetCommandLineW(), &argc));
    if (argv == nullptr) {
        const DWORD error = orvik::win::last_error_or(ERROR_NOT_ENOUGH_MEMORY);
        print_error(L"cannot split the command line (error " + std::to_wstring(error) + L").");
        return error;
    }
    // Every run takes place, whatever the earlier ones returned; the first
    // result other than 0 is the host's.
    DWORD first_failure = ERROR_SUCCESS;
    for (DWORD done = 0; done < runs; ++done) {
        const DWORD result = run(argc, argv.get());
        if (first_failure == ERROR_SUCCESS) first_failure = result;
        if (report_result) print_error(L"run_ returned " + std::to_wstring(result) + L".");
        if (report_memory)
            print_error(L"private bytes " + std::to_wstring(zvstandin::committed_private_bytes()) + L".");
    }
    // The configuration object ends with this function; nothing asks for it
    // after the run.
    zvhost::set_configuration(nullptr);
    return first_failure;
}

} // namespace

int wmain(int, wchar_t**) {
    DWORD result = ERROR_NOT_ENOUGH_MEMORY;
    try {
        result = run_host();
    } catch (...) {
        print_error(L"out of memory.");
    }
    // The full 32-bit result becomes the process's exit code.
    ::ExitProcess(result);
}
