// Small owners for Windows resources, and one place for each shape in which a
// Win32 call reports failure.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <type_traits>

namespace orvik::win {

// Puts the thread's last-error value back, at the end of its scope, as it was
// when the scope began. Every closer below runs its close inside one, so a
// guard that goes out of scope on a failure path leaves the failed call's
// error for the caller to read, whatever the close did to it.
class last_error_keeper final {
public:
    last_error_keeper() noexcept : error_(::GetLastError()) {}
    ~last_error_keeper() { ::SetLastError(error_); }
    last_error_keeper(const last_error_keeper&) = delete;
    last_error_keeper& operator=(const last_error_keeper&) = delete;

private:
    DWORD error_;
};

struct module_closer {
    void operator()(HMODULE module) const noexcept {
        const last_error_keeper keep;
        ::FreeLibrary(module);
    }
};
// A module loaded with LoadLibraryW, freed on every path.
using unique_hmodule = std::unique_ptr<std::remove_pointer_t<HMODULE>, module_closer>;

struct key_closer {
    void operator()(HKEY key) const noexcept {
        const last_error_keeper keep;
        ::RegCloseKey(key);
    }
};
// An open registry key.
using unique_hkey = std::unique_ptr<std::remove_pointer_t<HKEY>, key_closer>;

struct cotaskmem_closer {
    void operator()(void* memory) const noexcept {
        const last_error_keeper keep;
        ::CoTaskMemFree(memory);
    }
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
    // Closes the owned handle, if any, and owns `handle` instead. The thread's
    // last-error value is the one from before the close.
    void reset(HANDLE handle = invalid()) noexcept {
        if (handle_ != invalid()) {
            const last_error_keeper keep;
            ::CloseHandle(handle_);
        }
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
    void operator()(void* memory) const noexcept {
        const last_error_keeper keep;
        ::LocalFree(memory);
    }
};
// Memory that a security or formatting call allocated with LocalAlloc.
template <typename T>
using unique_local = std::unique_ptr<T, local_closer>;

struct file_closer {
    // A failed close has no one to tell; a writer that must know flushes first.
    // The runtime reports through errno as well, so both are kept.
    void operator()(std::FILE* file) const noexcept {
        const last_error_keeper keep;
        const int error = errno;
        (void)std::fclose(file);
        errno = error;
    }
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
