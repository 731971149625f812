// Bounded logs as real runs leave them: a run that creates its log file keeps
// the newest 32 files of its host in the folder and deletes the older ones,
// and nothing else in the folder is touched: other names, other hosts, a
// link, a file with a second name, a file another process holds open.
#include "e2e_support.h"
#include "file_links.h"
#include "test_files.h"
#include "common/text_utils.h"
#include "orvik/win/win_resource.h"

#include <algorithm>
#include <cstddef>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using e2e::host_result;

constexpr unsigned premade_count = 100;
constexpr unsigned kept = 32;

std::wstring log_name(const std::wstring& host, unsigned long long process) {
    return host + L"@zvzph.dll---" + std::to_wstring(process) + L"---.log";
}

std::set<std::wstring> names_in(const std::wstring& folder) {
    const std::vector<std::wstring> names = zvtest::file_names_in(folder);
    return {names.begin(), names.end()};
}

// A log folder under the prefix's C:\ (the user folders are links there).
class LogPruning : public e2e::HostRun {
protected:
    void SetUp() override { ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr)) << ::GetLastError(); }
    void TearDown() override { zvtest::delete_tree(folder_); }

    void configure(const char* keep_line = "") const {
        write_config("orvik/logging.folder=" + orvik::utf16_to_utf8(folder_) +
                     "\norvik/logging.info=4\norvik/logging.error=4\n" + keep_line);
    }
    std::wstring file(const std::wstring& name) const { return folder_ + L"\\" + name; }
    void premade(const std::wstring& name, unsigned minutes_ago, const std::string& content = "old\r\n") const {
        zvtest::write_file_bytes(file(name), content);
        zvtest::set_written_minutes_ago(file(name), minutes_ago);
    }

    std::wstring folder_ = L"C:\\zvzph-log-pruning-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                           std::to_wstring(::GetTickCount64());
};

TEST_F(LogPruning, TwoRunsLeaveTheNewest32AndTouchNothingElse) {
    // 100 files of this host, aged 200 to 101 minutes; files 69 and 70 have
    // the same time, so the greater name counts as the newer.
    std::vector<std::wstring> premade_names;
    for (unsigned i = 0; i < premade_count; ++i) {
        premade_names.push_back(log_name(L"zvhost.exe", 100000 + i));
        premade(premade_names.back(), 200 - (i == 69 ? 70 : i));
    }
    // Older still, each a name that must stay.
    const std::vector<std::wstring> others = {
        L"notes.txt",
        log_name(L"zvhost.exe", 12345678901ULL), // 11 digits
        L"zvhost.exe@zvzph.dll------.log",
        log_name(L"zvhostx.exe", 5),
        log_name(L"ZVHOST.EXE", 6), // the host is compared exactly
        log_name(L"zvhost.exe", 7) + L".old",
    };
    for (const std::wstring& name : others) premade(name, 1000, "keep me\r\n");
    const std::wstring link = log_name(L"zvhost.exe", 900);
    const std::wstring link_target = scratch_.file(L"link-target.log");
    zvtest::write_file_bytes(link_target, "target\r\n");
    zvtest::set_written_minutes_ago(link_target, 1000);
    zvtest::make_symbolic_link(file(link), link_target);
    const std::wstring second_name = log_name(L"zvhost.exe", 901);
    premade(L"first-name.txt", 1000, "two names\r\n");
    zvtest::make_hard_link(file(second_name), file(L"first-name.txt"));
    const std::wstring held = log_name(L"zvhost.exe", 902);
    premade(held, 1000, "held\r\n");
    const orvik::win::unique_hfile holder(::CreateFileW(file(held).c_str(), GENERIC_READ,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                        nullptr));
    ASSERT_TRUE(holder) << ::GetLastError();

    std::set<std::wstring> untouched(others.begin(), others.end());
    untouched.insert({link, second_name, L"first-name.txt", held});

    configure();
    std::set<std::wstring> created;
    for (unsigned run = 0; run < 2; ++run) {
        const std::set<std::wstring> before = names_in(folder_);
        const host_result result = run_host(L"--type=zph --name=nope");
        ASSERT_EQ(result.exit_code, 120U) << "pruning changes no result; " << e2e::describe(result);
        for (const std::wstring& name : names_in(folder_))
            if (before.count(name) == 0) created.insert(name);
        ASSERT_EQ(created.size(), run + 1U) << "each run creates its own file";

        // The run's file and the newest of the others make 32.
        std::set<std::wstring> expected = untouched;
        expected.insert(created.begin(), created.end());
        expected.insert(premade_names.end() - static_cast<std::ptrdiff_t>(kept - created.size()), premade_names.end());
        if (run == 0) {
            ASSERT_EQ(names_in(folder_), expected) << "after the first run";
        } else {
            EXPECT_EQ(names_in(folder_), expected) << "after the second run";
        }
    }
    EXPECT_EQ(zvtest::read_file_bytes(link_target), "target\r\n");
    EXPECT_EQ(zvtest::read_file_bytes(file(second_name)), "two names\r\n");
    EXPECT_EQ(zvtest::read_file_bytes(file(held)), "held\r\n");
    for (const std::wstring& name : others) EXPECT_EQ(zvtest::read_file_bytes(file(name)), "keep me\r\n");
    zvtest::remove_link(file(link));
}

// The key bounds the count, and its 0 keeps every file.
TEST_F(LogPruning, TheKeySetsTheCountAndZeroKeepsEveryFile) {
    for (unsigned i = 0; i < 40; ++i) premade(log_name(L"zvhost.exe", 200000 + i), 100 + i);
    configure("orvik/logging.keep=0\n");
    ASSERT_EQ(run_host(L"--type=zph --name=nope").exit_code, 120U);
    EXPECT_EQ(names_in(folder_).size(), 41U);

    configure("orvik/logging.keep=3\n");
    ASSERT_EQ(run_host(L"--type=zph --name=nope").exit_code, 120U);
    const std::set<std::wstring> left = names_in(folder_);
    EXPECT_EQ(left.size(), 3U);
    EXPECT_EQ(left.count(log_name(L"zvhost.exe", 200000)), 1U) << "the newest of the premade files";
}

} // namespace
