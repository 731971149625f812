// The option rule and the steps every handler's run shares.
#include "handler_steps.h"

#include "application.h"
#include "common/text_utils.h"
#include "orvik/logging/logging.h"

bool read_options(const option_list& options, const wchar_t* const* keys, std::wstring* values, std::size_t count) {
    for (const std::wstring& entry : options) {
        if (!orvik::starts_with(entry, L"--")) continue;
        const std::wstring_view rest = std::wstring_view(entry).substr(2);
        const std::size_t equals = rest.find(L'=');
        if (rest.empty() || equals == std::wstring_view::npos) continue;
        const std::wstring_view key = rest.substr(0, equals);
        const std::wstring_view value = rest.substr(equals + 1);
        for (std::size_t i = 0; i < count; ++i) {
            if (!orvik::same_text(keys[i], key)) continue;
            if (!values[i].empty()) return false;  // the option was given twice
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

bool consent_given(bool needs_product_reports, const wchar_t* log_source_unit, const wchar_t* function) {
    // Without an application object there are no preferences, hence no consent.
    const bool eula = current_app != nullptr && current_app->eula;
    const bool reports = current_app != nullptr && current_app->product_reports;
    if (eula && (reports || !needs_product_reports)) return true;
    // The line belongs to the handler whose run this is: it carries that handler's unit.
    const wchar_t* const log_source = log_source_unit;
    ORVIK_LOG_ERROR(function, L"%s",
                    needs_product_reports ? L"_ASSERTE(eula && product_reports)" : L"_ASSERTE(eula)");
    return false;
}

std::uint32_t options_failed(const ihandler& handler, const wchar_t* log_source_unit, const wchar_t* function,
                             const wchar_t* message) {
    // The line belongs to the handler whose run this is: it carries that handler's unit.
    const wchar_t* const log_source = log_source_unit;
    ORVIK_LOG_FAILURE(function, message, zv_result::bad_command_line, handler.name());
    handler.usage();
    return zv_result::bad_command_line;
}
