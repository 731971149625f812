// A collector that calls the run entry back from inside a run (here from its
// Init): the inner call is refused at once with 170 and one failure line, the
// outer run carries on and sends its event, and the thread can run again
// afterwards.
#include "collector_double.h"
#include "test_files.h"
#include "test_registry.h"
#include "test_text.h"
#include "zephal/zvzph.dll/ihandler.h"
#include "zephal/zvzph.dll/run_boundary.h"

#include "orvik/logging/logging.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zvtest {
namespace {

bool inner_body_ran = false;

std::uint32_t inner_body(int, const wchar_t* const*) {
    inner_body_ran = true;
    return 0;
}

std::uint32_t feature_run(int, const wchar_t* const*) {
    return find_handler(L"m_feature_opened")->run({L"--feature=scan", L"--subfeature=quick"});
}

struct reentry {
    unsigned calls = 0;
    std::uint32_t result = 0;
};

void run_from_init(void* context) {
    reentry& seen = *static_cast<reentry*>(context);
    ++seen.calls;
    seen.result = run_within_boundary(&inner_body, 0, nullptr);
}

// Error lines on the console for the length of the test.
class ConsoleErrors final {
public:
    ConsoleErrors() : saved_(orvik::logging::log_switches[orvik::logging::error]) {
        orvik::logging::log_switches[orvik::logging::error] = orvik::logging::sink_console;
    }
    ~ConsoleErrors() { orvik::logging::log_switches[orvik::logging::error] = saved_; }
    ConsoleErrors(const ConsoleErrors&) = delete;
    ConsoleErrors& operator=(const ConsoleErrors&) = delete;

private:
    std::uint32_t saved_;
};

TEST(Reentry, RunCalledFromTheCollectorsInitIsRefusedWithBusy) {
    const scoped_hklm_override hklm;
    give_consent();
    collector_double collector(L"qelvo.dll");
    const scratch_folder scratch;
    const ConsoleErrors errors;

    reentry seen;
    collector.on_init(&run_from_init, &seen);
    stdout_capture capture(scratch.file(L"stdout.txt"));
    const std::uint32_t outer = run_within_boundary(&feature_run, 0, nullptr);
    const std::string output = capture.finish();

    EXPECT_EQ(outer, 0u) << output;
    EXPECT_EQ(seen.calls, 1u);
    EXPECT_EQ(seen.result, 170u);
    EXPECT_FALSE(inner_body_ran);
    EXPECT_EQ(collector.count("SubmitEvent"), 1u);
    const std::vector<std::string> lines = split_lines(output);
    ASSERT_EQ(lines.size(), 1u) << output;
    EXPECT_NE(lines[0].find("run_ failed. error=170. 'a run is in progress on this thread'"), std::string::npos)
        << lines[0];

    // The run is over: the same thread runs again as before.
    collector.on_init(nullptr, nullptr);
    EXPECT_EQ(run_within_boundary(&feature_run, 0, nullptr), 0u);
    EXPECT_EQ(collector.count("SubmitEvent"), 2u);
    EXPECT_EQ(seen.calls, 1u);
}

} // namespace
} // namespace zvtest
