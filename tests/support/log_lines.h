// The module's log lines as the tests see them, spelled out column by column
// rather than through the logger's own formats: builders of the expected
// lines and parsers of the lines a run printed, in the three layouts (file,
// console, debugger).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace zvtest {

// Width of the function column: 22 on the console and the debugger, 25 in the file.
inline constexpr std::size_t console_function_width = 22;
inline constexpr std::size_t file_function_width = 25;

inline std::wstring last_chars(const std::wstring& text, std::size_t count) {
    return text.size() > count ? text.substr(text.size() - count) : text;
}
inline std::wstring left_aligned(const std::wstring& text, std::size_t width) {
    return text.size() < width ? text + std::wstring(width - text.size(), L' ') : text;
}
inline std::wstring right_aligned(const std::wstring& text, std::size_t width) {
    return text.size() < width ? std::wstring(width - text.size(), L' ') + text : text;
}

inline const wchar_t* tag_of(int level) { return level == 0 ? L"     " : level == 1 ? L"-wrn-" : L"-err-"; }

// Without the line end.
inline std::wstring file_line(int level, DWORD thread, const std::wstring& library, const std::wstring& function,
                              const std::wstring& message) {
    return std::wstring(1, tag_of(level)[1]) + left_aligned(std::to_wstring(thread), 6) + L"* " + tag_of(level) + L" " +
           left_aligned(last_chars(library, 9), 9) + L"] " +
           right_aligned(last_chars(function, file_function_width), file_function_width) + L"|  " + message;
}

// Without the line end.
inline std::wstring console_line(int level, DWORD thread, const std::wstring& library, const std::wstring& function,
                                 const std::wstring& message) {
    return std::wstring(1, tag_of(level)[1]) + left_aligned(std::to_wstring(thread), 6) + L"* " + tag_of(level) + L" " +
           left_aligned(last_chars(library, 9), 9) + L"] " +
           right_aligned(last_chars(function, console_function_width), console_function_width) + L"|  " + message;
}

// Without the line end.
inline std::wstring debugger_line(int level, DWORD process, DWORD thread, const std::wstring& host,
                                  const std::wstring& library, const std::wstring& function,
                                  const std::wstring& message) {
    return left_aligned(std::to_wstring(process), 6) + L"* " + left_aligned(std::to_wstring(thread), 6) + L"* " +
           left_aligned(last_chars(host, 8), 8) + L" " + tag_of(level) + L" " +
           left_aligned(last_chars(library, 9), 9) + L"] " +
           right_aligned(last_chars(function, console_function_width), console_function_width) + L"|  " + message;
}

// One line of the module's log in any of its three layouts.
struct log_line {
    char letter = '?';      // tag letter: ' ' info, 'w' warning, 'e' error
    std::string process_id; // debugger lines only
    std::string thread_id;
    std::string host;     // debugger lines only: the host column, as shown
    std::string tag;      // "     ", "-wrn-" or "-err-"
    std::string library;  // the library column, as shown (9 characters)
    std::string function; // the function column without its padding
    std::string message;
    std::string text; // the whole line
};

// Parses "%c%-6ld* %s %-9s] %<w>s|  %s" (console and file lines); nullopt
// when the line does not have that layout, column widths included.
std::optional<log_line> parse_console_line(const std::string& line, std::size_t function_width);
// Parses "%-6ld* %-6ld* %-8s %s %-9s] %22s|  %s" (a debugger line without its end; the
// function column is console_function_width wide).
std::optional<log_line> parse_debugger_line(const std::string& line);

// The messages of `lines`, in order.
std::vector<std::string> messages(const std::vector<log_line>& lines);
// The messages of the lines at the given tag letter.
std::vector<std::string> messages_at(const std::vector<log_line>& lines, char letter);
// True when some line has exactly this message.
bool has_message(const std::vector<log_line>& lines, const std::string& message);

} // namespace zvtest
