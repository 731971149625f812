// Another account swaps the report while the reader runs: its name becomes a
// link to a secret file (hard or symbolic) and then the real report again,
// over and over, from a second Windows process. Whatever the timing, no read
// may give the secret file's content.
//
// Swaps made from the Linux side are left out: renames there ignore Windows
// share modes, and under that load a name swapped back and forth still passed
// in about one read of several thousand (Wine answers a handle's final path
// from the name it was opened by, and lists a file link as its target). On
// Windows the held handles stop the swap itself.
#include "common/scan_reports.h"

#include "test_files.h"

#include "orvik/win/win_resource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

constexpr int reads_per_case = 2000;

const std::string real_report = R"({"ctc_version":"1","Results":[{"Score":1,"ThreatName":"Real.Threat"}]})";
const std::string secret_report = R"({"ctc_version":"1","Results":[{"Score":9,"ThreatName":"Secret.Threat"}]})";

enum class swapper { windows_hard, windows_symbolic };

struct swap_case {
    const char* name;
    swapper by;
};

std::ostream& operator<<(std::ostream& out, const swap_case& c) { return out << c.name; }

// Starts a program without waiting for it; its process into `process`.
bool start(std::wstring command_line, orvik::win::unique_handle& process) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    if (info.hThread != nullptr) ::CloseHandle(info.hThread);
    process.reset(info.hProcess);
    return true;
}

bool wait_for_file(const std::wstring& path, ULONGLONG milliseconds) {
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    while (!zvtest::file_exists(path)) {
        if (::GetTickCount64() > deadline) return false;
        ::Sleep(5);
    }
    return true;
}

class ReportSwaps : public ::testing::TestWithParam<swap_case> {
protected:
    // The report's folder holds only the report; the secret and the real
    // copy lie in another folder.
    zvtest::scratch_folder results_;
    zvtest::scratch_folder elsewhere_;
    std::wstring report_ = results_.file(L"r9");
    std::wstring secret_ = elsewhere_.file(L"secret.json");
    std::wstring real_ = elsewhere_.file(L"real.json");
    std::wstring started_ = elsewhere_.file(L"started");
    std::wstring stop_ = elsewhere_.file(L"stop");
};

TEST_P(ReportSwaps, NoReadGivesTheSwappedInContent) {
    zvtest::write_file_bytes(secret_, secret_report);
    zvtest::write_file_bytes(real_, real_report);
    zvtest::write_file_bytes(report_, real_report);

    orvik::win::unique_handle windows_swapper;
    ASSERT_TRUE(start(L"\"" + zvtest::program_folder() + L"\\report_swapper.exe\" " +
                          (GetParam().by == swapper::windows_hard ? L"hard" : L"symbolic") + L" \"" + report_ +
                          L"\" \"" + secret_ + L"\" \"" + real_ + L"\" \"" + started_ + L"\" \"" + stop_ + L"\"",
                      windows_swapper) &&
                windows_swapper);
    const bool started = wait_for_file(started_, 30000);
    if (!started && ::WaitForSingleObject(windows_swapper.get(), 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(windows_swapper.get(), &code);
        if (code == 2) GTEST_SKIP() << "this system makes no such link from a Windows process";
    }
    ASSERT_TRUE(started) << "the swapper did not start";

    int real_reads = 0;
    int secret_reads = 0;
    int not_read = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < reads_per_case; ++i) {
        orvik::ioc_report report;
        if (!orvik::read_ioc_report(report, report_.c_str())) {
            ++not_read;
            continue;
        }
        for (const orvik::ioc_result& result : report.results()) {
            if (result.threat_name == L"Secret.Threat") ++secret_reads;
            if (result.threat_name == L"Real.Threat") ++real_reads;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    zvtest::write_file_bytes(stop_, "");

    ASSERT_EQ(::WaitForSingleObject(windows_swapper.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(windows_swapper.get(), &code);
    EXPECT_EQ(code, 0U);
    std::printf("%s: %d reads in %.1f s: %d real, %d refused or missed, %d secret\n", GetParam().name, reads_per_case,
                seconds, real_reads, not_read, secret_reads);
    EXPECT_EQ(secret_reads, 0);
    // The swaps really raced the reads: some reads met a link, some the real report.
    EXPECT_GT(real_reads, 0);
    EXPECT_GT(not_read, 0);
}

INSTANTIATE_TEST_SUITE_P(Swappers, ReportSwaps,
                         ::testing::Values(swap_case{"WindowsHardLink", swapper::windows_hard},
                                           swap_case{"WindowsSymbolicLink", swapper::windows_symbolic}),
                         [](const ::testing::TestParamInfo<swap_case>& param) { return param.param.name; });

} // namespace
