// Registry helpers for the tests: a private HKEY_LOCAL_MACHINE and the values
// the module reads there.
#pragma once

#include "scoped_hklm_override.h"

#include <windows.h>

#include <string>

namespace zvtest {

// A private HKEY_LOCAL_MACHINE for the life of the object: a fresh scratch key
// below HKEY_CURRENT_USER, deleted afterwards (throws when it cannot redirect).
using zvstandin::scoped_hklm_override;

// Registry writes (under whatever HKLM currently is); each returns the status.
LONG set_reg_dword(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD value);
LONG set_reg_string(HKEY root, const std::wstring& subkey, const std::wstring& name, const std::wstring& value,
                    DWORD type = REG_SZ);
LONG set_reg_binary(HKEY root, const std::wstring& subkey, const std::wstring& name, const void* data, DWORD size,
                    DWORD type);
// Consent given: eula 1, product_reports 1, and the tips preference as asked.
void give_consent(bool personalized_security_tips = true);

} // namespace zvtest
