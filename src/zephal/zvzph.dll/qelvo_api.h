// Binding of the event collector qelvo.dll: loaded for one event from the host
// executable's folder, its 34 entry points resolved by name, released again.
#pragma once

#include "qelvo/entry_points.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// One record per load: the module and one typed pointer per entry point.
struct qelvo_api {
    HMODULE module = nullptr;
// NOLINTNEXTLINE(bugprone-macro-parentheses): a declaration from a name, a type and a parameter list
#define QELVO_API_FIELD(name, result, parameters) result(*name) parameters = nullptr;
    QELVO_ENTRY_POINTS(QELVO_API_FIELD)
#undef QELVO_API_FIELD
};

inline constexpr wchar_t qelvo_file_name[] = L"qelvo.dll";

// How a peer library is loaded by its full path: its own imports are found
// only in its folder and System32, never in the current directory or on PATH.
inline constexpr DWORD peer_load_flags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// Why OpenQelvo failed, for the log line that follows the failure: the
// library did not load, it lacks an entry point (the first one missing, in
// binding order), or its Init answered nonzero.
struct qelvo_open_failure {
    const wchar_t* missing_entry_point = nullptr;
    bool init_failed = false;
    std::uint32_t init_result = 0;
};

// Loads the library at the full path `path` and binds all 34 entry points;
// the library's own imports are found only in its folder and System32. Null
// on any failure, with the last-error value as the failing step left it (the
// module is already freed again); a null or empty path loads nothing and
// gives 126. `missing`, when given, then names the first entry point the
// library lacks (null when it did not load). Logs nothing.
[[nodiscard]] qelvo_api* LoadQelvo(const wchar_t* path, const wchar_t** missing = nullptr) noexcept;

// Uninit, FreeLibrary, free the record.
void UnloadQelvo(qelvo_api* api) noexcept;

// FreeLibrary and free the record without Uninit: for a load whose Init failed.
void DiscardQelvo(qelvo_api* api) noexcept;

// The collector's path: the host executable's folder, "\" and "qelvo.dll";
// empty when the host's path is empty (it could not be read whole).
std::wstring qelvo_library_path(std::wstring_view host_executable);
// The same for this process's executable.
std::wstring qelvo_library_path();

// Loads, binds and starts the collector for one event. Null on failure, with
// `error` the thread's last-error value; when that is 0, 1114 after a failed
// Init and 8 after a failed allocation, so a failure never reads as success.
// `failure`, when given, says which step failed.
[[nodiscard]] qelvo_api* OpenQelvo(const wchar_t* path, std::uint32_t& error,
                                   qelvo_open_failure* failure = nullptr) noexcept;

// Holds the binding and the event being built; `reset` (and the destructor)
// destroys the event (when both are set) and unloads the library.
class event_guard final {
public:
    explicit event_guard(qelvo_api* api) noexcept : api_(api) {}
    ~event_guard() { reset(); }
    event_guard(const event_guard&) = delete;
    event_guard& operator=(const event_guard&) = delete;

    qelvo_api* api() const noexcept { return api_; }
    qelvo::handle event() const noexcept { return event_; }
    void set_event(qelvo::handle event) noexcept { event_ = event; }

    void reset() noexcept {
        if (event_ != nullptr && api_ != nullptr) api_->DestroyEvent(event_);
        event_ = nullptr;
        if (api_ != nullptr) UnloadQelvo(api_);
        api_ = nullptr;
    }

private:
    qelvo_api* api_;
    qelvo::handle event_ = nullptr;
};
