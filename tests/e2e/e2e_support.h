// Runs of the real zvzph.dll inside the stand-in host zvhost.exe, with the
// reference collector qelvo.dll beside it: a fixture that gives each test its
// own HKEY_LOCAL_MACHINE, settings file, collector spool and scratch folder,
// parsers for the module's console, debugger and file lines, and the
// collector's spool as JSON.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>
#include <picojson.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

// One line of the module's log in any of its three layouts.
struct log_line {
    char letter = '?';          // tag letter: ' ' info, 'w' warning, 'e' error
    std::string process_id;     // debugger lines only
    std::string thread_id;
    std::string host;           // debugger lines only: the host column, as shown
    std::string tag;            // "     ", "-wrn-" or "-err-"
    std::string library;        // the library column, as shown (9 characters)
    std::string function;       // the function column without its padding
    std::string message;
    std::string text;           // the whole line
};

// Width of the function column: 22 on the console and the debugger, 25 in the file.
inline constexpr std::size_t console_function_width = 22;
inline constexpr std::size_t file_function_width = 25;

// Parses "%c%-6ld* %s %-9s] %<w>s|  %s" (console and file lines); nullopt
// when the line does not have that layout, column widths included.
std::optional<log_line> parse_console_line(const std::string& line, std::size_t function_width);
// Parses "%-6ld* %-6ld* %-8s %s %-9s] %22s|  %s" (a debugger line without its end).
std::optional<log_line> parse_debugger_line(const std::string& line);

// The messages of `lines`, in order.
std::vector<std::string> messages(const std::vector<log_line>& lines);
// The messages of the lines at the given tag letter.
std::vector<std::string> messages_at(const std::vector<log_line>& lines, char letter);
// True when some line has exactly this message.
bool has_message(const std::vector<log_line>& lines, const std::string& message);

// Fields of a spooled event or child: [[key, value], ...].
std::vector<std::string> field_keys(const picojson::value& node);
// The value of the first field `key`; a null value when there is none.
const picojson::value& field(const picojson::value& node, const std::string& key);
std::string string_field(const picojson::value& node, const std::string& key);

// The folder of the test program, where the build puts zvhost.exe and the DLLs.
std::wstring bin_folder();
std::wstring quoted(const std::wstring& text);

// C:\ProgramData\Zentravo Tavrin\.results, created when missing.
std::wstring results_folder();

// A scan result file with a unique identifier, removed at the end of the scope.
class scoped_result_file final {
public:
    explicit scoped_result_file(const std::string& content);
    ~scoped_result_file();
    scoped_result_file(const scoped_result_file&) = delete;
    scoped_result_file& operator=(const scoped_result_file&) = delete;
    const std::wstring& id() const noexcept { return id_; }
    const std::wstring& path() const noexcept { return path_; }

    // An identifier that no file has (yet).
    static std::wstring fresh_id();

private:
    std::wstring id_;
    std::wstring path_;
};

struct host_result {
    DWORD exit_code = 0;
    std::string output;                   // everything the run printed
    std::vector<log_line> lines;          // the lines in the expected layout
    std::vector<std::string> other_lines; // every other line
};

enum class sink_view { console, debugger };

struct run_options {
    const wchar_t* config_via = L"host";  // ZVHOST_CONFIG_VIA
    bool under_debugger = false;          // run through debug_capture.exe
    std::wstring host;                    // another zvhost.exe than bin's
    unsigned runs = 1;                    // ZVHOST_RUNS
    bool reload = false;                  // ZVHOST_RELOAD: free and load the module between runs
};

// Each test: a private HKLM (also the host's, through ZVHOST_HKLM), a scratch
// folder holding the settings file and the collector's spool.
class HostRun : public ::testing::Test {
protected:
    void write_config(const std::string& text) const;
    // Settings that switch the console on for info and error.
    void console_config() const { write_config("orvik/logging.info=1\norvik/logging.error=1\n"); }

    // Runs zvhost.exe with these arguments (after its own name). The lines are
    // parsed as console lines, or as debugger lines when run under the debugger.
    host_result run_host(const std::wstring& arguments, const run_options& options = {}) const;

    // The events the collector has spooled so far, in order.
    std::vector<picojson::value> spooled_events() const;

    zvtest::scoped_hklm_override hklm_;
    zvtest::scratch_folder scratch_;
    std::wstring config_path_ = scratch_.file(L"zvconfig.ini");
    std::wstring spool_folder_ = scratch_.file(L"spool");
};

std::string describe(const host_result& result);

} // namespace e2e
