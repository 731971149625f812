// The steps that every handler's run shares: the consent check that opens it,
// the option rule, and the failure end when the options do not satisfy it.
#pragma once

#include "ihandler.h"
#include "module_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads a handler's options by the option rule. `keys` and `values` run in
// parallel; every value must be empty on entry. False on a repeated key, an
// empty value, or a key that is still missing after the walk.
bool read_options(const option_list& options, const wchar_t* const* keys, std::wstring* values,
                  std::size_t count);

// The consent check that opens every handler's run: logs the literal condition
// and answers false when a needed preference of current_app is off.
bool consent_given(bool needs_product_reports, const wchar_t* log_source_unit, const wchar_t* function);

// The shared failure end of a handler's run: the failure line with 1639, then
// the handler's usage; returns 1639.
std::uint32_t options_failed(const ihandler& handler, const wchar_t* log_source_unit, const wchar_t* function,
                             const wchar_t* message);
