// Small owners for Windows resources, and one place for each shape in which a
// Win32 call reports failure.
#pragma once

#include <windows.h>
#include <objbase.h>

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

struct handle_closer {
    void operator()(HANDLE handle) const noexcept {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
// A kernel object handle (process, thread, file, pipe).
using unique_handle = std::unique_ptr<void, handle_closer>;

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
