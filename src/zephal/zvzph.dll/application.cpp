// The application object: one per run of the module.
#include "application.h"

#include "common/text_utils.h"
#include "host_lookups.h"
#include "ihandler.h"
#include "registry_values.h"

#include <new>

namespace {

constexpr wchar_t log_source[] = L"src/zephal/zvzph.dll/application";

} // namespace

app* current_app = nullptr;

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
    if (const ihandler* handler = find_handler(name)) return handler->run(options);
    ORVIK_LOG_FAILURE(L"app::run", L"app::run failed.", zv_result::no_handler, name.c_str());
    usage();
    return zv_result::no_handler;
}

void app::usage() {
    ORVIK_LOG_INFO(L"app::usage", L"usage: %s --type=%s --name=<event> [--opt=value ...]", host_base_name().c_str(),
                   module_type);
    for_each_handler([](const ihandler& handler) { handler.usage(); });
}
