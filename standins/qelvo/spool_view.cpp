// qelvo_spool_view.exe: prints the events of a reference collector's spool
// file as indented JSON, all of them or the last N. Objects and lists of
// fields are broken into lines; a field whose value holds no object stays on
// one line.
//
//   qelvo_spool_view.exe <spool file> [--last N]
//
// Output is UTF-8. Exit code 0; 160 for bad arguments; the system's error
// code when the file cannot be read; 13 (ERROR_INVALID_DATA) when a line is
// not JSON (the other events are still printed).
#include "common/text_utils.h"
#include "standin_text.h"
#include "orvik/win/win_resource.h"

#include <picojson.h>

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

// Loads the whole spool file into memory, cuts it into lines, parses each one as a separate JSON
// document and prints it as soon as it is rendered. view runs these steps in order, and render
// calls itself for nested values, asking holds_object and is_field_list at each level whether to
// break the value into lines. Events go to standard output and messages to standard error, so
// redirected output holds events alone.
void write_bytes(DWORD which, const std::string& bytes) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void print_error(const std::wstring& text) { write_bytes(STD_ERROR_HANDLE, orvik::utf16_to_utf8(text) + "\n"); }

// Appends the file to content in chunks of up to 64 KiB. error is set only when the result is
// false, and content may then already hold the part read before the failure.
bool read_file(const std::wstring& path, std::string& content, DWORD& error) {
    // Sharing read, write and delete lets the file be opened while another process has it open for
    // writing, and does not stop others from writing to it or deleting it meanwhile.
    orvik::win::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = orvik::win::last_error_or(ERROR_OPEN_FAILED);
        return false;
    }
    char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
            error = orvik::win::last_error_or(ERROR_READ_FAULT);
            return false;
        }
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) return true;
        content.append(chunk, got);
    }
}

// Looks through nested arrays at any depth, so [1,[{}]] counts as holding an object.
bool holds_object(const picojson::value& value) {
    if (value.is<picojson::object>()) return true;
    if (!value.is<picojson::array>()) return false;
    for (const picojson::value& element : value.get<picojson::array>())
        if (holds_object(element)) return true;
    return false;
}

// A list of fields: every element is a [key, value] pair.
bool is_field_list(const picojson::value& value) {
    // An empty array is no field list, so render prints it as [] on one line.
    if (!value.is<picojson::array>() || value.get<picojson::array>().empty()) return false;
    for (const picojson::value& element : value.get<picojson::array>())
        if (!element.is<picojson::array>()) return false;
    return true;
}

void render(const picojson::value& value, int depth, std::string& out) {
    // The pair ["a",1] stays on one line, while [["a",1],["b",2]] holds no object either but is
    // broken up as a field list, one pair to a line.
    if (!holds_object(value) && !is_field_list(value)) {
        out += value.serialize();
        return;
    }
    // Two spaces for each level: at depth 1 the members get four and the closing bracket two. The
    // opening bracket gets none, since the caller has already written the start of its line.
    const std::string inner(static_cast<std::size_t>(depth + 1) * 2, ' ');
    const std::string outer(static_cast<std::size_t>(depth) * 2, ' ');
    if (value.is<picojson::array>()) {
        const picojson::array& array = value.get<picojson::array>();
        out += "[\n";
        for (std::size_t i = 0; i < array.size(); ++i) {
            out += inner;
            render(array[i], depth + 1, out);
            out += i + 1 < array.size() ? ",\n" : "\n";
        }
        out += outer + "]";
        return;
    }
    // What is left here must be an object: arrays returned above, and any other value was
    // serialized at the top.
    const picojson::object& object = value.get<picojson::object>();
    out += "{\n";
    std::size_t i = 0;
    for (const auto& [key, member] : object) {
        // Serializing the key as a JSON value adds its quotes and escapes.
        out += inner + picojson::value(key).serialize() + ": ";
        render(member, depth + 1, out);
        out += ++i < object.size() ? ",\n" : "\n";
    }
    out += outer + "}";
}

int view(int argc, wchar_t** argv) {
    std::wstring path;
    std::size_t last = 0;
    bool limited = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        // A --last with nothing after it does not match here; following a path, it counts as a
        // second path and leads to the usage message.
        if (argument == L"--last" && i + 1 < argc) {
            wchar_t* end = nullptr;
            const unsigned long long count = std::wcstoull(argv[++i], &end, 10);
            // The first test catches text without leading digits, such as "x", the second anything
            // left after the number, as in "5x".
            if (end == argv[i] || *end != L'\0') {
                print_error(L"--last needs a number.");
                return ERROR_BAD_ARGUMENTS;
            }
            last = static_cast<std::size_t>(count);
            limited = true;
        } else if (path.empty()) {
            path = argument;
        } else {
            // A second path clears the first, so that the check after the loop prints the usage
            // message.
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        print_error(L"usage: qelvo_spool_view.exe <spool file> [--last N]");
        return ERROR_BAD_ARGUMENTS;
    }

    std::string content;
    DWORD error = 0;
    if (!read_file(path, content, error)) {
        print_error(L"cannot read '" + path + L"' (error " + std::to_wstring(error) + L").");
        return static_cast<int>(error);
    }

    std::vector<std::string> lines;
    // Accepts both \n and \r\n, skips blank lines and keeps a last line that has no line end:
    // "a\r\n\nb" gives "a" and "b".
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    // With 10 lines, --last 3 starts at index 7 and --last 0 at 10, printing nothing. A count of
    // 10 or more starts at 0, which also keeps the subtraction from wrapping around.
    const std::size_t first = limited && last < lines.size() ? lines.size() - last : 0;

    int result = 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        picojson::value event;
        const std::string parse_error = picojson::parse(event, lines[i]);
        if (!parse_error.empty()) {
            print_error(L"line " + std::to_wstring(i + 1) + L" is not JSON: " + orvik::utf8_to_utf16(parse_error));
            result = ERROR_INVALID_DATA;
            continue;
        }
        std::string text;
        render(event, 0, text);
        write_bytes(STD_OUTPUT_HANDLE, text + "\n");
    }
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Strings and vectors throw when they cannot grow; caught here, that becomes an exit code
    // instead of ending in std::terminate.
    try {
        return view(argc, argv);
    } catch (...) {
        print_error(L"out of memory.");
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
