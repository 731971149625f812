// The steps that every handler's run shares: the consent check that opens it,
// the option rule, and the failure end when the options do not satisfy it;
// and a handler's identity in its log lines.
#pragma once

#include "ihandler.h"
#include "module_types.h"
#include "orvik/logging/logging.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Who a handler is: its event name, and what its log lines carry. Each
// handler declares one, with ORVIK_HANDLER_SITE.
struct handler_site {
    const wchar_t* name;           // the event name, equal to the class name
    const wchar_t* source;         // the handler's source unit
    const wchar_t* usage_function; // "<handler>::usage"
    const wchar_t* run_function;   // "<handler>::run"
    const wchar_t* run_failed;     // "<handler>::run failed."
};

// The site of the handler class `class_name`, whose unit is
// src/zephal/zvzph.dll/<class_name>.
#define ORVIK_HANDLER_SITE(class_name)                                                                             \
    handler_site {                                                                                                 \
        L"" #class_name, L"src/zephal/zvzph.dll/" #class_name, L"" #class_name "::usage", L"" #class_name "::run", \
            L"" #class_name "::run failed."                                                                        \
    }

// The handler's usage line, at info level.
#define ORVIK_LOG_USAGE(site_, ...) \
    ORVIK_LOG_FROM((site_).source, ::orvik::logging::info, (site_).usage_function, __VA_ARGS__)

// Reads a handler's options by the option rule. `keys` and `values` run in
// parallel; every value must be empty on entry. False on a repeated key, an
// empty value, or a key that is still missing after the walk.
bool read_options(const option_list& options, const wchar_t* const* keys, std::wstring* values, std::size_t count);

// The consent check that opens every handler's run: logs the literal condition
// and answers false when a needed preference of current_app is off.
bool consent_given(const handler_site& site, bool needs_product_reports);

// The shared failure end of a handler's run: the failure line with 1639 and
// the handler's name, then the handler's usage; returns 1639.
std::uint32_t options_failed(const ihandler& handler, const handler_site& site);
