// The option rule and the steps every handler's run shares.
#include "handler_steps.h"

#include "application.h"
#include "common/text_utils.h"
#include "orvik/logging/logging.h"

// Holds the checks around a handler's run: consent, then parsing options into values parallel to
// their keys, and a common end when parsing is refused. Parsing succeeds only if every key
// receives exactly one non-empty value; entries of another shape or with an unlisted key are
// skipped.
bool read_options(const option_list& options, const wchar_t* const* keys, std::wstring* values, std::size_t count) {
    for (const std::wstring& entry : options) {
        if (!orvik::starts_with(entry, L"--")) continue;
        const std::wstring_view rest = std::wstring_view(entry).substr(2);
        // Only the first equals sign splits, so --a=b=c gives key a and value b=c.
        const std::size_t equals = rest.find(L'=');
        if (rest.empty() || equals == std::wstring_view::npos) continue;
        const std::wstring_view key = rest.substr(0, equals);
        const std::wstring_view value = rest.substr(equals + 1);
        for (std::size_t i = 0; i < count; ++i) {
            if (!orvik::same_text(keys[i], key)) continue;
            // A filled slot is the only mark that a key was seen, so the slots must start empty.
            if (!values[i].empty()) return false; // the option was given twice
            if (value.empty()) return false;
            values[i].assign(value);
            break;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i].empty()) return false;
    }
    return true;
}

bool consent_given(const handler_site& site, bool needs_product_reports) {
    // Without an application object there are no preferences, hence no consent.
    const bool eula = current_app != nullptr && current_app->eula;
    const bool reports = current_app != nullptr && current_app->product_reports;
    if (eula && (reports || !needs_product_reports)) return true;
    // The text names the whole condition, so it does not tell which preference was off or whether
    // the application object was absent.
    ORVIK_LOG_FROM(site.source, orvik::logging::error, site.run_function, L"%s",
                   needs_product_reports ? L"_ASSERTE(eula && product_reports)" : L"_ASSERTE(eula)");
    return false;
}

std::uint32_t options_failed(const ihandler& handler, const handler_site& site) {
    ORVIK_LOG_FAILURE_FROM(site.source, site.run_function, site.run_failed, zv_result::bad_command_line,
                           handler.name());
    handler.usage();
    return zv_result::bad_command_line;
}
