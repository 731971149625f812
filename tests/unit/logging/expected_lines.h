// The log line layouts, spelled out column by column, so that the tests state
// what a line must look like without reusing the logger's own formats.
#pragma once

#include <windows.h>

#include <string>

namespace logtest {

// Keeps the end of a long name and returns a short one whole; the size test also stops the
// subtraction from wrapping around. With count 9, "zvzphlib.dll" becomes "phlib.dll".
inline std::wstring last_chars(const std::wstring& text, std::size_t count) {
    return text.size() > count ? text.substr(text.size() - count) : text;
}
// Pads but does not cut, so a name has to pass through last_chars first. The ids below are not
// cut, and one of seven digits would push the later columns right by one.
inline std::wstring left_aligned(const std::wstring& text, std::size_t width) {
    return text.size() < width ? text + std::wstring(width - text.size(), L' ') : text;
}
inline std::wstring right_aligned(const std::wstring& text, std::size_t width) {
    return text.size() < width ? std::wstring(width - text.size(), L' ') + text : text;
}

// The tags are all five characters wide to hold the column. A level other than 0 or 1 gets the
// error tag.
inline const wchar_t* tag_of(int level) { return level == 0 ? L"     " : level == 1 ? L"-wrn-" : L"-err-"; }

// Without the line end.
inline std::wstring file_line(int level, DWORD thread, const std::wstring& library, const std::wstring& function,
                              const std::wstring& message) {
    // The leading letter is the second character of the tag: a blank for level 0, otherwise 'w' or
    // 'e'.
    return std::wstring(1, tag_of(level)[1]) + left_aligned(std::to_wstring(thread), 6) + L"* " + tag_of(level) +
           L" " + left_aligned(last_chars(library, 9), 9) + L"] " + right_aligned(last_chars(function, 25), 25) +
           L"|  " + message;
}

// Without the line end.
inline std::wstring console_line(int level, DWORD thread, const std::wstring& library, const std::wstring& function,
                                 const std::wstring& message) {
    // Same columns as in file_line, except that the function name keeps 22 characters, not 25.
    return std::wstring(1, tag_of(level)[1]) + left_aligned(std::to_wstring(thread), 6) + L"* " + tag_of(level) +
           L" " + left_aligned(last_chars(library, 9), 9) + L"] " + right_aligned(last_chars(function, 22), 22) +
           L"|  " + message;
}

// Without the line end.
inline std::wstring debugger_line(int level, DWORD process, DWORD thread, const std::wstring& host,
                                  const std::wstring& library, const std::wstring& function,
                                  const std::wstring& message) {
    return left_aligned(std::to_wstring(process), 6) + L"* " + left_aligned(std::to_wstring(thread), 6) + L"* " +
           left_aligned(last_chars(host, 8), 8) + L" " + tag_of(level) + L" " +
           left_aligned(last_chars(library, 9), 9) + L"] " + right_aligned(last_chars(function, 22), 22) + L"|  " +
           message;
}

} // namespace logtest
