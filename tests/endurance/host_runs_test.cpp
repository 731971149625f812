// Thousands of events sent by one host process through the real module and
// the reference collector, with the module kept loaded or freed and loaded
// again between runs: every run succeeds and the host's committed private
// memory stays flat.
#include "endurance_support.h"
#include "test_files.h"
#include "test_text.h"
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace {

constexpr int warm_up_runs = 20;
constexpr std::int64_t allowed_growth = std::int64_t{64} * 1024;

struct runs_case {
    const char* name;
    int measured_runs;
    bool reload; // ZVHOST_RELOAD: the module is freed and loaded again between runs
};

void PrintTo(const runs_case& runs, std::ostream* out) { *out << runs.name; }

class HostRuns : public ::testing::TestWithParam<runs_case> {};

TEST_P(HostRuns, LeaveNoMemoryBehind) {
    const runs_case& runs = GetParam();
    const int total_runs = warm_up_runs + runs.measured_runs;
    endurance::host_setup setup;
    // The file sink is on, so each run opens and closes its log file too.
    setup.write_config("orvik/logging.folder=" + orvik::utf16_to_utf8(setup.scratch().path()) +
                       "\norvik/logging.info=4\norvik/logging.error=4\n");
    const std::wstring output = setup.scratch().file(L"host-output.txt");
    endurance::background_process host(
        L"\"" + endurance::host_path() + L"\" --type=zph --name=m_feature_opened --feature=endurance --subfeature=runs",
        output,
        setup.environment({{L"ZVHOST_RUNS", std::to_wstring(total_runs)},
                           {L"ZVHOST_RELOAD", runs.reload ? L"1" : L""},
                           {L"ZVHOST_REPORT_RESULT", L"1"},
                           {L"ZVHOST_REPORT_MEMORY", L"1"}}));
    const DWORD exit_code = host.wait();
    const std::string text = zvtest::read_file_bytes(output);
    const std::vector<std::int64_t> results = endurance::reported_numbers(text, "run_ returned");
    const std::vector<std::int64_t> memory = endurance::reported_numbers(text, "private bytes");
    // A host that runs out of thread-local storage slots stops early.
    ASSERT_EQ(results.size(), static_cast<std::size_t>(total_runs)) << "exit code " << exit_code << ", output:\n"
                                                                    << text.substr(0, 2000);
    ASSERT_EQ(memory.size(), results.size());
    const auto failed = std::find_if(results.begin(), results.end(), [](std::int64_t result) { return result != 0; });
    ASSERT_EQ(failed, results.end()) << "run " << (failed - results.begin()) + 1 << " returned " << *failed;
    EXPECT_EQ(exit_code, 0U);
    EXPECT_EQ(zvtest::split_lines(zvtest::read_file_bytes(setup.spool_file())).size(), results.size());

    // After the warm-up against after the last run.
    const std::int64_t before = memory[warm_up_runs - 1];
    const std::int64_t growth = memory.back() - before;
    std::printf("%s: %d events grew the host's private memory by %lld bytes (from %lld to %lld)\n", runs.name,
                runs.measured_runs, static_cast<long long>(growth), static_cast<long long>(before),
                static_cast<long long>(memory.back()));
    RecordProperty("growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, allowed_growth);
}

// Ten thousand events through a module loaded once; and more reloads of the
// module than a process has thread-local storage slots (1,088).
INSTANTIATE_TEST_SUITE_P(Events, HostRuns,
                         ::testing::Values(runs_case{"ModuleKeptLoaded", 10000, false},
                                           runs_case{"ModuleReloadedEachRun", 1200, true}),
                         [](const ::testing::TestParamInfo<runs_case>& test) { return std::string(test.param.name); });

} // namespace
