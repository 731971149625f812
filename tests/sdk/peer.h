// What the SDK consumer's host and zvorvik.dll share: the Win32 calls they
// make (declared here, since the MSVC-ABI build has no Windows headers), two
// text helpers and the configuration service, written against the SDK's
// orvik/config.h. Each program includes it in one file only. Without a C
// runtime (the MSVC-ABI build) nothing here needs one: the configuration
// objects are static and constant-initialised, and the SDK's classes ask for
// no operator delete, atexit or _purecall.
//
// The configuration service answers the logging keys: the folder is the
// environment variable SDK_HOST_LOG_FOLDER, every level writes to the log
// file.
#pragma once

#include <orvik/config.h>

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
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) long __stdcall RegCreateKeyExW(void* key, const wchar_t* subkey, unsigned long reserved,
                                                     wchar_t* type_class, unsigned long options, unsigned long access,
                                                     void* security, void** result, unsigned long* disposition);
__declspec(dllimport) long __stdcall RegOverridePredefKey(void* key, void* replacement);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
}

namespace sdk_peer {

// Stack frames stay under a page: without a C runtime nothing probes the stack.
const unsigned long path_size = 512;

inline bool same(const wchar_t* a, const wchar_t* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Writes text to standard output.
inline void print(const char* text) {
    size_t size = 0;
    while (text[size] != 0) ++size;
    unsigned long written = 0;
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, static_cast<unsigned long>(size), &written, nullptr);
}

inline void append(wchar_t* to, const wchar_t* text) {
    while (*to != 0) ++to;
    while (*text != 0) *to++ = *text++;
    *to = 0;
}

// The configuration service.
class settings final : public orvik::iconfig {
public:
    constexpr settings() : folder_{} {}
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

} // namespace sdk_peer
