// Another account swaps the report while the reader runs: its name becomes a
// link to a secret file (symbolic or hard) and then the real report again,
// over and over, from the Linux side (a shell loop: renames there ignore
// Windows share modes) or from a second Windows process (which the held
// handles stop on Windows). Whatever the timing, no read may give the secret
// file's content.
#include "common/report_file.h"

#include "file_links.h"
#include "test_files.h"

#include "common/text_utils.h"
#include "orvik/win/win_resource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

// At most this many reads, and none started after the reading time: a slow or
// busy machine races fewer reads, and the test still ends well inside its
// timeout.
constexpr int reads_per_case = 2000;
constexpr std::chrono::seconds reading_time{40};

const std::string real_report = R"({"ctc_version":"1","Results":[{"Score":1,"ThreatName":"Real.Threat"}]})";
const std::string secret_report = R"({"ctc_version":"1","Results":[{"Score":9,"ThreatName":"Secret.Threat"}]})";

enum class swapper { linux_symbolic, linux_hard, windows_hard, windows_symbolic };

struct swap_case {
    const char* name;
    swapper by;
};

std::ostream& operator<<(std::ostream& out, const swap_case& c) { return out << c.name; }

// Starts a program without waiting for it; its process into `process`. Wine
// starts a Unix program named by its Z: path too, but gives no process handle.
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

// Waits for the file to appear; false after `milliseconds`, or at once when
// `process` (if any) has ended without it.
bool wait_for_file(const std::wstring& path, ULONGLONG milliseconds, HANDLE process = nullptr) {
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    while (!zvtest::file_exists(path)) {
        if (::GetTickCount64() > deadline) return false;
        if (process != nullptr && ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return zvtest::file_exists(path);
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
    std::wstring done_ = elsewhere_.file(L"done");
};

TEST_P(ReportSwaps, NoReadGivesTheSwappedInContent) {
    zvtest::write_file_bytes(secret_, secret_report);
    zvtest::write_file_bytes(real_, real_report);
    zvtest::write_file_bytes(report_, real_report);

    orvik::win::unique_handle windows_swapper;
    const bool from_linux = GetParam().by == swapper::linux_symbolic || GetParam().by == swapper::linux_hard;
    if (from_linux) {
        // The same swaps as report_swapper.exe's, by ln and a replacing mv,
        // until the stop file appears or the scratch folders are gone. These
        // renames are not stopped by the reader's handles, and a file swapped
        // in and out every millisecond or two leaves hardly a read the time to
        // finish: after every fourth swap the real report stays a few
        // milliseconds, about a read's time, so that reads also succeed.
        std::string script;
        try {
            const std::string link = GetParam().by == swapper::linux_symbolic ? "ln -sfT " : "ln -fT ";
            const std::string report = zvtest::shell_quoted(report_);
            script = "n=0\nwhile [ ! -e " + zvtest::shell_quoted(stop_) + " ] && [ -e " + zvtest::shell_quoted(real_) +
                     " ]; do\n  " + link + zvtest::shell_quoted(secret_) + " " + report + ".link && mv -fT " + report +
                     ".link " + report + "\n  cp " + zvtest::shell_quoted(real_) + " " + report + ".copy && mv -fT " +
                     report + ".copy " + report +
                     "\n  n=$((n+1))\n  [ $((n % 4)) = 0 ] && sleep 0.005\n  [ $n = 1 ] && touch " +
                     zvtest::shell_quoted(started_) + "\ndone\nrm -f " + report + ".link " + report + ".copy\ntouch " +
                     zvtest::shell_quoted(done_) + "\n";
        } catch (const std::runtime_error&) {
            GTEST_SKIP() << "this system has no Linux side to swap the report from";
        }
        const std::wstring script_path = elsewhere_.file(L"swap.sh");
        zvtest::write_file_bytes(script_path, script);
        orvik::win::unique_handle shell;
        if (!start(L"Z:\\bin\\sh \"" + orvik::utf8_to_utf16(zvtest::unix_path(script_path)) + L"\"", shell))
            GTEST_SKIP() << "this system starts no Linux shell";
    } else {
        ASSERT_TRUE(start(L"\"" + zvtest::program_folder() + L"\\report_swapper.exe\" " +
                              (GetParam().by == swapper::windows_hard ? L"hard" : L"symbolic") + L" \"" + report_ +
                              L"\" \"" + secret_ + L"\" \"" + real_ + L"\" \"" + started_ + L"\" \"" + stop_ + L"\"",
                          windows_swapper) &&
                    windows_swapper);
    }
    const bool started = wait_for_file(started_, 30000, windows_swapper.get());
    if (!started && windows_swapper && ::WaitForSingleObject(windows_swapper.get(), 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(windows_swapper.get(), &code);
        if (code == 2) GTEST_SKIP() << "this system makes no such link from a Windows process";
    }
    ASSERT_TRUE(started) << "the swapper did not start";

    int real_reads = 0;
    int secret_reads = 0;
    int not_read = 0;
    std::map<std::string, int> refusals; // by the rule named, or the answer when no rule was
    const auto begin = std::chrono::steady_clock::now();
    int reads = 0;
    for (; reads < reads_per_case && std::chrono::steady_clock::now() - begin < reading_time; ++reads) {
        std::string content;
        orvik::win::path_check rule = orvik::win::path_check::passed;
        const orvik::report_read answer = orvik::read_report_file(report_.c_str(), content, &rule);
        if (answer != orvik::report_read::read) {
            ++not_read;
            ++refusals[rule != orvik::win::path_check::passed ? orvik::utf16_to_utf8(orvik::win::rule_text(rule))
                                                              : "answer " + std::to_string(static_cast<int>(answer))];
            continue;
        }
        if (content.find("Secret.Threat") != std::string::npos) ++secret_reads;
        if (content == real_report) ++real_reads;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    zvtest::write_file_bytes(stop_, "");

    if (from_linux) {
        EXPECT_TRUE(wait_for_file(done_, 30000)) << "the Linux swapper did not stop";
    } else {
        ASSERT_EQ(::WaitForSingleObject(windows_swapper.get(), 30000), WAIT_OBJECT_0);
        DWORD code = 1;
        ::GetExitCodeProcess(windows_swapper.get(), &code);
        EXPECT_EQ(code, 0U);
    }
    std::printf("%s: %d reads in %.1f s: %d real, %d refused or missed, %d secret\n", GetParam().name, reads, seconds,
                real_reads, not_read, secret_reads);
    for (const auto& [why, count] : refusals) std::printf("  %d: %s\n", count, why.c_str());
    EXPECT_EQ(secret_reads, 0);
    // The swaps really raced the reads: some reads met a link, some the real report.
    EXPECT_GT(real_reads, 0);
    EXPECT_GT(not_read, 0);
}

INSTANTIATE_TEST_SUITE_P(Swappers, ReportSwaps,
                         ::testing::Values(swap_case{"LinuxSymbolicLink", swapper::linux_symbolic},
                                           swap_case{"LinuxHardLink", swapper::linux_hard},
                                           swap_case{"WindowsHardLink", swapper::windows_hard},
                                           swap_case{"WindowsSymbolicLink", swapper::windows_symbolic}),
                         [](const ::testing::TestParamInfo<swap_case>& param) { return param.param.name; });

} // namespace
