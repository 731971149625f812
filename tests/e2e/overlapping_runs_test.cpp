// A host that sends events from several worker threads at once, as a service
// does: the module runs them one at a time, so every run answers 0 and every
// event reaches the collector, whichever thread sent it.
#include "e2e_support.h"
#include "test_text.h"

#include <algorithm>

namespace {

using e2e::host_result;
using e2e::HostRun;

// Runs made by each thread, not in total: 2 threads give 400 events and 8 threads give 1600.
constexpr unsigned runs_per_thread = 200;

struct overlap_case {
    // Compared with the "event" member of the spooled events and also part of the test name, so it
    // must match the --name option in arguments.
    const char* event;
    const wchar_t* arguments;
    unsigned threads;
};

void PrintTo(const overlap_case& c, std::ostream* os) { *os << c.event << " on " << c.threads << " threads"; }

class OverlappingRuns : public HostRun, public ::testing::WithParamInterface<overlap_case> {};

TEST_P(OverlappingRuns, EveryRunAnswersZeroAndEveryEventArrives) {
    const overlap_case& c = GetParam();
    zvtest::give_consent();
    e2e::run_options options;
    // Without a configuration the module logs nothing, which leaves the output to the host's own
    // result lines.
    options.config_via = L"none";
    options.threads = c.threads;
    options.runs = runs_per_thread;
    options.report_results = true;
    const host_result result = run_host(c.arguments, options);
    const unsigned total = c.threads * runs_per_thread;

    EXPECT_EQ(result.exit_code, 0U) << e2e::describe(result);
    const std::vector<std::string> lines = zvtest::split_lines(result.output);
    // Counts whole lines that match exactly, so a run with another result, or a line broken up by
    // another thread's output, lowers the count. The cast matches the signed type that std::count
    // returns.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "zvhost: run_ returned 0."), static_cast<long>(total))
        << e2e::describe(result);

    const std::vector<picojson::value> events = spooled_events();
    // Both directions matter: a smaller number means lost events, a larger one events sent twice.
    EXPECT_EQ(events.size(), total);
    // The size alone would accept an event spooled under a wrong name, so the names are counted
    // too.
    const auto of_kind = std::count_if(events.begin(), events.end(), [&](const picojson::value& event) {
        return event.get("event").to_str() == c.event;
    });
    EXPECT_EQ(of_kind, static_cast<long>(total));
}

constexpr wchar_t feature_arguments[] = L"--type=zph --name=m_feature_opened --feature=scan --subfeature=quick";
constexpr wchar_t update_arguments[] =
    L"--type=zph --name=m_product_updated --update_status=ok --error_code=0 --update_ring=beta "
    L"--update_trigger=user --update_step=install --update_type=full --update_location=C:\\Apps "
    L"--update_duration=12";

INSTANTIATE_TEST_SUITE_P(Hosts, OverlappingRuns,
                         ::testing::Values(overlap_case{"m_feature_opened", feature_arguments, 2},
                                           overlap_case{"m_feature_opened", feature_arguments, 8},
                                           overlap_case{"m_product_updated", update_arguments, 2},
                                           overlap_case{"m_product_updated", update_arguments, 8}),
                         [](const ::testing::TestParamInfo<overlap_case>& test) {
                             // The thread count belongs in the name because each event appears in
                             // two cases, and GoogleTest requires unique names within a suite.
                             return zvtest::case_name(std::string(test.param.event) + " " +
                                                      std::to_string(test.param.threads) + " threads");
                         });

} // namespace
