// The envelope of every event: its descriptor and the fields that describe
// the installation, read from HKLM "SOFTWARE\Zentravo Tavrin".
#pragma once

#include "application.h"
#include "qelvo_api.h"

#include <windows.h>

#include <string>
#include <system_error>

inline constexpr wchar_t product_key[] = L"SOFTWARE\\Zentravo Tavrin";
inline constexpr wchar_t event_schema_version[] = L"1.0";

// The descriptor for CreateEcEventW; valid while `name` lives.
qelvo::event_descriptor make_event_descriptor(const std::wstring& name) noexcept;

// The text of a REG_SZ value (REG_EXPAND_SZ arrives expanded), or empty text;
// `error` gets the registry's status (8 when memory ran out), 0 on success.
// Never throws.
std::wstring read_reg_string(HKEY root, const wchar_t* subkey, const wchar_t* value_name,
                             std::error_code& error) noexcept;

// Adds "cproducts" (when asked) and the four installation fields that
// `fields` does not already carry.
void add_common_fields(const qelvo_api& api, qelvo::handle event, const event_fields& fields,
                       bool with_cproducts);
