// The debugger and console sinks of a real process: log_probe.exe logs a fixed
// set of lines with the switch words it is given, directly or under
// debug_capture.exe, which prints the debug output strings it receives.
#include "log_lines.h"
#include "common/text_utils.h"
#include "test_processes.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char bom[] = "\xEF\xBB\xBF";

struct probe_line {
    int level;
    std::wstring function;
    std::wstring message;
};

// What log_probe.exe logs, in order; the first message names its process and thread.
std::vector<probe_line> probe_lines(DWORD process, DWORD thread) {
    return {
        {0, L"probe::run", L"process " + std::to_wstring(process) + L" thread " + std::to_wstring(thread)},
        {0, L"probe::run", L"probe::run()"},
        {0, L"scan::ScanGetResultFileName", L"caf\u00e9 \u20ac scanID is empty"},
        {1, L"probe::run", L"warning 1"},
        {2, L"probe::run", L"probe::run failed. error=120. 'm_none'"},
        {2, L"probe::run", L"probe::run failed. error=1639."},
    };
}

const std::wstring probe_name = L"log_probe.exe";

std::wstring tool(const wchar_t* name) { return L"\"" + zvtest::program_folder() + L"\\" + name + L"\""; }

std::wstring probe_command(const std::wstring& words, const std::wstring& folder = {}) {
    return tool(L"log_probe.exe") + L" " + words + (folder.empty() ? L"" : L" \"" + folder + L"\"");
}

std::wstring captured(const std::wstring& command) { return tool(L"debug_capture.exe") + L" " + command; }

// The process and thread id that the probe's first line announces.
bool announced_ids(const std::string& output, DWORD& process, DWORD& thread) {
    const std::size_t at = output.find("process ");
    unsigned long p = 0;
    unsigned long t = 0;
    // The probe's own line; one that does not parse fails the count below.
    // NOLINTNEXTLINE(cert-err34-c)
    if (at == std::string::npos || std::sscanf(output.c_str() + at, "process %lu thread %lu", &p, &t) != 2)
        return false;
    process = p;
    thread = t;
    return true;
}

std::string debugger_line(const probe_line& line, DWORD process, DWORD thread) {
    return orvik::utf16_to_utf8(zvtest::debugger_line(line.level, process, thread, probe_name, probe_name,
                                                      line.function, line.message)) +
           "\r\n";
}
std::string console_line(const probe_line& line, DWORD thread) {
    return orvik::utf16_to_utf8(zvtest::console_line(line.level, thread, probe_name, line.function, line.message)) +
           "\r\n";
}
std::string file_line(const probe_line& line, DWORD thread) {
    return orvik::utf16_to_utf8(zvtest::file_line(line.level, thread, probe_name, line.function, line.message)) +
           "\r\n";
}

TEST(DebuggerSink, LinesAreExactAndEndInCrlfUnderADebugger) {
    const zvtest::process_result result = zvtest::run_process(captured(probe_command(L"2 2 2")));
    EXPECT_EQ(result.exit_code, 0u);
    DWORD process = 0;
    DWORD thread = 0;
    ASSERT_TRUE(announced_ids(result.output, process, thread)) << result.output;
    std::string expected;
    for (const probe_line& line : probe_lines(process, thread)) expected += debugger_line(line, process, thread);
    EXPECT_EQ(result.output, expected);
}

TEST(ConsoleSink, LinesArriveExactThroughAPipe) {
    const zvtest::process_result result = zvtest::run_process(probe_command(L"1 1 1"));
    EXPECT_EQ(result.exit_code, 0u);
    DWORD process = 0;
    DWORD thread = 0;
    ASSERT_TRUE(announced_ids(result.output, process, thread)) << result.output;
    std::string expected;
    for (const probe_line& line : probe_lines(process, thread)) expected += console_line(line, thread);
    EXPECT_EQ(result.output, expected);
}

// Each word reaches exactly its sinks; run under the debugger so that debugger
// lines are seen, with a log folder so that file lines can be written.
class SinkRouting : public ::testing::TestWithParam<unsigned> {};

TEST_P(SinkRouting, AWordReachesOnlyItsSinks) {
    const unsigned word = GetParam();
    zvtest::scratch_folder scratch;
    const std::wstring folder = scratch.file(L"logs");
    const std::wstring w = std::to_wstring(word);
    const zvtest::process_result result = zvtest::run_process(captured(probe_command(w + L" " + w + L" " + w, folder)));
    EXPECT_EQ(result.exit_code, 0u);

    if (word == 0) {
        EXPECT_EQ(result.output, "");
        EXPECT_FALSE(zvtest::file_exists(folder));
        return;
    }

    // Ids: from the output, or from the file's name and first line when only the file has lines.
    DWORD process = 0;
    DWORD thread = 0;
    std::wstring path;
    if ((word & 3) != 0) {
        ASSERT_TRUE(announced_ids(result.output, process, thread)) << result.output;
        path = folder + L"\\" + probe_name + L"@" + probe_name + L"---" + std::to_wstring(process) + L"---.log";
    } else {
        WIN32_FIND_DATAW found;
        const HANDLE find = ::FindFirstFileW((folder + L"\\*.log").c_str(), &found);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        ::FindClose(find);
        path = folder + L"\\" + found.cFileName;
        ASSERT_TRUE(announced_ids(zvtest::read_file_bytes(path), process, thread));
    }

    std::string expected_output;
    std::string expected_file;
    if ((word & 4) != 0) {
        // The open-time line, before the first line's own, on every sink but the file.
        const probe_line opened{0, L"logger", L"'" + path + L"'"};
        if ((word & 2) != 0) expected_output += debugger_line(opened, process, thread);
        if ((word & 1) != 0) expected_output += console_line(opened, thread);
        expected_file = bom;
    }
    for (const probe_line& line : probe_lines(process, thread)) {
        if ((word & 4) != 0) expected_file += file_line(line, thread);
        if ((word & 2) != 0) expected_output += debugger_line(line, process, thread);
        if ((word & 1) != 0) expected_output += console_line(line, thread);
    }
    EXPECT_EQ(result.output, expected_output);
    EXPECT_EQ(zvtest::read_file_bytes(path), expected_file);
    EXPECT_EQ(zvtest::file_exists(folder), (word & 4) != 0);
}

INSTANTIATE_TEST_SUITE_P(Words, SinkRouting, ::testing::Values(0u, 1u, 2u, 4u, 7u));

TEST(DebugCapture, PassesTheExitCodeAndArgumentsThrough) {
    // log_probe refuses a command line it does not understand with 87.
    EXPECT_EQ(zvtest::run_process(captured(probe_command(L"2 2"))).exit_code, 87u);
    EXPECT_EQ(zvtest::run_process(captured(probe_command(L"2 2 x"))).exit_code, 87u);
    // A folder with a blank arrives as one argument.
    zvtest::scratch_folder scratch;
    const std::wstring folder = scratch.file(L"with blank");
    EXPECT_EQ(zvtest::run_process(captured(probe_command(L"4 4 4", folder))).exit_code, 0u);
    EXPECT_TRUE(zvtest::file_exists(folder));
}

} // namespace
