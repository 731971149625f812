// Environment variables for the stand-ins.
#include "standin_text.h"

#include <windows.h>

namespace zvstandin {

// Asks for the needed size, then reads into a buffer of that size; the last error, cleared
// beforehand, tells a missing variable from an empty one.
std::optional<std::wstring> environment_variable(const wchar_t* name) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::wstring();
    }
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    // needed counts the terminator, length doesn't: "abc" gives 4 and 3. A value that grew between
    // the calls yields empty text.
    value.resize(length < needed ? length : 0);
    return value;
}

} // namespace zvstandin
