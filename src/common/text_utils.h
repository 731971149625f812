// Text and module-path helpers shared by every part of the product's modules.
// All text is UTF-16; nothing here logs.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// Full path of the module's file (null: the process's executable); empty when
// it cannot be found. Long paths are returned whole.
std::wstring module_path(HMODULE module);

// The module that contains this code (the DLL when linked into the DLL).
HMODULE this_module() noexcept;

// Text after the last "\", "/" or ":"; the whole path when it has none.
std::wstring base_name(std::wstring_view path);

// Text before the last "\" or "/"; when a ":" follows that separator, the text
// up to and including the ":"; empty when the path has none of the three.
std::wstring directory_part(std::wstring_view path);

// UTF-8 to UTF-16. Invalid sequences become U+FFFD; a NUL ends the result.
std::wstring utf8_to_utf16(std::string_view text);
// The same into `out`, whose memory is reused.
void utf8_to_utf16(std::string_view text, std::wstring& out);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD; NULs are kept.
std::string utf16_to_utf8(std::wstring_view text);

// The decimal number at the start of `text`: white space that the C runtime's
// iswspace accepts is skipped, then an optional sign and the ASCII digits up
// to the first other character are read; the rest is ignored. No value when
// the text does not start with a number or the number does not fit in a
// signed 32-bit integer, so that callers can tell "no number" from 0.
std::optional<int> leading_int(std::wstring_view text) noexcept;

// Exact comparison: same length, same UTF-16 code units.
inline bool same_text(std::wstring_view a, std::wstring_view b) noexcept { return a == b; }

// Where each distinct text of `texts` first occurs: the indices, ascending.
// Texts are the same when they are the same UTF-16 code units (case-sensitive).
// At most O(n log n) comparisons whatever the texts are.
std::vector<std::size_t> first_occurrences(const std::vector<std::wstring_view>& texts);

// True when the first occurrence of `prefix` in `text` is at position 0.
inline bool starts_with(std::wstring_view text, std::wstring_view prefix) noexcept {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace orvik
