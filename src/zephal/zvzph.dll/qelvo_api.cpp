// Loading, binding, starting and releasing the event collector.
#include "qelvo_api.h"

#include "common/text_utils.h"
#include "orvik/win/win_resource.h"

#include <new>

namespace {

// Resolves one entry point; false when the module lacks it.
template <typename Function>
bool bind(Function& field, HMODULE module, const char* name) noexcept {
    field = orvik::win::get_function<Function>(module, name);
    return field != nullptr;
}

} // namespace

qelvo_api* LoadQelvo(const wchar_t* path, const wchar_t** missing_name) noexcept {
    if (missing_name != nullptr) *missing_name = nullptr;
    std::unique_ptr<qelvo_api> api(new (std::nothrow) qelvo_api);
    if (!api) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Only a full path is loaded, and the collector's own imports come from its
    // folder and System32: never from the current directory or PATH.
    if (path == nullptr || *path == L'\0') {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    orvik::win::unique_hmodule module(::LoadLibraryExW(path, nullptr, peer_load_flags));
    if (!module) return nullptr; // the last-error value is the loader's

    unsigned missing = 0;
    DWORD first_error = ERROR_SUCCESS;
#define QELVO_BIND(name, result, parameters)                               \
    if (!bind(api->name, module.get(), #name)) {                           \
        if (missing++ == 0) {                                              \
            first_error = orvik::win::last_error_or(ERROR_PROC_NOT_FOUND); \
            if (missing_name != nullptr) *missing_name = L"" #name;        \
        }                                                                  \
    }
    QELVO_ENTRY_POINTS(QELVO_BIND)
#undef QELVO_BIND
    if (missing != 0) {
        module.reset();
        // The guard keeps the last look-up's error; the caller is told the first one's.
        ::SetLastError(first_error);
        return nullptr;
    }
    api->module = module.release();
    return api.release();
}

void DiscardQelvo(qelvo_api* api) noexcept {
    if (api == nullptr) return;
    ::FreeLibrary(api->module);
    delete api;
}

void UnloadQelvo(qelvo_api* api) noexcept {
    if (api == nullptr) return;
    api->Uninit();
    DiscardQelvo(api);
}

std::wstring qelvo_library_path(std::wstring_view host_executable) {
    // A host path that could not be read (empty) would leave "\qelvo.dll", the
    // root of the current drive: no path then, and nothing is loaded.
    if (host_executable.empty()) return {};
    return orvik::directory_part(host_executable) + L"\\" + qelvo_file_name;
}

std::wstring qelvo_library_path() { return qelvo_library_path(orvik::module_path(nullptr)); }

qelvo_api* OpenQelvo(const wchar_t* path, std::uint32_t& error, qelvo_open_failure* failure) noexcept {
    qelvo_open_failure cause;
    qelvo_api* api = LoadQelvo(path, &cause.missing_entry_point);
    if (api == nullptr) {
        error = orvik::win::last_error_or(ERROR_DLL_INIT_FAILED);
        if (failure != nullptr) *failure = cause;
        return nullptr;
    }
    // Cleared so that a failed Init reports a value it set itself, not a stale one.
    ::SetLastError(ERROR_SUCCESS);
    if (const std::uint32_t result = api->Init(); result != 0) {
        error = orvik::win::last_error_or(ERROR_DLL_INIT_FAILED);
        if (failure != nullptr) *failure = qelvo_open_failure{nullptr, true, result};
        DiscardQelvo(api);
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return api;
}
