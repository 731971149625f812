// The application object: one per run of the module.
#include "application.h"

#include "ihandler.h"
#include "orvik/host_contract.h"
#include "common/text_utils.h"
#include "common/win_error.h"
#include "common/win_resource.h"

#include <new>
#include <system_error>

namespace {

constexpr wchar_t log_source[] = L"src/zephal/zvzph.dll/application";
constexpr wchar_t prefs_key[] = L"SOFTWARE\\Zentravo Tavrin\\prefs";

// The host's configuration object, or null when the host offers none.
orvik::iconfig* host_configuration() noexcept {
    const orvik::cradle_fn cradle = host_cradle();
    if (cradle == nullptr) return nullptr;
    const auto query = reinterpret_cast<orvik::query_fn>(cradle(orvik::host_keys::query));
    if (query == nullptr) return nullptr;
    return static_cast<orvik::iconfig*>(query(orvik::host_keys::configuration));
}

// A REG_DWORD value; any other type counts as unreadable.
std::error_code read_reg_dword(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD& value) noexcept {
    DWORD data = 0;
    DWORD size = sizeof data;
    const LSTATUS status = ::RegGetValueW(root, subkey, name, RRF_RT_REG_DWORD, nullptr, &data, &size);
    if (status != ERROR_SUCCESS) return winapi::details::make_win_error(static_cast<unsigned long>(status));
    value = data;
    return {};
}

void read_preference(const wchar_t* name, bool& preference) noexcept {
    DWORD value = 0;
    if (!read_reg_dword(HKEY_LOCAL_MACHINE, prefs_key, name, value)) preference = value != 0;
}

} // namespace

app* current_app = nullptr;

orvik::cradle_fn host_cradle() noexcept {
    return orvik::win::get_function<orvik::cradle_fn>(::GetModuleHandleW(nullptr), orvik::cradle_export_name);
}

consent_preferences read_consent_preferences() noexcept {
    consent_preferences prefs;
    read_preference(L"eula", prefs.eula);
    read_preference(L"product_reports", prefs.product_reports);
    read_preference(L"personalized_security_tips", prefs.personalized_security_tips);
    return prefs;
}

app::app() {
    orvik::logging::configure_logging(host_configuration());
    ORVIK_LOG_INFO(L"app::app", L"'%s' {v%d.%d.%d.%d @%d}", orvik::module_path(orvik::this_module()).c_str(),
                   ZVZPH_VERSION_MAJOR, ZVZPH_VERSION_MINOR, ZVZPH_VERSION_PATCH, ZVZPH_VERSION_BUILD, 1);
    ORVIK_TRACE(L"app::app");
    const consent_preferences prefs = read_consent_preferences();
    eula = prefs.eula;
    product_reports = prefs.product_reports;
    personalized_security_tips = prefs.personalized_security_tips;
    current_app = this;
}

app::~app() {
    ORVIK_TRACE(L"app::~app");
    current_app = nullptr;
    try {
        ORVIK_LOG_INFO(L"app::~app", L"~%s.", orvik::base_name(orvik::module_path(orvik::this_module())).c_str());
    } catch (const std::bad_alloc&) {
        // Out of memory (the run may be ending because of it): the farewell line
        // is lost, but a destructor must not throw into the host.
    }
}

std::uint32_t app::run(const std::wstring& name, const option_list& options) {
    ORVIK_TRACE(L"app::run");
    for (const ihandler* handler = handler_list; handler != nullptr; handler = handler->next()) {
        if (orvik::same_text(handler->name(), name)) return handler->run(options);
    }
    ORVIK_LOG_FAILURE(L"app::run", L"app::run failed.", zv_result::no_handler, name.c_str());
    usage();
    return zv_result::no_handler;
}

void app::usage() {
    ORVIK_LOG_INFO(L"app::usage", L"usage: %s --type=%s --name=<event> [--opt=value ...]", host_base_name().c_str(),
                   module_type);
    for (const ihandler* handler = handler_list; handler != nullptr; handler = handler->next()) handler->usage();
}
