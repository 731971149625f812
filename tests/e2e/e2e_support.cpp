// Runs of the real module in the stand-in host, and readers of what they leave.
#include "e2e_support.h"

#include "orvik/win/win_resource.h"
#include "test_processes.h"
#include "test_text.h"
#include "test_files.h"

#include <shlobj.h>

#include <atomic>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// Returns null when the node is no object, has no "fields" or holds something other than an array
// there. Otherwise the pointer leads into node itself and is valid no longer than node is.
const picojson::array* fields_of(const picojson::value& node) {
    if (!node.is<picojson::object>()) return nullptr;
    const picojson::object& object = node.get<picojson::object>();
    const auto found = object.find("fields");
    if (found == object.end() || !found->second.is<picojson::array>()) return nullptr;
    return &found->second.get<picojson::array>();
}

} // namespace

// Keys come back in document order with duplicates kept, so a test can check order and repetition.
std::vector<std::string> field_keys(const picojson::value& node) {
    std::vector<std::string> keys;
    const picojson::array* fields = fields_of(node);
    if (fields == nullptr) return keys;
    for (const picojson::value& pair : *fields) {
        // The emptiness check has to come before the access to element 0. A malformed entry still
        // adds a placeholder, so it shows up in a comparison instead of vanishing.
        if (pair.is<picojson::array>() && !pair.get<picojson::array>().empty() &&
            pair.get<picojson::array>()[0].is<std::string>())
            keys.push_back(pair.get<picojson::array>()[0].get<std::string>());
        else
            keys.push_back("<not a key/value pair>");
    }
    return keys;
}

// Returns a reference into node, so node must outlive it. For a repeated key the first entry wins.
const picojson::value& field(const picojson::value& node, const std::string& key) {
    // The "not found" result is a reference too, so it needs an object that outlives the call; its
    // value is JSON null.
    static const picojson::value none;
    const picojson::array* fields = fields_of(node);
    if (fields == nullptr) return none;
    for (const picojson::value& pair : *fields) {
        if (!pair.is<picojson::array>()) continue;
        const picojson::array& entry = pair.get<picojson::array>();
        // Exactly two elements are required here, while field_keys lists an entry by its first
        // element whatever its length.
        if (entry.size() == 2 && entry[0].is<std::string>() && entry[0].get<std::string>() == key) return entry[1];
    }
    return none;
}

// A missing or non-text field gives a marker text naming the key, so a comparison fails with a
// readable message.
std::string string_field(const picojson::value& node, const std::string& key) {
    const picojson::value& value = field(node, key);
    return value.is<std::string>() ? value.get<std::string>() : "<no string field " + key + ">";
}

std::wstring bin_folder() { return zvtest::program_folder(); }

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring results_folder() {
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &raw);
    // The wrapper takes the buffer before the result is checked, so it is released on the throwing
    // path as well.
    const orvik::win::unique_cotaskmem<wchar_t> known(raw);
    if (FAILED(hr) || !known) throw std::runtime_error("no ProgramData folder");
    const std::wstring product = std::wstring(known.get()) + L"\\Zentravo Tavrin";
    std::wstring results = product + L"\\.results";
    ::CreateDirectoryW(product.c_str(), nullptr);
    ::CreateDirectoryW(results.c_str(), nullptr);
    return results;
}

// The process id separates parallel runs, and the counter separates calls within the same clock
// tick. An id looks like e2e-1234-567890-0.json.
std::wstring scoped_result_file::fresh_id() {
    static std::atomic<unsigned> counter{0};
    return L"e2e-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) + L"-" +
           std::to_wstring(counter++) + L".json";
}

// path_ is built from id_, so id_ has to be declared first in the class.
scoped_result_file::scoped_result_file(const std::string& content)
    : id_(fresh_id()), path_(results_folder() + L"\\" + id_) {
    zvtest::write_file_bytes(path_, content);
}

scoped_result_file::~scoped_result_file() { ::DeleteFileW(path_.c_str()); }

void HostRun::write_config(const std::string& text) const { zvtest::write_file_bytes(config_path_, text); }

// Options left at their default add no variable, so the host then sees the same environment as in
// a plain run.
host_result HostRun::run_host(const std::wstring& arguments, const run_options& options) const {
    const std::wstring host = options.host.empty() ? bin_folder() + L"\\zvhost.exe" : options.host;
    std::wstring command = quoted(host) + L" " + arguments;
    // The capture tool goes in front and receives the quoted host and its arguments as its own
    // arguments.
    if (options.under_debugger) command = quoted(bin_folder() + L"\\debug_capture.exe") + L" " + command;
    std::vector<std::pair<std::wstring, std::wstring>> environment = {
        {L"ZVHOST_HKLM", hklm_.path()},
        {L"ZVHOST_CONFIG_VIA", options.config_via},
        {L"ZV_CONFIG_FILE", config_path_},
        {L"QELVO_SPOOL_DIR", spool_folder_},
    };
    if (options.runs != 1) environment.emplace_back(L"ZVHOST_RUNS", std::to_wstring(options.runs));
    if (options.reload) environment.emplace_back(L"ZVHOST_RELOAD", L"1");
    if (options.threads != 1) environment.emplace_back(L"ZVHOST_THREADS", std::to_wstring(options.threads));
    if (options.report_results) environment.emplace_back(L"ZVHOST_REPORT_RESULT", L"1");
    if (options.report_modules) environment.emplace_back(L"ZVHOST_REPORT_MODULES", L"1");
    const zvtest::process_result process = zvtest::run_process(command, environment);
    host_result result;
    result.exit_code = process.exit_code;
    result.output = process.output;
    for (const std::string& text : zvtest::split_lines(process.output)) {
        // Captured debugger output and console output have different layouts. A line that its
        // parser rejects is kept in other_lines.
        const std::optional<log_line> line = options.under_debugger ? parse_debugger_line(text)
                                                                    : parse_console_line(text, console_function_width);
        if (line)
            result.lines.push_back(*line);
        else
            result.other_lines.push_back(text);
    }
    return result;
}

std::vector<picojson::value> HostRun::spooled_events() const {
    std::vector<picojson::value> events;
    const std::string text = zvtest::read_file_bytes(spool_folder_ + L"\\events.jsonl");
    for (const std::string& line : zvtest::split_lines(text)) {
        picojson::value event;
        const std::string error = picojson::parse(event, line);
        // Throwing on a broken line keeps it from passing as a missing event.
        if (!error.empty()) throw std::runtime_error("spool line is not JSON: " + error + ": " + line);
        events.push_back(event);
    }
    return events;
}

std::string describe(const host_result& result) {
    std::ostringstream text;
    // std::hex stays in effect on the stream, so the decimal form is written first: 255 gives 255
    // (0xff).
    text << "exit code " << result.exit_code << " (0x" << std::hex << result.exit_code << "), output:\n"
         << result.output;
    return text.str();
}

} // namespace e2e
