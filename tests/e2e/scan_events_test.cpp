// The two scan events as a real run sends them: the report found by its
// identifier under ProgramData, its content as arrays of child events, the
// companion-products field, and the results of a missing or unusable report.
#include "e2e_support.h"
#include "test_registry.h"
#include "test_files.h"
#include "test_text.h"
#include "common/text_utils.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace {

using e2e::host_result;
using e2e::HostRun;

// A missing field or one of another type gives the shared empty array, which is static so that the
// returned reference stays valid. Callers therefore can't tell "absent" from "empty" here and
// check the size or the key list themselves. A found array is not copied, so the parsed event must
// outlive the reference.
const picojson::array& array_field(const picojson::value& node, const std::string& key) {
    static const picojson::array none;
    const picojson::value& value = e2e::field(node, key);
    return value.is<picojson::array>() ? value.get<picojson::array>() : none;
}

// An element that is not a string becomes "<?>" instead of being skipped, so the length and the
// positions are kept and a comparison fails at the right place.
std::vector<std::string> strings_of(const picojson::array& array) {
    std::vector<std::string> texts;
    for (const picojson::value& value : array)
        texts.push_back(value.is<std::string>() ? value.get<std::string>() : "<?>");
    return texts;
}

// INT64_MIN stands for a missing field or a value that is not an integer. A number that picojson
// parsed as a double, such as 3.0, also counts as not an integer.
std::int64_t integer_field(const picojson::value& node, const std::string& key) {
    const picojson::value& value = e2e::field(node, key);
    return value.is<std::int64_t>() ? value.get<std::int64_t>() : INT64_MIN;
}

// The vectors are compared position by position, so the order here is part of the check: the
// event's own keys, then cproducts if wanted, then the four common ones. The list is taken by
// value and the caller's stays as it was.
std::vector<std::string> with_common(std::vector<std::string> keys, bool cproducts) {
    if (cproducts) keys.push_back("cproducts");
    for (const char* key : {"sensor_name", "anon_id", "zv_display_name", "zv_product_version"}) keys.push_back(key);
    return keys;
}

// Alpha twice with indicators (one value outside ASCII, including a
// character beyond the basic plane), Beta without any.
const char ioc_report_text[] = R"({
  "ctc_version": "7.1",
  "Results": [
    {"Score": 5, "ThreatName": "Alpha",
     "IOCs": [{"Value": "C:\\evil.exe", "IOCType": 1, "Type": 2}, {"Value": "caf\u00e9 \u4e2d \ud83d\ude00"}]},
    {"Score": 3, "ThreatName": "Beta"},
    {"Score": 2, "ThreatName": "Alpha", "IOCs": [{"Value": "k\u00f6ln"}]}
  ]
})";

// One combination of the tips consent and the registry value, with the field it must lead to. An
// expected nullptr means that the key itself must be absent, not that its value is empty.
struct cproducts_case {
    const char* name;
    bool tips;
    const wchar_t* s_products; // nullptr: no value
    const char* expected;      // nullptr: no "cproducts" field
};

// GoogleTest finds this overload by the argument's type and prints the case's name in failure
// messages instead of its raw bytes.
void PrintTo(const cproducts_case& c, std::ostream* os) { *os << c.name; }

// HostRun already is a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class IocScan : public HostRun, public ::testing::WithParamInterface<cproducts_case> {};

// Runs the host once per case and compares the log, the exit code and the one spooled event. Only
// the cproducts field depends on the case; the rest of the event must be the same in all of them.
TEST_P(IocScan, SendsTheResultsTheThreatsFoundAndTheCompanionProducts) {
    const cproducts_case& c = GetParam();
    console_config();
    zvtest::give_consent(c.tips);
    if (c.s_products != nullptr) {
        // Fatal on failure, because the expected field would otherwise be judged against a
        // registry value that was not set.
        ASSERT_EQ(zvtest::set_reg_string(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zentravo Tavrin", L"s_products", c.s_products),
                  0);
    }
    // Must stay in scope until the host has ended, since the host finds the report through this
    // object's identifier.
    const e2e::scoped_result_file report(ioc_report_text);

    const host_result result = run_host(L"--type=zph --name=m_ioc_scan_ran --id=" + report.id());
    EXPECT_EQ(result.exit_code, 0U) << e2e::describe(result);
    EXPECT_TRUE(e2e::has_message(result.lines, "ScanGetResultFileName ok ==> " + orvik::utf16_to_utf8(report.path())))
        << e2e::describe(result);
    EXPECT_TRUE(e2e::has_message(result.lines, "'m_ioc_scan_ran'=ok")) << e2e::describe(result);

    const std::vector<picojson::value> events = spooled_events();
    // An assertion rather than an expectation, because events[0] is read next.
    ASSERT_EQ(events.size(), 1U);
    const picojson::value& event = events[0];
    EXPECT_EQ(event.get("event").to_str(), "m_ioc_scan_ran");
    // Seven keys of the event's own and four common ones make 11, or 12 with cproducts.
    EXPECT_EQ(e2e::field_keys(event),
              with_common({"ctc_version", "feature", "source", "status", "subfeature", "results", "threats_found"},
                          c.expected != nullptr));
    EXPECT_EQ(e2e::string_field(event, "ctc_version"), "7.1");
    EXPECT_EQ(e2e::string_field(event, "feature"), "vulnerability");
    EXPECT_EQ(e2e::string_field(event, "source"), "orvik");
    EXPECT_EQ(e2e::string_field(event, "status"), "success");
    EXPECT_EQ(e2e::string_field(event, "subfeature"), "ioc");
    if (c.expected != nullptr) {
        EXPECT_EQ(e2e::string_field(event, "cproducts"), c.expected);
    }
    EXPECT_EQ(e2e::string_field(event, "sensor_name"), "com.zentravo.orvik");
    EXPECT_EQ(e2e::string_field(event, "zv_display_name"), "Zentravo Tavrin");

    const picojson::array& results = array_field(event, "results");
    ASSERT_EQ(results.size(), 3U) << event.serialize();
    const struct {
        const char* threat;
        std::vector<std::string> iocs;
    } expected[] = {
        {"Alpha", {"C:\\evil.exe", u8"caf\u00e9 \u4e2d \U0001F600"}},
        {"Beta", {}},
        {"Alpha", {u8"k\u00f6ln"}},
    };
    // Indexing expected is in range because the size was asserted to be 3 above.
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(e2e::field_keys(results[i]), (std::vector<std::string>{"threat_name", "iocs"})) << i;
        EXPECT_EQ(e2e::string_field(results[i], "threat_name"), expected[i].threat) << i;
        EXPECT_EQ(strings_of(array_field(results[i], "iocs")), expected[i].iocs) << i;
    }
    // Alpha appears twice in the report but is listed once, and Beta is left out because it has no
    // indicators.
    EXPECT_EQ(strings_of(array_field(event, "threats_found")), std::vector<std::string>{"Alpha"});
}

// The first two cases have the same registry value, so the difference in their results comes from
// the consent alone. The third has consent but no value, and then the field is dropped.
INSTANTIATE_TEST_SUITE_P(
    CompanionProducts, IocScan,
    ::testing::Values(cproducts_case{"tips_off", false, L"zv.av,zv.vpn", "no_cproducts"},
                      cproducts_case{"tips_on_with_products", true, L"zv.av,zv.vpn", "zv.av,zv.vpn"},
                      cproducts_case{"tips_on_without_products", true, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<cproducts_case>& test) { return zvtest::case_name(test.param.name); });

// Covers the path length rather than the content, so of the event only the list of threats is
// checked.
TEST_F(HostRun, IocScanWithAnIdentifierAsLongAsAFileNameSendsItsResults) {
    // 255 characters, a valid file name; the report's path is longer than MAX_PATH.
    std::wstring id = e2e::scoped_result_file::fresh_id();
    // Pads at the front and keeps the fresh part at the end: an identifier of 40 characters would
    // get 215 times 'r'. It must not be longer than 255, or the unsigned subtraction would wrap.
    id.insert(0, 255 - id.size(), L'r');
    const std::wstring path = e2e::results_folder() + L"\\" + id;
    // Guards the premise of the test: with a short results folder the path would fit into MAX_PATH
    // and the test would prove nothing about long ones.
    ASSERT_GT(path.size(), std::size_t{MAX_PATH});
    zvtest::write_file_bytes(path, ioc_report_text);
    console_config();
    zvtest::give_consent();
    const host_result result = run_host(L"--type=zph --name=m_ioc_scan_ran --id=" + id);
    ::DeleteFileW(path.c_str());
    EXPECT_EQ(result.exit_code, 0U) << e2e::describe(result);
    EXPECT_TRUE(e2e::has_message(result.lines, "'m_ioc_scan_ran'=ok")) << e2e::describe(result);
    const std::vector<picojson::value> events = spooled_events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(strings_of(array_field(events[0], "threats_found")), std::vector<std::string>{"Alpha"});
}

// Each dropped routine fails for one reason: 7 was not triggered, and the status of 8 differs in
// case. Routine 311 has the same fields as 6 apart from its identifier, so the identifier alone
// decides there.
TEST_F(HostRun, IorScanSendsTheCountAndOneIssuePerKeptRoutine) {
    console_config();
    zvtest::give_consent(false);
    const e2e::scoped_result_file report(R"({
      "ctc_version": "3",
      "routines": [
        {"routineId": 5, "status": "ok", "triggered": true, "category": 2, "level": 3, "score": 9, "fixable": true},
        {"routineId": 6, "status": "ok", "triggered": true},
        {"routineId": 7, "status": "ok", "triggered": false, "category": 1},
        {"routineId": 8, "status": "OK", "triggered": true, "level": 1},
        {"routineId": 9, "status": "ok", "triggered": true, "level": 4},
        {"routineId": 311, "status": "ok", "triggered": true}
      ]
    })");

    const host_result result = run_host(L"--type=zph --name=m_ior_scan_ran --id=" + report.id());
    EXPECT_EQ(result.exit_code, 0U) << e2e::describe(result);
    EXPECT_TRUE(e2e::has_message(result.lines, "'m_ior_scan_ran'=ok")) << e2e::describe(result);

    const std::vector<picojson::value> events = spooled_events();
    ASSERT_EQ(events.size(), 1U);
    const picojson::value& event = events[0];
    EXPECT_EQ(event.get("event").to_str(), "m_ior_scan_ran");
    // Unlike the ioc event, this one has no status. The cproducts key is expected because consent
    // without tips sends the text no_cproducts.
    EXPECT_EQ(e2e::field_keys(event),
              with_common({"ctc_version", "feature", "source", "subfeature", "count", "issues"}, true))
        << "no status field";
    EXPECT_EQ(e2e::string_field(event, "ctc_version"), "3");
    EXPECT_EQ(e2e::string_field(event, "feature"), "vulnerability");
    EXPECT_EQ(e2e::string_field(event, "source"), "orvik");
    EXPECT_EQ(e2e::string_field(event, "subfeature"), "ior");
    EXPECT_EQ(e2e::string_field(event, "cproducts"), "no_cproducts");
    EXPECT_EQ(integer_field(event, "count"), 3) << "routines 5, 6 and 9 ran and were triggered";

    const picojson::array& issues = array_field(event, "issues");
    ASSERT_EQ(issues.size(), 3U) << event.serialize();
    // Category and level are sent only if the report has them: routine 5 has both, 6 has neither
    // and 9 has only a level. Score and fixable are not passed on.
    EXPECT_EQ(e2e::field_keys(issues[0]), (std::vector<std::string>{"routine_id", "category", "level"}));
    EXPECT_EQ(integer_field(issues[0], "routine_id"), 5);
    EXPECT_EQ(integer_field(issues[0], "category"), 2);
    EXPECT_EQ(integer_field(issues[0], "level"), 3);
    EXPECT_EQ(e2e::field_keys(issues[1]), std::vector<std::string>{"routine_id"});
    EXPECT_EQ(integer_field(issues[1], "routine_id"), 6);
    EXPECT_EQ(e2e::field_keys(issues[2]), (std::vector<std::string>{"routine_id", "level"}));
    EXPECT_EQ(integer_field(issues[2], "routine_id"), 9);
    EXPECT_EQ(integer_field(issues[2], "level"), 4);
}

// A scan identifier without a usable report: a negative result, nothing sent.
enum class scan_id_kind { no_file, not_json, dot_dot, device };

// The exit code also selects the log line to expect: 0xFFFFFFEA is -22, for a name that was
// resolved but gave no usable report, and 0xFFFFFF88 is -120, for a name that the lookup refused.
struct scan_failure_case {
    const char* name;
    const wchar_t* event;
    scan_id_kind kind;
    DWORD exit_code;
};

void PrintTo(const scan_failure_case& c, std::ostream* os) { *os << c.name; }

class ScanFailure : public HostRun, public ::testing::WithParamInterface<scan_failure_case> {};

// Checks that a failing scan stays quiet: no error line, no line from the handler's own run
// function, no usage text and no spool file.
TEST_P(ScanFailure, EndsWithItsCodeAndNoLineOfTheHandler) {
    const scan_failure_case& c = GetParam();
    console_config();
    zvtest::give_consent();
    // Declared outside the switch so that the file made for not_json lasts until the host has run.
    // The other kinds leave it null and have no file.
    std::unique_ptr<e2e::scoped_result_file> report;
    std::wstring id;
    switch (c.kind) {
    case scan_id_kind::no_file: id = e2e::scoped_result_file::fresh_id(); break;
    case scan_id_kind::not_json:
        report = std::make_unique<e2e::scoped_result_file>("{\"Results\": [ not json");
        id = report->id();
        break;
    case scan_id_kind::dot_dot: id = L".."; break;
    case scan_id_kind::device: id = L"CON"; break;
    }

    const host_result result = run_host(L"--type=zph --name=" + std::wstring(c.event) + L" --id=" + id);
    EXPECT_EQ(result.exit_code, c.exit_code) << e2e::describe(result);
    EXPECT_TRUE(e2e::messages_at(result.lines, 'e').empty()) << e2e::describe(result);
    const std::string handler = orvik::utf16_to_utf8(c.event) + "::run";
    for (const e2e::log_line& line : result.lines) {
        EXPECT_NE(line.function, handler) << line.text;
        // rfind with position 0 only tries the start of the text, so a result of 0 means that the
        // message begins with "usage:".
        EXPECT_NE(line.message.rfind("usage:", 0), 0U) << line.text;
    }
    if (c.exit_code == 0xFFFFFF88) {
        // Logged by the result-file lookup, at info level; its 27-character
        // function name shows as its last 22 characters.
        bool found = false;
        // Goes through all lines instead of stopping at the first match, so a repeated message
        // must have the same letter and function name too.
        for (const e2e::log_line& line : result.lines) {
            if (line.message != "ScanGetResultFileName failed") continue;
            found = true;
            EXPECT_EQ(line.letter, ' ');
            EXPECT_EQ(line.function, ":ScanGetResultFileName");
        }
        EXPECT_TRUE(found) << e2e::describe(result);
    } else {
        // The lookup works on the name alone: it reports success for no_file as well, and the
        // failure comes later, when the report is read.
        EXPECT_TRUE(e2e::has_message(result.lines, "ScanGetResultFileName ok ==> " +
                                                       orvik::utf16_to_utf8(e2e::results_folder() + L"\\" + id)))
            << e2e::describe(result);
    }
    // The spool file must not exist at all; an empty one would fail here too.
    EXPECT_FALSE(zvtest::file_exists(spool_folder_ + L"\\events.jsonl"));
}

// Both events are run with a missing file and with "..", so the two handlers are held to the same
// codes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanFailure,
    ::testing::Values(scan_failure_case{"ioc_no_file", L"m_ioc_scan_ran", scan_id_kind::no_file, 0xFFFFFFEA},
                      scan_failure_case{"ior_no_file", L"m_ior_scan_ran", scan_id_kind::no_file, 0xFFFFFFEA},
                      scan_failure_case{"ior_not_json", L"m_ior_scan_ran", scan_id_kind::not_json, 0xFFFFFFEA},
                      scan_failure_case{"ioc_dot_dot", L"m_ioc_scan_ran", scan_id_kind::dot_dot, 0xFFFFFF88},
                      scan_failure_case{"ior_dot_dot", L"m_ior_scan_ran", scan_id_kind::dot_dot, 0xFFFFFF88},
                      scan_failure_case{"ioc_device", L"m_ioc_scan_ran", scan_id_kind::device, 0xFFFFFF88}),
    [](const ::testing::TestParamInfo<scan_failure_case>& test) { return zvtest::case_name(test.param.name); });

} // namespace
