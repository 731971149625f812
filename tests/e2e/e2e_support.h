// Runs of the real zvzph.dll inside the stand-in host zvhost.exe, with the
// reference collector qelvo.dll beside it: a fixture that gives each test its
// own HKEY_LOCAL_MACHINE, settings file, collector spool and scratch folder,
// the lines each run printed (parsed by log_lines.h), and the collector's
// spool as JSON.
#pragma once

#include "log_lines.h"
#include "test_registry.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <picojson.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

using zvtest::console_function_width;
using zvtest::file_function_width;
using zvtest::has_message;
using zvtest::log_line;
using zvtest::messages;
using zvtest::messages_at;
using zvtest::parse_console_line;
using zvtest::parse_debugger_line;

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
    const wchar_t* config_via = L"host"; // ZVHOST_CONFIG_VIA
    bool under_debugger = false;         // run through debug_capture.exe
    std::wstring host;                   // another zvhost.exe than bin's
    unsigned runs = 1;                   // ZVHOST_RUNS
    bool reload = false;                 // ZVHOST_RELOAD: free and load the module between runs
    unsigned threads = 1;                // ZVHOST_THREADS: each thread makes the runs
    bool report_results = false;         // ZVHOST_REPORT_RESULT: a line per run with its result
    bool report_modules = false;         // ZVHOST_REPORT_MODULES: the "zvhost: mapped ..." lines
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
