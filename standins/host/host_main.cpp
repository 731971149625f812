// zvhost.exe: a small host for the product's modules. It exports zvcradle,
// loads zvzph.dll from its own folder, hands the module's run entry its own
// command line and exits with the run entry's result.
//
// Environment switches:
//   ZVHOST_CONFIG_VIA  host (default): the host answers the configuration
//                      object itself; zvorvik: the host answers null and loads
//                      zvorvik.dll from its folder before the module; none: no
//                      configuration from either.
//   ZVHOST_HKLM        a key path below HKEY_CURRENT_USER that stands in for
//                      HKEY_LOCAL_MACHINE in this process (created if needed).
//   ZVHOST_REPORT_RESULT  1: print "zvhost: run_ returned <code>" to standard
//                      error after the run (for shells that see only the low
//                      8 bits of an exit code).
//   ZVHOST_RUNS        n (1 when unset): call the run entry n times, one run
//                      after the other, with the same command line.
//   ZVHOST_THREADS     n (1 when unset): n worker threads, started together,
//                      each make the ZVHOST_RUNS runs (not with ZVHOST_RELOAD).
//   ZVHOST_RELOAD      1: between two runs, free zvzph.dll and load it again
//                      (it registers its run entry afresh).
//   ZVHOST_REPORT_MEMORY  1: print "zvhost: private bytes <count>." (the
//                      process's committed private memory, see
//                      process_memory.h) to standard error after each run.
//   ZVHOST_REPORT_PEAK 1: print "zvhost: peak working set <bytes>." (see
//                      process_memory.h) to standard error after each run.
//   ZVHOST_REPORT_MODULES 1: print which of the libraries that no event should
//                      need are mapped ("zvhost: mapped <when>: shell32.dll=0
//                      ole32.dll=0 rsaenh.dll=0"), before the module loads and
//                      after each run while it is loaded.
//
// The host imports only kernel32, msvcrt and advapi32, as a product host may:
// the arguments come from the runtime's wmain, not from the shell's splitter.
#include "config_service.h"
#include "host_services.h"
#include "process_memory.h"
#include "scoped_hklm_override.h"
#include "common/text_utils.h"
#include "standin_text.h"
#include "orvik/win/win_resource.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern "C" __declspec(dllexport) void* zvcradle(std::uint64_t key) { return zvhost::cradle(key); }

namespace {

constexpr wchar_t module_file_name[] = L"zvzph.dll";

// Exit codes of the host itself (a module's result passes through unchanged).
constexpr DWORD exit_no_run_entry = 1;
constexpr DWORD exit_bad_switch = ERROR_BAD_ARGUMENTS; // 160
// Enough for the endurance tests' ten thousand events in one process.
constexpr unsigned long max_runs = 1000000;
constexpr unsigned long max_threads = 64;

enum class config_source { host, zvorvik, none };

// One line to standard error, as UTF-8.
void print_error(const std::wstring& text) noexcept {
    try {
        const std::string line = orvik::utf16_to_utf8(L"zvhost: " + text) + "\n";
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } catch (...) {
        // Nothing more can be reported.
    }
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

// A count switch (ZVHOST_RUNS, ZVHOST_THREADS): 1 when unset or empty; false
// for anything but 1 to `most`.
[[nodiscard]] bool read_count(const wchar_t* name, unsigned long most, unsigned long& count) {
    const std::wstring value = zvstandin::environment_variable(name).value_or(L"");
    if (value.empty()) {
        count = 1;
        return true;
    }
    wchar_t* end = nullptr;
    count = std::wcstoul(value.c_str(), &end, 10);
    return *end == L'\0' && value[0] != L'-' && count >= 1 && count <= most;
}

bool switch_on(const wchar_t* name) { return zvstandin::environment_variable(name).value_or(L"") == L"1"; }

// ZVHOST_REPORT_MODULES: which of the shell, COM and the cryptographic
// provider are in the process.
void report_modules(const wchar_t* when) {
    std::wstring line = L"mapped " + std::wstring(when) + L":";
    for (const wchar_t* name : {L"shell32.dll", L"ole32.dll", L"rsaenh.dll"})
        line += L" " + std::wstring(name) + (::GetModuleHandleW(name) != nullptr ? L"=1" : L"=0");
    print_error(line);
}

// Loads a library of the host's folder by its full path. The library stays
// loaded (the host's registrations point into it) unless ZVHOST_RELOAD says
// to free it between runs.
[[nodiscard]] DWORD load_beside_host(const std::wstring& folder, const wchar_t* name, HMODULE& module) {
    const std::wstring path = folder + L"\\" + name;
    module = ::LoadLibraryW(path.c_str());
    if (module != nullptr) return ERROR_SUCCESS;
    const DWORD error = orvik::win::last_error_or(ERROR_MOD_NOT_FOUND);
    print_error(L"cannot load '" + path + L"' (error " + std::to_wstring(error) + L").");
    return error;
}

// The lines asked for after a run; answers the run's result.
DWORD report_run(DWORD result, bool report_memory) {
    if (switch_on(L"ZVHOST_REPORT_RESULT")) print_error(L"run_ returned " + std::to_wstring(result) + L".");
    if (report_memory) print_error(L"private bytes " + std::to_wstring(zvstandin::committed_private_bytes()) + L".");
    if (switch_on(L"ZVHOST_REPORT_PEAK"))
        print_error(L"peak working set " + std::to_wstring(zvstandin::peak_working_set_bytes()) + L".");
    return result;
}

// What the worker threads share: the run to make, how often, a start signal
// that releases them together, and the first failing result.
struct workers final {
    std::function<DWORD()> run;
    unsigned long runs = 1;
    orvik::win::unique_handle start;
    std::atomic<DWORD> first_failure{ERROR_SUCCESS};
};

DWORD WINAPI work(void* parameter) {
    workers& shared = *static_cast<workers*>(parameter);
    ::WaitForSingleObject(shared.start.get(), INFINITE);
    for (unsigned long done = 0; done < shared.runs; ++done) {
        DWORD none = ERROR_SUCCESS;
        if (const DWORD result = shared.run(); result != ERROR_SUCCESS)
            shared.first_failure.compare_exchange_strong(none, result);
    }
    return 0;
}

// `threads` threads, started together, each call `run` `runs` times; the
// first failing result, or 0.
DWORD run_on_threads(unsigned long threads, unsigned long runs, std::function<DWORD()> run) {
    workers shared;
    shared.run = std::move(run);
    shared.runs = runs;
    shared.start.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!shared.start) return orvik::win::last_error_or(ERROR_NOT_ENOUGH_MEMORY);
    std::vector<orvik::win::unique_handle> started;
    DWORD error = ERROR_SUCCESS;
    for (unsigned long i = 0; i < threads && error == ERROR_SUCCESS; ++i) {
        orvik::win::unique_handle thread(::CreateThread(nullptr, 0, &work, &shared, 0, nullptr));
        if (thread)
            started.push_back(std::move(thread));
        else
            error = orvik::win::last_error_or(ERROR_NOT_ENOUGH_MEMORY);
    }
    ::SetEvent(shared.start.get());
    for (const orvik::win::unique_handle& thread : started) ::WaitForSingleObject(thread.get(), INFINITE);
    if (error != ERROR_SUCCESS) {
        print_error(L"cannot start a thread (error " + std::to_wstring(error) + L").");
        return error;
    }
    return shared.first_failure.load();
}

DWORD run_host(int argc, const wchar_t* const* argv) {
    config_source source = config_source::host;
    if (!read_config_source(source)) {
        print_error(L"ZVHOST_CONFIG_VIA must be host, zvorvik or none.");
        return exit_bad_switch;
    }
    unsigned long runs = 1;
    if (!read_count(L"ZVHOST_RUNS", max_runs, runs)) {
        print_error(L"ZVHOST_RUNS must be a number from 1 to " + std::to_wstring(max_runs) + L".");
        return exit_bad_switch;
    }
    unsigned long threads = 1;
    if (!read_count(L"ZVHOST_THREADS", max_threads, threads)) {
        print_error(L"ZVHOST_THREADS must be a number from 1 to " + std::to_wstring(max_threads) + L".");
        return exit_bad_switch;
    }
    const bool reload = switch_on(L"ZVHOST_RELOAD");
    if (reload && threads > 1) {
        print_error(L"ZVHOST_RELOAD cannot be used with ZVHOST_THREADS.");
        return exit_bad_switch;
    }
    const bool report_memory = switch_on(L"ZVHOST_REPORT_MEMORY");
    const bool report_mapped = switch_on(L"ZVHOST_REPORT_MODULES");

    // The key stays in place for the life of the process; its owner, the
    // test that started the host, deletes it.
    std::optional<zvstandin::scoped_hklm_override> hklm_stand_in;
    const std::optional<std::wstring> hklm = zvstandin::environment_variable(L"ZVHOST_HKLM");
    if (hklm && !hklm->empty()) {
        try {
            hklm_stand_in.emplace(*hklm);
        } catch (const std::system_error& error) {
            const DWORD status = static_cast<DWORD>(error.code().value());
            print_error(L"cannot redirect HKEY_LOCAL_MACHINE to HKEY_CURRENT_USER\\" + *hklm + L" (error " +
                        std::to_wstring(status) + L").");
            return status;
        }
    }

    const std::wstring folder = orvik::directory_part(orvik::module_path(nullptr));
    std::unique_ptr<zvstandin::config_service> configuration;
    if (source == config_source::host) {
        configuration = zvstandin::config_service::load_default();
        zvhost::set_configuration(configuration.get());
    } else if (source == config_source::zvorvik) {
        HMODULE zvorvik = nullptr;
        // Loaded first, so that the module finds it already in the process.
        if (const DWORD error = load_beside_host(folder, orvik::zvorvik_module_name, zvorvik); error != 0) return error;
    }

    if (report_mapped) report_modules(L"before the module");

    if (threads > 1) {
        HMODULE module = nullptr;
        if (const DWORD error = load_beside_host(folder, module_file_name, module); error != 0) return error;
        const orvik::run_fn run = zvhost::registered_run();
        if (run == nullptr) {
            print_error(L"'" + folder + L"\\" + module_file_name + L"' registered no run entry.");
            return exit_no_run_entry;
        }
        const DWORD result = run_on_threads(threads, runs, [&] { return report_run(run(argc, argv), report_memory); });
        zvhost::set_configuration(nullptr);
        return result;
    }

    // The first failing run's result, or the last run's (0).
    DWORD result = ERROR_SUCCESS;
    HMODULE module = nullptr;
    for (unsigned long done = 0; done < runs; ++done) {
        if (module == nullptr) {
            if (const DWORD error = load_beside_host(folder, module_file_name, module); error != 0) return error;
        }
        const orvik::run_fn run = zvhost::registered_run();
        if (run == nullptr) {
            print_error(L"'" + folder + L"\\" + module_file_name + L"' registered no run entry.");
            return exit_no_run_entry;
        }
        const DWORD run_result = run(argc, argv);
        if (report_mapped) report_modules(L"after the run");
        report_run(run_result, report_memory);
        if (result == ERROR_SUCCESS) result = run_result;
        if (reload && done + 1 < runs) {
            // The registrations point into the module: forget them with it.
            zvhost::register_function(orvik::host_keys::run_entry, nullptr);
            zvhost::register_function(orvik::host_keys::query, nullptr);
            ::FreeLibrary(module);
            module = nullptr;
        }
    }
    // The configuration object ends with this function; nothing asks for it
    // after the run.
    zvhost::set_configuration(nullptr);
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    DWORD result = ERROR_NOT_ENOUGH_MEMORY;
    try {
        result = run_host(argc, argv);
    } catch (...) {
        print_error(L"out of memory.");
    }
    // The full 32-bit result becomes the process's exit code.
    ::ExitProcess(result);
}
