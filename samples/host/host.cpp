// A sample host executable for zvzph.dll, built from the SDK alone: it
// exports zvcradle, offers a configuration object that logs every level to
// a file in the folder "logs" beside the executable, loads zvzph.dll from
// its own folder, hands the run entry its command line and prints what the
// result means:
//     sample_host.exe --type=zph --name=m_feature_opened --feature=scan --subfeature=quick
//     run_ returned 0: the event was submitted
// It exits with run_'s result. The module takes the collector qelvo.dll from
// the same folder, and the consent and product values from the registry
// (test-machine.reg gives a test machine both).
#include <orvik/config.h>
#include <orvik/host.h>
#include <orvik/results.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>

namespace {

orvik::run_fn run_entry = nullptr;

// Called under the loader lock, while zvzph.dll attaches: store only.
void register_function(uint64_t key, void* function) {
    if (key == orvik::host_keys::run_entry) run_entry = reinterpret_cast<orvik::run_fn>(function);
}

// The folder of this executable, with its final backslash; empty when the
// path does not fit.
bool own_folder(wchar_t (&folder)[MAX_PATH]) {
    const DWORD length = GetModuleFileNameW(nullptr, folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    wchar_t* const slash = std::wcsrchr(folder, L'\\');
    if (slash == nullptr) return false;
    slash[1] = 0;
    return true;
}

// The configuration service. Static, and initialised before anything runs:
// the SDK's classes have constexpr constructors and trivial destructors.
class settings final : public orvik::iconfig {
public:
    bool get(orvik::istring* value, const wchar_t* key) override {
        if (std::wcscmp(key, L"orvik/logging.folder") == 0) {
            wchar_t folder[MAX_PATH + 8];
            wchar_t own[MAX_PATH];
            if (!own_folder(own)) return false;
            std::swprintf(folder, sizeof folder / sizeof folder[0], L"%lslogs", own);
            value->assign(folder);
            return true;
        }
        // Every level to the log file (bit 4); 1 would add the console.
        if (std::wcscmp(key, L"orvik/logging.info") == 0 || std::wcscmp(key, L"orvik/logging.warning") == 0 ||
            std::wcscmp(key, L"orvik/logging.error") == 0) {
            value->assign(L"4");
            return true;
        }
        return false;
    }
};
settings configuration;

void* query(uint64_t key) { return key == orvik::host_keys::configuration ? &configuration : nullptr; }

} // namespace

// The host's services by key; exported unmangled through orvik/host.h.
void* zvcradle(uint64_t key) {
    if (key == orvik::host_keys::registration) return reinterpret_cast<void*>(&register_function);
    if (key == orvik::host_keys::query) return reinterpret_cast<void*>(&query);
    return nullptr;
}

int main() {
    // zvzph.dll from this executable's folder only, never from the search path.
    wchar_t path[MAX_PATH + 16];
    wchar_t folder[MAX_PATH];
    if (!own_folder(folder)) return static_cast<int>(orvik::results::mod_not_found);
    std::swprintf(path, sizeof path / sizeof path[0], L"%lszvzph.dll", folder);
    if (LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr) {
        std::printf("cannot load zvzph.dll: error %lu\n", GetLastError());
        return static_cast<int>(orvik::results::mod_not_found);
    }
    if (run_entry == nullptr) {
        std::printf("zvzph.dll registered no run entry\n");
        return 1;
    }
    int argc = 0;
    wchar_t** const argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return static_cast<int>(orvik::results::not_enough_memory);
    const uint32_t result = run_entry(argc, argv);
    LocalFree(argv);
    std::printf("run_ returned %lu: %s\n", static_cast<unsigned long>(result), orvik_result_meaning(result));
    // zvzph.dll stays loaded until the process ends.
    return static_cast<int>(result);
}
