// A host executable written from the SDK alone, as an integrator writes one:
// it exports zvcradle, offers a configuration object, loads zvzph.dll from its
// own folder and hands the run entry its command line. The same source builds
// with MinGW-w64 GCC (with its C runtime) and with clang for the Microsoft
// ABI without any C runtime, so it makes Win32 calls only and declares the
// few it needs itself.
//
// The configuration object is peer.h's, a static object like every object
// here: the MSVC-ABI build links nothing of its own but its entry point. With
// SDK_HOST_CONFIG_VIA=zvorvik the host offers none and loads zvorvik.dll from
// its folder first, so that the module takes it from there; with
// SDK_HOST_CONFIG_VIA=silent it offers a configuration object that overrides
// nothing, so the module knows no key and logs nothing. SDK_HOST_HKLM names a key below HKEY_CURRENT_USER that stands
// in for HKEY_LOCAL_MACHINE in this process (the product values of a test). Writes "run_ returned <code>" to standard
// output and exits with the code; 1 when the module registered no run entry.
#include "peer.h"

#include <orvik/host.h>

namespace {

orvik::run_fn registered_run = nullptr;
orvik::iconfig* offered_settings = nullptr;

sdk_peer::settings configuration;

// Answers every key with the SDK's default: not there.
class silent_settings final : public orvik::iconfig {};
silent_settings silent_configuration;

void register_function(uint64_t key, void* function) {
    if (key == orvik::host_keys::run_entry) registered_run = reinterpret_cast<orvik::run_fn>(function);
}

void* host_query(uint64_t key) { return key == orvik::host_keys::configuration ? offered_settings : nullptr; }

// Without a C runtime, at -O0 too: no array initialiser (clang makes it a
// memcpy call).
void print_result(uint32_t result) {
    const char* const prefix = "run_ returned ";
    char text[40];
    size_t at = 0;
    while (prefix[at] != 0) {
        text[at] = prefix[at];
        ++at;
    }
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + result % 10);
        result /= 10;
    } while (result != 0);
    while (count > 0) text[at++] = digits[--count];
    text[at++] = '\n';
    text[at] = 0;
    sdk_peer::print(text);
}

// Loads a DLL of the host's folder (which ends in "\\"); it stays loaded.
bool load_beside(const wchar_t* folder, const wchar_t* file_name) {
    wchar_t path[sdk_peer::path_size + 16];
    path[0] = 0;
    sdk_peer::append(path, folder);
    sdk_peer::append(path, file_name);
    if (LoadLibraryW(path) != nullptr) return true;
    sdk_peer::print("cannot load a DLL beside the host\n");
    return false;
}

bool redirect_hklm() {
    wchar_t subkey[256];
    const unsigned long length = GetEnvironmentVariableW(L"SDK_HOST_HKLM", subkey, 256);
    if (length == 0) return true;
    if (length >= 256) return false;
    void* key = nullptr;
    void* const current_user = reinterpret_cast<void*>(static_cast<uintptr_t>(0x80000001UL));
    void* const local_machine = reinterpret_cast<void*>(static_cast<uintptr_t>(0x80000002UL));
    return RegCreateKeyExW(current_user, subkey, 0, nullptr, 0, 0xF003F, nullptr, &key, nullptr) == 0 &&
           RegOverridePredefKey(local_machine, key) == 0;
}

uint32_t run_host() {
    if (!redirect_hklm()) {
        sdk_peer::print("cannot redirect HKEY_LOCAL_MACHINE\n");
        return 160;
    }
    wchar_t via[16];
    const unsigned long via_length = GetEnvironmentVariableW(L"SDK_HOST_CONFIG_VIA", via, 16);
    if (via_length >= 16) via[0] = 0;
    const bool from_zvorvik = via_length > 0 && sdk_peer::same(via, L"zvorvik");
    if (via_length > 0 && sdk_peer::same(via, L"silent"))
        offered_settings = &silent_configuration;
    else if (!from_zvorvik && configuration.load())
        offered_settings = &configuration;

    wchar_t folder[sdk_peer::path_size + 16];
    const unsigned long length = GetModuleFileNameW(nullptr, folder, sdk_peer::path_size);
    if (length == 0 || length >= sdk_peer::path_size) return 206;
    unsigned long cut = length;
    while (cut > 0 && folder[cut - 1] != L'\\') --cut;
    folder[cut] = 0;
    if (from_zvorvik && !load_beside(folder, L"zvorvik.dll")) return 126;
    if (!load_beside(folder, L"zvzph.dll")) return 126;
    if (registered_run == nullptr) {
        sdk_peer::print("no run entry\n");
        return 1;
    }
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return 8;
    const uint32_t result = registered_run(argc, argv);
    LocalFree(argv);
    offered_settings = nullptr;
    print_result(result);
    return result;
}

} // namespace

// The host's services by key: the registration function and the query
// function. Exported under its plain name through the SDK's prototype.
void* zvcradle(uint64_t key) {
    if (key == orvik::host_keys::registration) return reinterpret_cast<void*>(&register_function);
    if (key == orvik::host_keys::query) return reinterpret_cast<void*>(&host_query);
    return nullptr;
}

#if ORVIK_MSVC_ABI
// Without a C runtime: the process entry.
extern "C" void host_start() { ExitProcess(run_host()); }
#else
int main() { return static_cast<int>(run_host()); }
#endif
