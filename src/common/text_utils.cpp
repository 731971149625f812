// Module paths, path pieces and UTF-8 conversion.
#include "common/text_utils.h"

#include <algorithm>
#include <functional>
#include <memory>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace orvik {

namespace {

// The last separator of `path` ("\\", "/" or ":"): the position after it (0
// when there is none), whether there is one, and whether it is the colon.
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

void utf8_to_utf16(std::string_view text, std::wstring& out) {
    // Plain ASCII up to the end or to a NUL converts unit by unit; a NUL ends
    // the result whatever follows it.
    std::size_t ascii = 0;
    while (ascii < text.size() && text[ascii] != '\0' && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    if (ascii == text.size() || text[ascii] == '\0') {
        // resize and copy: assigning an iterator range would build a temporary.
        out.resize(ascii);
        for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<wchar_t>(text[i]);
        return;
    }
    out.clear();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return;
    // UTF-16 never needs more code units than UTF-8 has bytes.
    out.resize(text.size());
    const int converted = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                                static_cast<int>(text.size()));
    if (converted <= 0) {
        out.clear();
        return;
    }
    out.resize(static_cast<std::size_t>(converted));
    const std::size_t nul = out.find(L'\0');
    if (nul != std::wstring::npos) out.resize(nul);
}

std::wstring utf8_to_utf16(std::string_view text) {
    std::wstring result;
    utf8_to_utf16(text, result);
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

std::vector<std::size_t> first_occurrences(const std::vector<std::wstring_view>& texts) {
    // Sorted by hash first, which settles most comparisons between different
    // texts with one integer comparison; texts of equal hash (however many,
    // and whoever chose them) are then ordered by their code units, so the
    // sort stays O(n log n) comparisons whatever the texts are.
    struct entry {
        std::size_t hash;
        std::wstring_view text;
        std::size_t index;
    };
    std::vector<entry> sorted;
    sorted.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        sorted.push_back({std::hash<std::wstring_view>{}(texts[i]), texts[i], i});
    // Equal texts side by side, each group's first occurrence first.
    std::sort(sorted.begin(), sorted.end(), [](const entry& a, const entry& b) {
        if (a.hash != b.hash) return a.hash < b.hash;
        const int compared = a.text.compare(b.text);
        return compared < 0 || (compared == 0 && a.index < b.index);
    });
    std::vector<std::size_t> first;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted[i].text != sorted[i - 1].text) first.push_back(sorted[i].index);
    std::sort(first.begin(), first.end());
    return first;
}

} // namespace orvik
