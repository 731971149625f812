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

qelvo_api* LoadQelvo(const wchar_t* path) noexcept {
    std::unique_ptr<qelvo_api> api(new (std::nothrow) qelvo_api);
    if (!api) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    orvik::win::unique_hmodule module(::LoadLibraryW(path != nullptr ? path : qelvo_file_name));
    if (!module) return nullptr;  // the last-error value is LoadLibraryW's

    unsigned missing = 0;
    DWORD first_error = ERROR_SUCCESS;
#define QELVO_BIND(name, result, parameters)                                           \
    if (!bind(api->name, module.get(), #name)) {                                       \
        if (missing++ == 0) first_error = orvik::win::last_error_or(ERROR_PROC_NOT_FOUND); \
    }
    QELVO_ENTRY_POINTS(QELVO_BIND)
#undef QELVO_BIND
    if (missing != 0) {
        module.reset();
        // Freeing the module may change the last-error value; report the lookup's.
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

std::wstring qelvo_library_path() {
    return orvik::directory_part(orvik::module_path(nullptr)) + L"\\" + qelvo_file_name;
}

qelvo_api* OpenQelvo(const wchar_t* path, std::uint32_t& error) noexcept {
    qelvo_api* api = LoadQelvo(path);
    if (api == nullptr) {
        error = orvik::win::last_error_or(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    // Cleared so that a failed Init reports a value it set itself, not a stale one.
    ::SetLastError(ERROR_SUCCESS);
    if (api->Init() != 0) {
        error = orvik::win::last_error_or(ERROR_DLL_INIT_FAILED);
        DiscardQelvo(api);
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return api;
}
