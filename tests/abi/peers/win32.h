// The Win32 functions and types the MSVC-ABI peers use. The peers are built
// without the Windows SDK and without a C runtime, so they declare the few
// calls they make themselves and link them from the MinGW-w64 import
// libraries.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The calling convention matters on 32-bit x86, where the called function clears the stack; x64
// has one convention and ignores the word.
#define ZV_WINAPI __stdcall
// C linkage keeps the names undecorated by C++, so that they match the import libraries.
#define ZV_IMPORT extern "C" __declspec(dllimport)

namespace win32 {

using BOOL = int;
using DWORD = unsigned long;
using LONG = long;
using UINT = unsigned int;
using HANDLE = void*;
using HMODULE = struct module_tag*;
using HKEY = struct hkey_tag*;

// The standard streams are chosen by small negative numbers passed as unsigned: -11 becomes
// 0xFFFFFFF5 and -12 becomes 0xFFFFFFF4.
inline constexpr DWORD std_output = static_cast<DWORD>(-11);
inline constexpr DWORD std_error = static_cast<DWORD>(-12);
inline constexpr DWORD generic_read = 0x80000000UL;
inline constexpr DWORD file_share_read = 0x1;
inline constexpr DWORD file_share_write = 0x2;
inline constexpr DWORD open_existing = 3;
inline constexpr DWORD file_attribute_normal = 0x80;
// With this code page, WideCharToMultiByte requires null for its last two arguments.
inline constexpr UINT cp_utf8 = 65001;
inline constexpr DWORD key_all_access = 0xF003F;
inline constexpr DWORD module_from_address = 0x4;    // GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
inline constexpr DWORD module_unchanged_count = 0x2; // GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT
inline constexpr DWORD error_success = 0;
inline constexpr DWORD error_not_enough_memory = 8;
inline constexpr DWORD error_mod_not_found = 126;
inline constexpr DWORD error_bad_arguments = 160;
inline constexpr DWORD error_envvar_not_found = 203;
// CreateFileW answers this value on failure, not null, so a null test would miss the error. It is
// const rather than constexpr because a constant expression may not contain reinterpret_cast.
inline const HANDLE invalid_handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
inline const HKEY hkey_current_user = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001UL));
inline const HKEY hkey_local_machine = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002UL));

// The system fills this record and passes its address, so field order and sizes must match its own
// EXCEPTION_RECORD. On 64-bit, four bytes of padding follow parameter_count and the parameters
// start at offset 32.
struct exception_record {
    DWORD code;
    DWORD flags;
    exception_record* nested;
    void* address;
    DWORD parameter_count;
    // Only the first parameter_count entries hold values.
    uintptr_t parameters[15];
};

struct exception_pointers {
    exception_record* record;
    // Left untyped because the handlers read only the record; the pointer still has to be here to
    // keep the layout.
    void* context;
};

// Answers of an exception filter or vectored handler.
inline constexpr LONG exception_execute_handler = 1;
inline constexpr LONG exception_continue_search = 0;
using exception_filter = LONG(ZV_WINAPI*)(exception_pointers* exception);

} // namespace win32

ZV_IMPORT win32::HANDLE ZV_WINAPI GetStdHandle(win32::DWORD which);
// `written` may be null only when `overlapped` is not, so a plain synchronous write must pass a
// variable even if it ignores the count.
ZV_IMPORT win32::BOOL ZV_WINAPI WriteFile(win32::HANDLE file, const void* data, win32::DWORD size,
                                          win32::DWORD* written, void* overlapped);
// At the end of a file the read succeeds with `got` at 0.
ZV_IMPORT win32::BOOL ZV_WINAPI ReadFile(win32::HANDLE file, void* data, win32::DWORD size, win32::DWORD* got,
                                         void* overlapped);
ZV_IMPORT win32::HANDLE ZV_WINAPI CreateFileW(const wchar_t* path, win32::DWORD access, win32::DWORD share,
                                              void* security, win32::DWORD disposition, win32::DWORD flags,
                                              win32::HANDLE template_file);
// A plain 64-bit integer stands in for LARGE_INTEGER, which has the same size.
ZV_IMPORT win32::BOOL ZV_WINAPI GetFileSizeEx(win32::HANDLE file, int64_t* size);
ZV_IMPORT win32::BOOL ZV_WINAPI CloseHandle(win32::HANDLE handle);
// The noreturn mark tells the compiler that allocate never goes on with a null block and lets
// contract_violation keep its own [[noreturn]] promise.
ZV_IMPORT __declspec(noreturn) void ZV_WINAPI ExitProcess(win32::UINT code);
// Must be read right after the call that failed, since later calls may overwrite it.
ZV_IMPORT win32::DWORD ZV_WINAPI GetLastError();
ZV_IMPORT win32::HANDLE ZV_WINAPI GetProcessHeap();
ZV_IMPORT void* ZV_WINAPI HeapAlloc(win32::HANDLE heap, win32::DWORD flags, size_t size);
ZV_IMPORT win32::BOOL ZV_WINAPI HeapFree(win32::HANDLE heap, win32::DWORD flags, void* memory);
ZV_IMPORT void* ZV_WINAPI LocalFree(void* memory);
// Answers the length without the NUL when the value fits, but the needed size including the NUL
// when it does not.
ZV_IMPORT win32::DWORD ZV_WINAPI GetEnvironmentVariableW(const wchar_t* name, wchar_t* value, win32::DWORD size);
ZV_IMPORT win32::DWORD ZV_WINAPI GetModuleFileNameW(win32::HMODULE module, wchar_t* path, win32::DWORD size);
// With module_from_address, `name` is not a text but any address inside the module sought.
ZV_IMPORT win32::BOOL ZV_WINAPI GetModuleHandleExW(win32::DWORD flags, const void* name, win32::HMODULE* module);
ZV_IMPORT win32::HMODULE ZV_WINAPI LoadLibraryW(const wchar_t* path);
// Export names are narrow strings, so this call has no wide form.
ZV_IMPORT void* ZV_WINAPI GetProcAddress(win32::HMODULE module, const char* name);
ZV_IMPORT int ZV_WINAPI MultiByteToWideChar(win32::UINT code_page, win32::DWORD flags, const char* text, int size,
                                            wchar_t* wide, int wide_size);
ZV_IMPORT int ZV_WINAPI WideCharToMultiByte(win32::UINT code_page, win32::DWORD flags, const wchar_t* wide,
                                            int wide_size, char* text, int size, const char* default_char,
                                            win32::BOOL* used_default);
// Returns the filter it replaces, which the caller must keep if it wants to chain to it.
ZV_IMPORT win32::exception_filter ZV_WINAPI SetUnhandledExceptionFilter(win32::exception_filter filter);
ZV_IMPORT void* ZV_WINAPI AddVectoredExceptionHandler(win32::UINT first, win32::exception_filter handler);
ZV_IMPORT win32::HANDLE ZV_WINAPI GetCurrentProcess();
ZV_IMPORT win32::BOOL ZV_WINAPI TerminateProcess(win32::HANDLE process, win32::UINT code);
ZV_IMPORT wchar_t* ZV_WINAPI GetCommandLineW();
// The pointers and the texts share one block, which the caller frees with a single LocalFree.
ZV_IMPORT wchar_t** ZV_WINAPI CommandLineToArgvW(const wchar_t* command_line, int* argc);
// The registry calls return their error code directly instead of leaving it to GetLastError;
// error_success means it worked.
ZV_IMPORT win32::LONG ZV_WINAPI RegCreateKeyExW(win32::HKEY key, const wchar_t* subkey, win32::DWORD reserved,
                                                wchar_t* class_name, win32::DWORD options, win32::DWORD access,
                                                void* security, win32::HKEY* result, win32::DWORD* disposition);
// A null new_key restores the predefined key's normal mapping.
ZV_IMPORT win32::LONG ZV_WINAPI RegOverridePredefKey(win32::HKEY key, win32::HKEY new_key);
ZV_IMPORT win32::LONG ZV_WINAPI RegCloseKey(win32::HKEY key);
