// What a host pays to load and free zvzph.dll, in a host as bare as a product
// host may be (only kernel32, msvcrt and advapi32 of its own):
//   - load + free of the module against load + free of bench_floor_c.dll, a C
//     DLL with no runtime at all whose only imports are the three registry
//     functions every event reads with, and of bench_floor.dll, the least a
//     module built like this one can be (same compiler and static runtime, no
//     stack protector, no C++ object, the registry import, the zvcradle
//     look-up at attach); the module's file size, .text and number of
//     sections beside them;
//   - a whole event, load + run_ of m_feature_opened + free, against the
//     floor DLL's load and free plus the work the event obliges;
//   - what each of the module's costs adds to the floor: the C runtime's DLL
//     start-up (bench_floor.dll against the C floor), the floor with the C++
//     runtime, with the project's stack guard, with the compiler's libssp
//     (which the project no longer links) and with an image the module's size;
// and whether shell32, ole32 or a cryptographic provider (rsaenh.dll) was
// mapped while the module was loaded, with every library that loading,
// running or freeing it brought into the process, however briefly (the
// loader's notifications). Prints; judges nothing.
//
//   zvzph_load_bench [--module <path of another zvzph.dll>]
#include "bench_support.h"

#include <psapi.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

BENCH_HOST_EXPORTS

namespace {

constexpr int loads_per_sample = 5;
constexpr int events_per_sample = 5;

// The modules of this process, by base name.
std::string mapped_modules() {
    HMODULE modules[512];
    DWORD needed = 0;
    if (!::K32EnumProcessModules(::GetCurrentProcess(), modules, sizeof modules, &needed)) return "?";
    std::string names;
    for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 512; ++i) {
        char name[MAX_PATH];
        if (::K32GetModuleBaseNameA(::GetCurrentProcess(), modules[i], name, MAX_PATH) == 0) continue;
        names += names.empty() ? "" : " ";
        names += name;
    }
    return names;
}

// Which of the libraries that no feature event needs are in the process.
std::string unwanted_libraries() {
    std::string text;
    for (const wchar_t* name : {L"shell32.dll", L"ole32.dll", L"rsaenh.dll"}) {
        char line[64];
        std::snprintf(line, sizeof line, "%s%ls %s", text.empty() ? "" : ", ", name,
                      ::GetModuleHandleW(name) != nullptr ? "MAPPED" : "not mapped");
        text += line;
    }
    return text;
}

// The loader's DLL notifications (ntdll's LdrRegisterDllNotification): the
// base name of each library loaded while a watch is on.
struct dll_notification {
    ULONG flags;
    const UNICODE_STRING* full_name;
    const UNICODE_STRING* base_name;
    void* base;
    ULONG size;
};
using notification_fn = VOID(CALLBACK*)(ULONG reason, const dll_notification* data, PVOID context);
using register_notification_fn = LONG(NTAPI*)(ULONG flags, notification_fn callback, PVOID context, PVOID* cookie);
using unregister_notification_fn = LONG(NTAPI*)(PVOID cookie);

constexpr ULONG dll_loaded = 1;

// Lists the libraries loaded while it lives. The callback runs under the
// loader lock: it only copies the name into a fixed buffer.
class load_watch final {
public:
    load_watch() {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        const auto register_notification = reinterpret_cast<register_notification_fn>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "LdrRegisterDllNotification")));
        unregister_ = reinterpret_cast<unregister_notification_fn>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
        if (register_notification == nullptr || unregister_ == nullptr ||
            register_notification(0, &notified, this, &cookie_) != 0)
            cookie_ = nullptr;
    }
    ~load_watch() {
        if (cookie_ != nullptr) unregister_(cookie_);
    }
    load_watch(const load_watch&) = delete;
    load_watch& operator=(const load_watch&) = delete;

    // The names seen, or why there are none.
    std::string names() const {
        if (cookie_ == nullptr) return "(no loader notifications)";
        return used_ == 0 ? "none" : std::string(names_, used_);
    }

private:
    static VOID CALLBACK notified(ULONG reason, const dll_notification* data, PVOID context) {
        auto* watch = static_cast<load_watch*>(context);
        if (reason != dll_loaded || data == nullptr || data->base_name == nullptr) return;
        const UNICODE_STRING& name = *data->base_name;
        for (USHORT i = 0; i < name.Length / sizeof(wchar_t) && watch->used_ + 2 < sizeof watch->names_; ++i)
            watch->names_[watch->used_++] = name.Buffer[i] < 0x80 ? static_cast<char>(name.Buffer[i]) : '?';
        if (watch->used_ + 1 < sizeof watch->names_) watch->names_[watch->used_++] = ' ';
    }

    PVOID cookie_ = nullptr;
    unregister_notification_fn unregister_ = nullptr;
    char names_[2048] = {};
    std::size_t used_ = 0;
};

// The size of the file at `path`, of the .text section of the image loaded
// from it and its number of sections (each one a loader maps and protects at
// every load), as one line.
std::string image_sizes(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) return "size unknown";
    const unsigned long long file_bytes = (static_cast<unsigned long long>(attributes.nFileSizeHigh) << 32) |
                                          attributes.nFileSizeLow;
    unsigned long text_bytes = 0;
    WORD sections = 0;
    {
        const bench::module_host loaded(path);
        const auto* base = reinterpret_cast<const unsigned char*>(loaded.module());
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
            reinterpret_cast<const unsigned char*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
        sections = nt->FileHeader.NumberOfSections;
        for (WORD i = 0; i < sections; ++i, ++section)
            if (std::strncmp(reinterpret_cast<const char*>(section->Name), ".text", IMAGE_SIZEOF_SHORT_NAME) == 0)
                text_bytes = section->Misc.VirtualSize;
    }
    char line[96];
    std::snprintf(line, sizeof line, "%llu bytes, .text %lu bytes, %u sections", file_bytes, text_bytes,
                  static_cast<unsigned>(sections));
    return line;
}

// Load + free of a DLL that registers nothing with its host (the C floor).
bool load_free_plain(const std::wstring& path) {
    const orvik::win::unique_hmodule loaded(::LoadLibraryW(path.c_str()));
    return static_cast<bool>(loaded);
}

const std::vector<std::wstring> feature_options{L"--feature=vulnerability", L"--subfeature=ioc"};

} // namespace

int main(int argc, char** argv) {
    try {
        std::wstring module = bench::program_folder() + L"\\zvzph.dll";
        if (argc == 3 && std::strcmp(argv[1], "--module") == 0) {
            const std::string path = argv[2];
            module.assign(path.begin(), path.end());
        }
        const std::wstring folder = bench::program_folder();
        const std::wstring floor = folder + L"\\bench_floor.dll";
        const std::wstring c_floor = folder + L"\\bench_floor_c.dll";
        const std::wstring collector = bench::program_folder() + L"\\qelvo.dll";
        std::printf("Loading and freeing the module in a bare host; a collector that does nothing\n");
        std::printf("  host's modules: %s\n", mapped_modules().c_str());
        std::printf("  zvzph.dll: %s\n", image_sizes(module).c_str());
        {
            const load_watch watch;
            {
                const bench::module_host loaded(module);
                std::printf("  module loaded: %s\n", unwanted_libraries().c_str());
            }
            std::printf("  libraries loaded by load + free: %s\n", watch.names().c_str());
        }
        {
            // The event needs consent; HKEY_LOCAL_MACHINE is redirected only
            // for it, since a cryptographic provider is found through the
            // machine's own keys.
            const bench::private_machine_key machine;
            const load_watch watch;
            {
                const bench::module_host loaded(module);
                if (loaded.run(L"m_feature_opened", feature_options) != 0) throw std::runtime_error("the event failed");
                std::printf("  after m_feature_opened, still loaded: %s\n", unwanted_libraries().c_str());
            }
            std::printf("  libraries loaded by load + m_feature_opened + free: %s\n", watch.names().c_str());
        }
        {
            const load_watch watch;
            { const bench::module_host loaded(folder + L"\\bench_floor_libssp.dll"); }
            std::printf("  for comparison, loaded by load + free of the floor with libssp: %s\n\n",
                        watch.names().c_str());
        }
        std::fflush(stdout);

        const auto load_free = [](const std::wstring& path) {
            return [path] {
                for (int i = 0; i < loads_per_sample; ++i) const bench::module_host loaded(path);
                return true;
            };
        };
        const auto load_free_c = [](const std::wstring& path) {
            return [path] {
                for (int i = 0; i < loads_per_sample; ++i)
                    if (!load_free_plain(path)) return false;
                return true;
            };
        };
        if (!bench::compare("load + free (times of " + std::to_string(loads_per_sample) + "), zvzph.dll of " +
                                image_sizes(module),
                            41, {"zvzph.dll", load_free(module)},
                            {{"C floor DLL", load_free_c(c_floor)}, {"floor DLL", load_free(floor)}}, {1.3}))
            return 1;

        if (!bench::compare("what each cost adds to the floor's load + free (times of " +
                                std::to_string(loads_per_sample) + ")",
                            41, {"zvzph.dll", load_free(module)},
                            {{"C floor DLL", load_free_c(c_floor)},
                             {"floor DLL (C floor + C runtime start-up)", load_free(floor)},
                             {"floor + C++ runtime", load_free(folder + L"\\bench_floor_cxx.dll")},
                             {"floor + project's stack guard", load_free(folder + L"\\bench_floor_guard.dll")},
                             {"floor + libssp (no longer linked)", load_free(folder + L"\\bench_floor_libssp.dll")},
                             {"floor + image of the module's size", load_free(folder + L"\\bench_floor_large.dll")}}))
            return 1;

        const bench::private_machine_key machine;
        return bench::compare("whole m_feature_opened event, load + run_ + free (times of " +
                                  std::to_string(events_per_sample) + ")",
                              25,
                              {"zvzph.dll",
                               [&] {
                                   for (int i = 0; i < events_per_sample; ++i) {
                                       const bench::module_host loaded(module);
                                       if (loaded.run(L"m_feature_opened", feature_options) != 0) return false;
                                   }
                                   return true;
                               }},
                              {{"floor DLL + obliged floor",
                                [&] {
                                    for (int i = 0; i < events_per_sample; ++i) {
                                        const bench::module_host loaded(floor);
                                        if (!bench::obliged_feature_event(collector)) return false;
                                    }
                                    return true;
                                }}})
                   ? 0
                   : 1;
    } catch (const std::exception& failure) {
        std::printf("benchmark failed: %s\n", failure.what());
        return 1;
    }
}
