// Every registry read of the module: the user's consent preferences under
// HKLM "SOFTWARE\Zentravo Tavrin\prefs" and the installation's values under
// HKLM "SOFTWARE\Zentravo Tavrin". Nothing here logs or throws.
#pragma once

#include <windows.h>

#include <string>
#include <system_error>

inline constexpr wchar_t product_key[] = L"SOFTWARE\\Zentravo Tavrin";
inline constexpr wchar_t prefs_key[] = L"SOFTWARE\\Zentravo Tavrin\\prefs";

// A REG_DWORD value into `value`; any other type counts as unreadable. On
// failure the registry's status, and `value` is untouched.
[[nodiscard]] std::error_code read_reg_dword(HKEY root, const wchar_t* subkey, const wchar_t* name,
                                             DWORD& value) noexcept;

// The text of a REG_SZ value (REG_EXPAND_SZ arrives expanded), or empty text;
// `error` gets the registry's status (8 when memory ran out), 0 on success.
std::wstring read_reg_string(HKEY root, const wchar_t* subkey, const wchar_t* value_name,
                             std::error_code& error) noexcept;

// A text value under the product key, or empty text when it cannot be read.
std::wstring read_product_value(const wchar_t* name) noexcept;

// The consent preferences as stored under the prefs key.
struct consent_preferences {
    bool eula = false;
    bool product_reports = true; // a missing value does not withdraw consent to reports
    bool personalized_security_tips = false;
};
consent_preferences read_consent_preferences() noexcept;
