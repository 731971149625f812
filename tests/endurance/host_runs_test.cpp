// Ten thousand events sent by one host process through the real module and
// the reference collector: the host's committed private memory stays flat.
#include "endurance_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int warm_up_runs = 20;
constexpr int measured_runs = 10000;
constexpr std::int64_t allowed_growth = 64 * 1024;

TEST(HostRuns, TenThousandEventsInOneProcessLeaveNoMemoryBehind) {
    endurance::host_setup setup;
    // The file sink is on, so each run opens and closes its log file too.
    setup.write_config("orvik/logging.folder=" + zvtest::to_utf8(setup.scratch().path()) +
                       "\norvik/logging.info=4\norvik/logging.error=4\n");
    const std::wstring output = setup.scratch().file(L"host-output.txt");
    endurance::background_process host(
        L"\"" + endurance::host_path() + L"\" --type=zph --name=m_feature_opened --feature=endurance --subfeature=runs",
        output,
        setup.environment({{L"ZVHOST_RUNS", std::to_wstring(warm_up_runs + measured_runs)},
                           {L"ZVHOST_REPORT_RESULT", L"1"},
                           {L"ZVHOST_REPORT_MEMORY", L"1"}}));
    const DWORD exit_code = host.wait();
    const std::string text = zvtest::read_file_bytes(output);
    const std::vector<std::int64_t> results = endurance::reported_numbers(text, "run_ returned");
    const std::vector<std::int64_t> memory = endurance::reported_numbers(text, "private bytes");
    ASSERT_EQ(results.size(), static_cast<std::size_t>(warm_up_runs + measured_runs)) << text.substr(0, 2000);
    ASSERT_EQ(memory.size(), results.size());
    const auto failed = std::find_if(results.begin(), results.end(), [](std::int64_t result) { return result != 0; });
    ASSERT_EQ(failed, results.end()) << "run " << (failed - results.begin()) + 1 << " returned " << *failed;
    EXPECT_EQ(exit_code, 0U);
    EXPECT_EQ(zvtest::split_lines(zvtest::read_file_bytes(setup.spool_file())).size(), results.size());

    // After the warm-up against after the last run.
    const std::int64_t growth = memory.back() - memory[warm_up_runs - 1];
    std::printf("%d events grew the host's private memory by %lld bytes (from %lld to %lld)\n", measured_runs,
                static_cast<long long>(growth), static_cast<long long>(memory[warm_up_runs - 1]),
                static_cast<long long>(memory.back()));
    RecordProperty("growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, allowed_growth);
}

} // namespace
