// A stand-in for zvzph.dll, for testing the stand-in host: registers a run
// entry at attach that reports what it was given and what it can reach, and
// returns the number given as "--exit=<n>" (0 without one).
//
// Output lines (UTF-8): argc=<n>, argv[<i>]=<text>, host_config=<value>,
// zvorvik_loaded=yes|no, zvorvik_config=<value>, hklm_marker=<value>; a
// configuration value is that of "orvik/logging.info", or null (no object) or
// missing (no such key). With FAKE_MODULE_REGISTER=none set, nothing is
// registered.
#include "common/text_utils.h"
#include "orvik/host_contract.h"
#include "orvik/istring.h"
#include "common/runtime_unload.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

namespace {

// Answers null for every key. It gives the module a query function of its own to register,
// distinct from the one the host hands out.
void* module_query(std::uint64_t) { return nullptr; }

// Writes the UTF-8 bytes straight to the standard output handle, so the line ends in a bare
// newline and no C runtime buffer has to be flushed before the process ends.
void print(const std::wstring& line) {
    const std::string bytes = orvik::utf16_to_utf8(line + L"\n");
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Keeps two failures apart: "null" when there is no object to ask, "missing" when the object has
// no such key. The pointer must have started as an iconfig pointer, because a cast from void*
// adjusts nothing.
std::wstring config_value(void* config) {
    if (config == nullptr) return L"null";
    orvik::istring value;
    if (!static_cast<orvik::iconfig*>(config)->get(&value, L"orvik/logging.info")) return L"missing";
    return value.c_str();
}

// A null module name means the executable of the process, not this DLL, so the lookup finds the
// export of whichever host loaded it. The result is null when that program does not export the
// name.
orvik::cradle_fn host_cradle() {
    return reinterpret_cast<orvik::cradle_fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(nullptr), orvik::cradle_export_name)));
}

std::uint32_t run_(int argc, const wchar_t* const* argv) {
    print(L"argc=" + std::to_wstring(argc));
    std::uint32_t result = 0;
    for (int i = 0; i < argc; ++i) {
        print(L"argv[" + std::to_wstring(i) + L"]=" + argv[i]);
        // The number starts after the seven characters of the prefix. Base 0 lets the text choose
        // its notation: 0x10 gives 16, 010 gives 8 and 10 gives 10. With several such arguments
        // the last one wins.
        if (std::wcsncmp(argv[i], L"--exit=", 7) == 0)
            result = static_cast<std::uint32_t>(std::wcstoul(argv[i] + 7, nullptr, 0));
    }

    void* host_config = nullptr;
    // Two steps: the cradle hands out the host's query function, and that function hands out the
    // configuration. If either step yields null, host_config stays null and is printed as such.
    if (const orvik::cradle_fn cradle = host_cradle())
        if (const auto query = reinterpret_cast<orvik::query_fn>(cradle(orvik::host_keys::query)))
            host_config = query(orvik::host_keys::configuration);
    print(L"host_config=" + config_value(host_config));

    // This only looks the DLL up and never loads it, so "yes" means that something else in the
    // process, such as the host, had loaded it before the run.
    const HMODULE zvorvik = ::GetModuleHandleW(orvik::zvorvik_module_name);
    print(std::wstring(L"zvorvik_loaded=") + (zvorvik != nullptr ? L"yes" : L"no"));
    void* zvorvik_config = nullptr;
    if (zvorvik != nullptr) {
        const auto root_of = reinterpret_cast<orvik::zvorvik_root_fn>(
            reinterpret_cast<void*>(::GetProcAddress(zvorvik, orvik::zvorvik_export_name)));
        // Here the path is export, root object, then service by name and key. Each pointer is
        // tested before it is used, so a DLL without the export or the root ends in "null" rather
        // than a crash.
        if (auto* root = root_of != nullptr ? static_cast<orvik::iroot*>(root_of(orvik::host_keys::zvorvik_root))
                                            : nullptr)
            zvorvik_config = root->query_service(orvik::configuration_service_name, orvik::host_keys::configuration,
                                                 nullptr);
    }
    print(L"zvorvik_config=" + config_value(zvorvik_config));

    wchar_t marker[256] = L"";
    // The size counts bytes, not characters: 512 for the 256 wide characters. A value that does
    // not fit makes the call fail and is reported as "none", as is an absent key.
    DWORD size = sizeof marker;
    const LONG status = ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\zvhost-check", L"marker", RRF_RT_REG_SZ, nullptr,
                                       marker, &size);
    print(std::wstring(L"hklm_marker=") + (status == ERROR_SUCCESS ? marker : L"none"));
    return result;
}

} // namespace

// Every path returns TRUE, so the DLL loads even when it registers nothing, and the host has to
// notice the lack of a run entry itself. The runtime release comes before the test of the reason
// because it has to see the detach calls too.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    orvik::release_runtime_on_unload(reason, reserved);
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t setting[16];
    if (::GetEnvironmentVariableW(L"FAKE_MODULE_REGISTER", setting, 16) > 0 && std::wcscmp(setting, L"none") == 0)
        return TRUE;
    const orvik::cradle_fn cradle = host_cradle();
    if (cradle == nullptr) return TRUE;
    const auto registration = reinterpret_cast<orvik::registration_fn>(cradle(orvik::host_keys::registration));
    if (registration == nullptr) return TRUE;
    // The typed pointers let the compiler check both signatures; after the cast to void* a
    // mismatch would go unnoticed until the host calls through it.
    const orvik::run_fn run = &run_;
    const orvik::query_fn query = &module_query;
    registration(orvik::host_keys::run_entry, reinterpret_cast<void*>(run));
    registration(orvik::host_keys::query, reinterpret_cast<void*>(query));
    return TRUE;
}
