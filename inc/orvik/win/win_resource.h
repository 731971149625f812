// Small owners for Windows resources, and one place for each shape in which a
// Win32 call reports failure.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <type_traits>

namespace orvik::win {

struct module_closer {
    void operator()(HMODULE module) const noexcept { ::FreeLibrary(module); }
};
// A module loaded with LoadLibraryW, freed on every path.
using unique_hmodule = std::unique_ptr<std::remove_pointer_t<HMODULE>, module_closer>;

struct key_closer {
    void operator()(HKEY key) const noexcept { ::RegCloseKey(key); }
};
// An open registry key.
using unique_hkey = std::unique_ptr<std::remove_pointer_t<HKEY>, key_closer>;

struct cotaskmem_closer {
    void operator()(void* memory) const noexcept { ::CoTaskMemFree(memory); }
};
// Memory that a shell or COM call allocated for the caller.
template <typename T>
using unique_cotaskmem = std::unique_ptr<T, cotaskmem_closer>;

// A kernel object handle closed with CloseHandle on every path. `Invalid` is
// the value that owns nothing, which is how the creating call reports failure.
template <std::uintptr_t Invalid>
class basic_unique_handle final {
public:
    basic_unique_handle() noexcept = default;
    explicit basic_unique_handle(HANDLE handle) noexcept : handle_(handle) {}
    ~basic_unique_handle() { reset(); }
    basic_unique_handle(basic_unique_handle&& other) noexcept : handle_(other.release()) {}
    basic_unique_handle& operator=(basic_unique_handle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    basic_unique_handle(const basic_unique_handle&) = delete;
    basic_unique_handle& operator=(const basic_unique_handle&) = delete;

    static HANDLE invalid() noexcept { return reinterpret_cast<HANDLE>(Invalid); }

    HANDLE get() const noexcept { return handle_; }
    // True when a handle is owned.
    explicit operator bool() const noexcept { return handle_ != invalid(); }
    // Closes the owned handle, if any, and owns `handle` instead.
    void reset(HANDLE handle = invalid()) noexcept {
        if (handle_ != invalid()) ::CloseHandle(handle_);
        handle_ = handle;
    }
    // Gives the handle up without closing it.
    [[nodiscard]] HANDLE release() noexcept {
        const HANDLE handle = handle_;
        handle_ = invalid();
        return handle;
    }

private:
    HANDLE handle_ = invalid();
};

// A handle whose failure value is null: process, thread, pipe, event, mutex.
using unique_handle = basic_unique_handle<0>;
// A handle whose failure value is INVALID_HANDLE_VALUE: a file from CreateFileW.
using unique_hfile = basic_unique_handle<~std::uintptr_t{0}>;

struct local_closer {
    void operator()(void* memory) const noexcept { ::LocalFree(memory); }
};
// Memory that a security or formatting call allocated with LocalAlloc.
template <typename T>
using unique_local = std::unique_ptr<T, local_closer>;

struct file_closer {
    // A failed close has no one to tell; a writer that must know flushes first.
    void operator()(std::FILE* file) const noexcept { (void)std::fclose(file); }
};
// A C runtime stream, closed on every path.
using unique_file = std::unique_ptr<std::FILE, file_closer>;

// A critical section held for the length of a scope.
class critical_section_lock final {
public:
    explicit critical_section_lock(CRITICAL_SECTION& section) noexcept : section_(section) {
        ::EnterCriticalSection(&section_);
    }
    ~critical_section_lock() { ::LeaveCriticalSection(&section_); }
    critical_section_lock(const critical_section_lock&) = delete;
    critical_section_lock& operator=(const critical_section_lock&) = delete;

private:
    CRITICAL_SECTION& section_;
};

// The thread's last-error value right after a failed call; `fallback` when the
// call left it at 0, so that a failure is never reported as success.
[[nodiscard]] inline DWORD last_error_or(DWORD fallback) noexcept {
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

// Reads a function of the given type from a module's exports.
template <typename Function>
[[nodiscard]] Function get_function(HMODULE module, const char* name) noexcept {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

} // namespace orvik::win
