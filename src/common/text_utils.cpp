// Module paths, path pieces and UTF-8 conversion.
#include "common/text_utils.h"

#include <memory>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace orvik {

namespace {

// Position after the last separator of `path` (0 when there is none), and
// the position of that separator when it is "\" or "/" (npos otherwise).
struct last_separator {
    std::size_t after = 0;
    bool found = false;
    bool is_colon = false;
};

last_separator find_last_separator(std::wstring_view path) noexcept {
    last_separator result;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const wchar_t c = path[i];
        if (c == L'\\' || c == L'/' || c == L':') {
            result.after = i + 1;
            result.found = true;
            result.is_colon = c == L':';
        }
    }
    return result;
}

} // namespace

std::wstring module_path(HMODULE module) {
    DWORD size = MAX_PATH;
    for (int attempt = 0; attempt < 7; ++attempt, size *= 2) {
        std::unique_ptr<wchar_t[]> buffer(new wchar_t[size]);
        // Success is not promised to reset the last-error value: clear it so the
        // value read below is the one this call set.
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetModuleFileNameW(module, buffer.get(), size);
        const DWORD error = ::GetLastError();
        if (length == 0 || length > size) return {};
        if (error == ERROR_SUCCESS) return std::wstring(buffer.get(), length);
        if (error != ERROR_INSUFFICIENT_BUFFER) return {};
    }
    return {};
}

HMODULE this_module() noexcept { return reinterpret_cast<HMODULE>(&__ImageBase); }

std::wstring base_name(std::wstring_view path) {
    return std::wstring(path.substr(find_last_separator(path).after));
}

std::wstring directory_part(std::wstring_view path) {
    const last_separator last = find_last_separator(path);
    if (!last.found) return {};
    // A colon stays with the directory ("C:" of "C:host.exe"); a slash does not.
    return std::wstring(path.substr(0, last.is_colon ? last.after : last.after - 1));
}

std::wstring utf8_to_utf16(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int bytes = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (length <= 0) return {};
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    const int converted = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, result.data(), length);
    if (converted <= 0) return {};
    result.resize(result.find(L'\0') == std::wstring::npos ? static_cast<std::size_t>(converted)
                                                           : result.find(L'\0'));
    return result;
}

std::string utf16_to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(text.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    const int converted = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), bytes, nullptr, nullptr);
    if (converted <= 0) return {};
    result.resize(static_cast<std::size_t>(converted));
    return result;
}

} // namespace orvik
