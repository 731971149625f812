// What an event maps into its host: the stand-in host maps neither the shell
// nor COM, and the module maps them only for a scan event's result folder;
// no event loads a cryptographic provider.
#include "e2e_support.h"
#include "test_registry.h"
#include "common/text_utils.h"

#include <regex>
#include <string>
#include <vector>

namespace {

using e2e::host_result;
using e2e::HostRun;

// Both tests append this tail to a "zvhost: mapped ..." prefix and compare whole lines, so the
// library names, their order and the spacing must match the host's output exactly.
const std::string none_mapped = "shell32.dll=0 ole32.dll=0 rsaenh.dll=0";

// Compares entire lines, so a line with one library at 1 instead of 0 doesn't count as printed.
bool printed(const host_result& result, const std::string& line) {
    for (const std::string& text : result.other_lines)
        if (text == line) return true;
    return false;
}

// The lines of the run that begin with `prefix`.
std::vector<std::string> printed_with(const host_result& result, const std::string& prefix) {
    std::vector<std::string> found;
    // rfind with position 0 can match only at the start of the line; duplicates are kept so that a
    // caller can check how often a line appeared.
    for (const std::string& text : result.other_lines)
        if (text.rfind(prefix, 0) == 0) found.push_back(text);
    return found;
}

TEST_F(HostRun, PlainEventsMapNeitherShellNorComNorACryptoProvider) {
    zvtest::give_consent();
    for (const wchar_t* arguments : {
             L"--type=zph --name=m_feature_opened --feature=scan --subfeature=quick",
             L"--type=zph --name=m_product_updated --update_status=success --error_code=unknown --update_ring=beta "
             L"--update_trigger=manual --update_step=install --update_type=Unknown --update_location=cdn "
             L"--update_duration=unknown",
         }) {
        e2e::run_options options;
        options.report_modules = true;
        const host_result result = run_host(arguments, options);
        EXPECT_EQ(result.exit_code, 0U) << e2e::describe(result);
        // The state before the module is the baseline: with all three at 0 here, a 1 after the run
        // can't come from the host's own start.
        EXPECT_TRUE(printed(result, "zvhost: mapped before the module: " + none_mapped)) << e2e::describe(result);
        EXPECT_TRUE(printed(result, "zvhost: mapped after the run: " + none_mapped)) << e2e::describe(result);
    }
}

TEST_F(HostRun, ScanEventInAHostWithoutTheShellFindsItsResultFolder) {
    console_config();
    zvtest::give_consent();
    // Must stay in scope until the checks are done: its id goes on the command line and its path
    // into the expected message.
    const e2e::scoped_result_file report(R"({"ctc_version": "7.1", "Results": []})");
    e2e::run_options options;
    options.report_modules = true;
    const host_result result = run_host(L"--type=zph --name=m_ioc_scan_ran --id=" + report.id(), options);
    EXPECT_EQ(result.exit_code, 0U) << e2e::describe(result);
    EXPECT_TRUE(printed(result, "zvhost: mapped before the module: " + none_mapped)) << e2e::describe(result);
    EXPECT_TRUE(e2e::has_message(result.lines, "ScanGetResultFileName ok ==> " + orvik::utf16_to_utf8(report.path())))
        << e2e::describe(result);
    // Whatever the shell left behind, the event loaded no provider.
    const std::vector<std::string> after = printed_with(result, "zvhost: mapped after the run: ");
    // Stops the test unless there is exactly one line, because after[0] is read next.
    ASSERT_EQ(after.size(), 1U) << e2e::describe(result);
    // regex_match needs the whole line to fit: "shell32.dll=1 ole32.dll=0 rsaenh.dll=0" passes,
    // while rsaenh.dll=1 fails whatever the other two are.
    EXPECT_TRUE(std::regex_match(after[0], std::regex("zvhost: mapped after the run: shell32\\.dll=[01] "
                                                      "ole32\\.dll=[01] rsaenh\\.dll=0")))
        << after[0];
}

} // namespace
