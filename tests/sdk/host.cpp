// A host executable written from the SDK alone, as an integrator writes one:
// it exports zvcradle, offers a configuration object, loads zvzph.dll from its
// own folder and hands the run entry its command line. The same source builds
// with MinGW-w64 GCC (with its C runtime) and with clang for the Microsoft
// ABI without any C runtime, so it makes Win32 calls only and declares the
// few it needs itself.
//
// The configuration object answers the logging keys: the folder is the
// environment variable SDK_HOST_LOG_FOLDER, every level writes to the log
// file. SDK_HOST_HKLM names a key below HKEY_CURRENT_USER that stands in for
// HKEY_LOCAL_MACHINE in this process (the product values of a test).
// Writes "run_ returned <code>" to standard output and exits with the code;
// 1 when the module registered no run entry.
#include <orvik/config.h>
#include <orvik/host.h>

#include <stddef.h>
#include <stdint.h>

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryW(const wchar_t* path);
__declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module, wchar_t* path, unsigned long size);
__declspec(dllimport) unsigned long __stdcall GetEnvironmentVariableW(const wchar_t* name, wchar_t* value,
                                                                     unsigned long size);
__declspec(dllimport) wchar_t* __stdcall GetCommandLineW();
__declspec(dllimport) wchar_t** __stdcall CommandLineToArgvW(const wchar_t* line, int* count);
__declspec(dllimport) void* __stdcall LocalFree(void* memory);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) long __stdcall RegCreateKeyExW(void* key, const wchar_t* subkey, unsigned long reserved,
                                                     wchar_t* type_class, unsigned long options, unsigned long access,
                                                     void* security, void** result, unsigned long* disposition);
__declspec(dllimport) long __stdcall RegOverridePredefKey(void* key, void* replacement);
__declspec(dllimport) void* __stdcall GetProcessHeap();
__declspec(dllimport) int __stdcall HeapFree(void* heap, unsigned long flags, void* memory);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
}

namespace {

// Stack frames stay under a page: without a C runtime nothing probes the stack.
const unsigned long path_size = 512;

bool same(const wchar_t* a, const wchar_t* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void append(wchar_t* to, const wchar_t* text) {
    while (*to != 0) ++to;
    while (*text != 0) *to++ = *text++;
    *to = 0;
}

// The configuration service: the host's own, handed to the module by key.
class settings final : public orvik::iconfig {
public:
    settings() { folder_[0] = 0; }
    bool load() {
        const unsigned long length = GetEnvironmentVariableW(L"SDK_HOST_LOG_FOLDER", folder_, path_size);
        return length > 0 && length < path_size;
    }

    bool get(orvik::istring* value, const wchar_t* key) override {
        if (same(key, L"orvik/logging.folder")) {
            value->assign(folder_);
            return true;
        }
        if (same(key, L"orvik/logging.info") || same(key, L"orvik/logging.warning") ||
            same(key, L"orvik/logging.error")) {
            value->assign(L"4");
            return true;
        }
        return false;
    }

private:
    wchar_t folder_[path_size];
};

orvik::run_fn registered_run = nullptr;
orvik::iconfig* offered_settings = nullptr;

void register_function(uint64_t key, void* function) {
    if (key == orvik::host_keys::run_entry) registered_run = reinterpret_cast<orvik::run_fn>(function);
}

void* host_query(uint64_t key) { return key == orvik::host_keys::configuration ? offered_settings : nullptr; }

void print(const char* text) {
    size_t size = 0;
    while (text[size] != 0) ++size;
    unsigned long written = 0;
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, static_cast<unsigned long>(size), &written, nullptr);
}

void print_result(uint32_t result) {
    char text[40] = "run_ returned ";
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + result % 10);
        result /= 10;
    } while (result != 0);
    size_t at = 14;
    while (count > 0) text[at++] = digits[--count];
    text[at++] = '\n';
    text[at] = 0;
    print(text);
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
        print("cannot redirect HKEY_LOCAL_MACHINE\n");
        return 160;
    }
    settings configuration;
    if (configuration.load()) offered_settings = &configuration;

    wchar_t path[path_size + 16];
    const unsigned long length = GetModuleFileNameW(nullptr, path, path_size);
    if (length == 0 || length >= path_size) return 206;
    unsigned long cut = length;
    while (cut > 0 && path[cut - 1] != L'\\') --cut;
    path[cut] = 0;
    append(path, L"zvzph.dll");
    if (LoadLibraryW(path) == nullptr) {
        print("cannot load zvzph.dll\n");
        return 126;
    }
    if (registered_run == nullptr) {
        print("no run entry\n");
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
// Without a C runtime: the process entry, and the functions a class with
// a virtual destructor and pure virtual operations refers to.
extern "C" void host_start() { ExitProcess(run_host()); }
extern "C" int _purecall() { ExitProcess(255); }
void operator delete(void* memory) noexcept { HeapFree(GetProcessHeap(), 0, memory); }
void operator delete(void* memory, size_t) noexcept { HeapFree(GetProcessHeap(), 0, memory); }
#else
int main() { return static_cast<int>(run_host()); }
#endif
