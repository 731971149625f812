// Registry helpers for the tests.
#include "test_registry.h"

#include "orvik/win/win_resource.h"

namespace zvtest {

namespace {

// Stores single registry values for tests, creating the key on the way if it is missing. The typed
// setters only work out type and byte count, then pass through write_value, which returns the
// first failing status instead of throwing. give_consent uses them under HKEY_LOCAL_MACHINE, so a
// scoped_hklm_override has to be alive first or the machine's own settings are changed.
LONG write_value(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD type, const void* data,
                 DWORD size) {
    HKEY raw = nullptr;
    LONG status = ::RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (status != ERROR_SUCCESS) return status;
    orvik::win::unique_hkey key(raw);
    return ::RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
}

} // namespace

LONG set_reg_dword(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD value) {
    return write_value(root, subkey, name, REG_DWORD, &value, sizeof value);
}

LONG set_reg_string(HKEY root, const std::wstring& subkey, const std::wstring& name, const std::wstring& value,
                    DWORD type) {
    // The size is in bytes and takes in the terminator: abc gives (3 + 1) * 2 = 8.
    return write_value(root, subkey, name, type, value.c_str(),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LONG set_reg_binary(HKEY root, const std::wstring& subkey, const std::wstring& name, const void* data, DWORD size,
                    DWORD type) {
    return write_value(root, subkey, name, type, data, size);
}

void give_consent(bool personalized_security_tips) {
    const std::wstring prefs = L"SOFTWARE\\Zentravo Tavrin\\prefs";
    set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"eula", 1);
    set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"product_reports", 1);
    set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"personalized_security_tips", personalized_security_tips ? 1 : 0);
}

} // namespace zvtest
