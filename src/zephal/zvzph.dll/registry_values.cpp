// Registry reads: the consent preferences and the installation's values.
#include "registry_values.h"

#include "common/win_error.h"

#include <new>
#include <stdexcept>

namespace {

// A failed read leaves the caller's default standing, so a missing product_reports stays true
// while a stored 0 turns it off. Any nonzero number counts as true.
void read_preference(const wchar_t* name, bool& preference) noexcept {
    DWORD value = 0;
    if (!read_reg_dword(HKEY_LOCAL_MACHINE, prefs_key, name, value)) preference = value != 0;
}

} // namespace

std::error_code read_reg_dword(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD& value) noexcept {
    DWORD data = 0;
    DWORD size = sizeof data;
    // Read into a local first, so that a failure cannot disturb the caller's value.
    const LSTATUS status = ::RegGetValueW(root, subkey, name, RRF_RT_REG_DWORD, nullptr, &data, &size);
    if (status != ERROR_SUCCESS) return winapi::details::make_win_error(static_cast<unsigned long>(status));
    value = data;
    return {};
}

std::wstring read_reg_string(HKEY root, const wchar_t* subkey, const wchar_t* value_name,
                             std::error_code& error) noexcept {
    using winapi::details::make_win_error;
    error = std::error_code(0, std::system_category());
    DWORD size = 0;
    LSTATUS status = ::RegGetValueW(root, subkey, value_name, RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) {
        error = make_win_error(static_cast<unsigned long>(status));
        return {};
    }
    if (size == 0) return {};
    try {
        // Rounded up, so that a value of odd size cannot write past the buffer;
        // the size passed is the buffer's own.
        std::wstring text((size + sizeof(wchar_t) - 1) / sizeof(wchar_t), L'\0');
        size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = ::RegGetValueW(root, subkey, value_name, RRF_RT_REG_SZ, nullptr, text.data(), &size);
        if (status != ERROR_SUCCESS) {
            error = make_win_error(static_cast<unsigned long>(status));
            return {};
        }
        // The returned size counts the terminating NUL when the value has one
        // (or the registry added it); a value stored without it keeps its
        // last character. A trailing half character is no character.
        std::size_t length = size / sizeof(wchar_t);
        if (length > 0 && text[length - 1] == L'\0') --length;
        text.resize(length);
        text.shrink_to_fit();
        return text;
    } catch (const std::bad_alloc&) {
        error = make_win_error(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    } catch (const std::length_error&) {
        error = make_win_error(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
}

// Dropping the status makes a missing value look the same as an empty one.
std::wstring read_product_value(const wchar_t* name) noexcept {
    std::error_code ignored;
    return read_reg_string(HKEY_LOCAL_MACHINE, product_key, name, ignored);
}

// Each preference is read on its own, so one failure does not affect the others.
consent_preferences read_consent_preferences() noexcept {
    consent_preferences prefs;
    read_preference(L"eula", prefs.eula);
    read_preference(L"product_reports", prefs.product_reports);
    read_preference(L"personalized_security_tips", prefs.personalized_security_tips);
    return prefs;
}
