// The two plain events as a real run sends them to the reference collector:
// their fields in key order, the installation fields from the registry or
// their defaults, and the refusal when consent is missing.
#include "e2e_support.h"
#include "test_registry.h"
#include "test_files.h"
#include "test_text.h"

#include <ostream>

namespace {

using e2e::host_result;
using e2e::HostRun;

using field_list = std::vector<std::pair<std::string, std::string>>;

// Every field of a spooled event as key and string value, in order.
field_list string_fields(const picojson::value& event) {
    // A list of pairs and not a map, so comparing two of them checks the order of the keys as well
    // as the values.
    field_list fields;
    for (const std::string& key : e2e::field_keys(event)) fields.emplace_back(key, e2e::string_field(event, key));
    return fields;
}

const wchar_t* const product_key = L"SOFTWARE\\Zentravo Tavrin";

// Writes to HKEY_LOCAL_MACHINE, so call it only inside a HostRun test, where hklm_ redirects that
// root to a private one. A failed ASSERT leaves just this helper, and the calling test goes on.
void set_installation_values() {
    ASSERT_EQ(zvtest::set_reg_string(HKEY_LOCAL_MACHINE, product_key, L"sensor_name", L"sensor-7"), ERROR_SUCCESS);
    ASSERT_EQ(zvtest::set_reg_string(HKEY_LOCAL_MACHINE, product_key, L"anon_id", L"anon-42"), ERROR_SUCCESS);
    ASSERT_EQ(zvtest::set_reg_string(HKEY_LOCAL_MACHINE, product_key, L"product_version", L"9.8.7"), ERROR_SUCCESS);
}

// What is sent when the registry has no values: the empty ones still go out as fields and are not
// dropped.
const field_list default_installation = {{"sensor_name", "com.zentravo.orvik"},
                                         {"anon_id", ""},
                                         {"zv_display_name", "Zentravo Tavrin"},
                                         {"zv_product_version", ""}};
// The registry's product_version arrives as zv_product_version. The display name is not among the
// values set above, so it equals the default.
const field_list registry_installation = {{"sensor_name", "sensor-7"},
                                          {"anon_id", "anon-42"},
                                          {"zv_display_name", "Zentravo Tavrin"},
                                          {"zv_product_version", "9.8.7"}};

// The event's own fields come first and the installation fields after them, as in the spool. Since
// own is a copy, the shared installation lists stay unchanged.
field_list joined(field_list own, const field_list& installation) {
    own.insert(own.end(), installation.begin(), installation.end());
    return own;
}

// One submitted event: exit code 0, the trace and the success line, exactly
// one spooled event with that name.
void expect_one_event(const host_result& result, const std::vector<picojson::value>& events, const std::string& name) {
    EXPECT_EQ(result.exit_code, 0U) << e2e::describe(result);
    // The closing parenthesis without an opening one is part of the expected message.
    EXPECT_TRUE(e2e::has_message(result.lines, "'" + name + "')")) << e2e::describe(result);
    EXPECT_TRUE(e2e::has_message(result.lines, "'" + name + "'=ok")) << e2e::describe(result);
    EXPECT_TRUE(e2e::messages_at(result.lines, 'e').empty()) << e2e::describe(result);
    // A failed ASSERT returns from this helper only, which is why each caller checks the size
    // again before it touches events[0].
    ASSERT_EQ(events.size(), 1U);
    // Looking up a member requires a JSON object, so the type is checked ahead of the get calls.
    ASSERT_TRUE(events[0].is<picojson::object>());
    EXPECT_EQ(events[0].get("event").to_str(), name);
    EXPECT_EQ(events[0].get("schema").to_str(), "1.0");
}

TEST_F(HostRun, FeatureOpenedSendsItsTwoFieldsAndTheInstallationDefaults) {
    console_config();
    zvtest::give_consent();
    const host_result result = run_host(L"--type=zph --name=m_feature_opened --feature=scan --subfeature=quick");
    const std::vector<picojson::value> events = spooled_events();
    expect_one_event(result, events, "m_feature_opened");
    if (events.size() != 1) return;
    EXPECT_EQ(string_fields(events[0]), joined({{"feature", "scan"}, {"subfeature", "quick"}}, default_installation));
}

TEST_F(HostRun, FeatureOpenedTakesTheInstallationValuesFromTheRegistry) {
    console_config();
    zvtest::give_consent();
    set_installation_values();
    // Option order, unknown options and blanks or "=" in a value change nothing.
    const host_result result = run_host(
        L"--type=zph --name=m_feature_opened --subfeature=quick --source=menu \"--feature=a b=c\"");
    const std::vector<picojson::value> events = spooled_events();
    expect_one_event(result, events, "m_feature_opened");
    if (events.size() != 1) return;
    // The value runs from the first "=" to the end of the argument, so --feature=a b=c gives "a
    // b=c". The unknown --source leaves no field, and feature comes first although it was passed
    // last.
    EXPECT_EQ(string_fields(events[0]), joined({{"feature", "a b=c"}, {"subfeature", "quick"}}, registry_installation));
}

TEST_F(HostRun, ProductUpdatedLeavesOutTheUnknownValuesInKeyOrder) {
    console_config();
    zvtest::give_consent();
    set_installation_values();
    const host_result result = run_host(
        L"--type=zph --name=m_product_updated --update_status=success --error_code=unknown --update_ring=beta "
        L"--update_trigger=manual --update_step=install --update_type=Unknown --update_location=cdn "
        L"--update_duration=unknown");
    const std::vector<picojson::value> events = spooled_events();
    expect_one_event(result, events, "m_product_updated");
    if (events.size() != 1) return;
    // Of the eight options, error_code and update_duration are exactly "unknown" and drop out.
    // "Unknown" with a capital is an ordinary value and stays. The order is that of the keys:
    // update_location leads here, though update_status came first on the command line.
    EXPECT_EQ(string_fields(events[0]), joined({{"update_location", "cdn"},
                                                {"update_ring", "beta"},
                                                {"update_status", "success"},
                                                {"update_step", "install"},
                                                {"update_trigger", "manual"},
                                                {"update_type", "Unknown"}},
                                               registry_installation));
}

TEST_F(HostRun, ProductUpdatedWithEveryValueUnknownStillSendsTheInstallationFields) {
    console_config();
    // This event needs the agreement only.
    ASSERT_EQ(zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zentravo Tavrin\\prefs", L"eula", 1), 0);
    // Set to 0 and not just left out, to show that an explicit refusal of reports does not hold
    // this event back.
    ASSERT_EQ(zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zentravo Tavrin\\prefs", L"product_reports", 0), 0);
    const host_result result = run_host(
        L"--type=zph --name=m_product_updated --update_status=unknown --error_code=unknown --update_ring=unknown "
        L"--update_trigger=unknown --update_step=unknown --update_type=unknown --update_location=unknown "
        L"--update_duration=unknown");
    const std::vector<picojson::value> events = spooled_events();
    expect_one_event(result, events, "m_product_updated");
    if (events.size() != 1) return;
    // All eight options drop out, and since no installation values were set, just the four
    // defaults remain.
    EXPECT_EQ(string_fields(events[0]), default_installation);
}

// Consent missing: 50, the one line of the failed condition, no usage, nothing sent.
struct consent_case {
    const char* name;
    int eula;            // -1: no value
    int product_reports; // -1: no value
    const wchar_t* arguments;
    // The full text of the only error line expected; it shows which preferences the event depends
    // on.
    const char* condition;
};

void PrintTo(const consent_case& c, std::ostream* os) { *os << c.name; }

class ConsentMissing : public HostRun, public ::testing::WithParamInterface<consent_case> {};

TEST_P(ConsentMissing, RefusesWith50AndTheConditionOnly) {
    console_config();
    const consent_case& c = GetParam();
    // A preference given as -1 has no value at all.
    const auto set_preference = [](const wchar_t* name, int value) {
        // Leaves the value absent, which is a different case from storing 0.
        if (value < 0) return;
        ASSERT_EQ(zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zentravo Tavrin\\prefs", name,
                                        static_cast<DWORD>(value)),
                  0);
    };
    set_preference(L"eula", c.eula);
    set_preference(L"product_reports", c.product_reports);
    // An ASSERT inside the lambda ends only the lambda, so the test has to stop here itself if a
    // preference could not be written.
    if (HasFatalFailure()) return;

    const host_result result = run_host(c.arguments);
    EXPECT_EQ(result.exit_code, 50U) << e2e::describe(result);
    EXPECT_EQ(e2e::messages_at(result.lines, 'e'), std::vector<std::string>{c.condition}) << e2e::describe(result);
    // With start position 0, rfind can match only at the very beginning: it returns 0 for a
    // message that starts with "usage:" and npos for any other.
    for (const std::string& message : e2e::messages(result.lines)) EXPECT_NE(message.rfind("usage:", 0), 0U) << message;
    // Stricter than an empty event list: the refusal has to come before the events file is even
    // created.
    EXPECT_FALSE(zvtest::file_exists(spool_folder_ + L"\\events.jsonl"));
}

// The last case also lacks the feature options and still expects 50 with the consent line, so
// consent is judged before the options. The product update names eula alone in its condition, the
// other events both preferences.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsentMissing,
    ::testing::Values(
        consent_case{"no_prefs_feature_opened", -1, -1,
                     L"--type=zph --name=m_feature_opened --feature=scan --subfeature=quick",
                     "_ASSERTE(eula && product_reports)"},
        consent_case{"no_prefs_product_updated", -1, -1,
                     L"--type=zph --name=m_product_updated --update_status=a --error_code=b --update_ring=c "
                     L"--update_trigger=d --update_step=e --update_type=f --update_location=g --update_duration=h",
                     "_ASSERTE(eula)"},
        consent_case{"reports_off_ioc_scan", 1, 0, L"--type=zph --name=m_ioc_scan_ran --id=1234",
                     "_ASSERTE(eula && product_reports)"},
        consent_case{"eula_off_options_missing_too", 0, 1, L"--type=zph --name=m_feature_opened",
                     "_ASSERTE(eula && product_reports)"}),
    [](const ::testing::TestParamInfo<consent_case>& test) { return zvtest::case_name(test.param.name); });

} // namespace
