// The run entry called several times in one host process, with the module
// kept loaded or freed and loaded again between the runs: every run is whole
// (its own application object, log lines and event), and the per-process log
// file collects all of them.
#include "e2e_support.h"
#include "test_registry.h"
#include "test_files.h"
#include "test_text.h"
#include "common/text_utils.h"

#include <algorithm>

namespace {

using e2e::host_result;
using e2e::HostRun;

// The number of runs asked of the host, and also the number that each count below is compared
// with.
constexpr unsigned runs = 3;

struct repeat_case {
    const char* name;
    // Passed on as the run option that has the module freed and loaded again between runs; false
    // keeps it loaded.
    bool reload;
};

void PrintTo(const repeat_case& c, std::ostream* os) { *os << c.name; }

class RepeatedRuns : public HostRun, public ::testing::WithParamInterface<repeat_case> {};

// Matches whole messages, not parts of them. As callers compare the count with the number of runs,
// a doubled line fails the test just as a missing one does.
std::size_t count_messages(const std::vector<e2e::log_line>& lines, const std::string& message) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const e2e::log_line& line) { return line.message == message; }));
}

// Returns bare file names without the folder. A folder that is absent or holds no log gives an
// empty list, which the caller's size check reports.
std::vector<std::wstring> log_files(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((folder + L"\\*.log").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already filled in the first match, so the name is stored before the next
    // one is asked for.
    do names.emplace_back(data.cFileName);
    while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

TEST_P(RepeatedRuns, EveryRunSendsItsEventAndLogsToTheOneFile) {
    const std::wstring log_folder = scratch_.file(L"logs");
    // The value 5 sends lines both to the console and to the file, so the same messages can be
    // counted in both places.
    write_config("orvik/logging.folder=" + orvik::utf16_to_utf8(log_folder) +
                 "\norvik/logging.info=5\norvik/logging.error=5\n");
    zvtest::give_consent();
    e2e::run_options options;
    options.runs = runs;
    options.reload = GetParam().reload;
    const host_result result = run_host(L"--type=zph --name=m_feature_opened --feature=scan --subfeature=quick",
                                        options);

    EXPECT_EQ(result.exit_code, 0U) << e2e::describe(result);
    EXPECT_TRUE(e2e::messages_at(result.lines, 'e').empty()) << e2e::describe(result);
    EXPECT_EQ(count_messages(result.lines, "'m_feature_opened'=ok"), runs) << e2e::describe(result);
    EXPECT_EQ(count_messages(result.lines, "~zvzph.dll."), runs) << e2e::describe(result);

    const std::vector<picojson::value> events = spooled_events();
    ASSERT_EQ(events.size(), runs);
    for (const picojson::value& event : events) EXPECT_EQ(event.get("event").to_str(), "m_feature_opened");

    // One file per process: each run opens it anew and appends to it.
    const std::vector<std::wstring> files = log_files(log_folder);
    // Must stop the test on failure, since files[0] is read next.
    ASSERT_EQ(files.size(), 1U);
    const std::string text = zvtest::read_file_bytes(log_folder + L"\\" + files[0]);
    std::vector<e2e::log_line> file_lines;
    for (const std::string& line : zvtest::split_lines(text)) {
        // The file's function column has a width of its own, so it is passed to the console
        // parser. Lines that do not parse are left out of the counts.
        if (const auto parsed = e2e::parse_console_line(line, e2e::file_function_width)) file_lines.push_back(*parsed);
    }
    // This is where appending shows: if each run emptied the file on opening it, the count would
    // be 1, not 3.
    EXPECT_EQ(count_messages(file_lines, "'m_feature_opened'=ok"), runs) << text;
    EXPECT_EQ(count_messages(file_lines, "~zvzph.dll."), runs) << text;
}

INSTANTIATE_TEST_SUITE_P(Modes, RepeatedRuns,
                         ::testing::Values(repeat_case{"module_kept_loaded", false},
                                           repeat_case{"module_reloaded", true}),
                         [](const ::testing::TestParamInfo<repeat_case>& test) {
                             return zvtest::case_name(test.param.name);
                         });

} // namespace
