// The two scan-result forms against the collector double: "count"/"issues"
// from an IoR report, "results"/"threats_found" from an IoC report, with
// "cproducts", and the failures that cost one child or the whole event.
#include "collector_flow.h"

#include "common/scan_reports.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zvtest {
namespace {

using lines = std::vector<std::string>;

// Both forms put these lines between cproducts and SubmitEvent. They name handle #1, so they fit a
// journal only when the event under test is the first handle the double gives out.
const lines common_tail = {"AddKeyValueEventW(#1, sensor_name, com.zentravo.orvik)", "AddKeyValueEventW(#1, anon_id, )",
                           "AddKeyValueEventW(#1, zv_display_name, Zentravo Tavrin)",
                           "AddKeyValueEventW(#1, zv_product_version, )"};

// Lets a test set its own lines around common_tail and compare the whole journal at once, so an
// extra, missing or moved call fails too.
lines concat(std::initializer_list<lines> parts) {
    lines all;
    for (const lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each routine holds id, name, category and level. A -1 leaves that field out of the child:
// routine 6 sends a level but no category, routine 8 a category but no level. The names do not
// reach the journal.
orvik::ior_report three_routines() {
    orvik::ior_report report;
    report.ctc_version = L"7";
    report.routines = {{5, L"secure.logon.disabled", 2, 3},
                       {6, L"uac.disabled", -1, 1},
                       {8, L"auto.updates.disabled", 4, -1}};
    return report;
}

// Alpha comes twice, so the results form must send two children for it but name it once among the
// threats. Beta has no indicators, which gives it an empty iocs array and keeps it out of
// threats_found.
orvik::ioc_report alpha_beta() {
    orvik::ioc_report report;
    report.add_result(L"Alpha", 3, {"a1", "caf\xc3\xa9"});
    report.add_result(L"Alpha", 1, {"a3"});
    report.add_result(L"Beta", 0);
    return report;
}

class ScanForms : public CollectorFlow {};

TEST_F(ScanForms, IssuesFormSendsCountAndOneChildPerRoutine) {
    set_product_value(L"s_products", L"p1,p2");
    EXPECT_EQ(app::send_to_zephal(L"m_ior_scan_ran", {{L"ctc_version", L"7"}}, three_routines()), 0u);
    // The double numbers handles in order of creation, whatever their kind: #1 is the event, #2
    // the issues array, #3 to #5 the children. Each child is appended once it is filled, and the
    // array is attached to the event after the last one.
    EXPECT_EQ(collector_.journal(),
              concat({{"Init() -> 0",
                       "CreateEcEventW(size=32, version=1.0, name=m_ior_scan_ran, reserved=0) -> #1",
                       "AddKeyValueEventW(#1, ctc_version, 7)",
                       "AddKeyValueEventInt64W(#1, count, 3)",
                       "CreateArrayOfEvents() -> #2",
                       "CreateChildEvent() -> #3",
                       "AddKeyValueEventInt64W(#3, routine_id, 5)",
                       "AddKeyValueEventInt64W(#3, category, 2)",
                       "AddKeyValueEventInt64W(#3, level, 3)",
                       "AppendEventToArray(#2, #3)",
                       "CreateChildEvent() -> #4",
                       "AddKeyValueEventInt64W(#4, routine_id, 6)",
                       "AddKeyValueEventInt64W(#4, level, 1)",
                       "AppendEventToArray(#2, #4)",
                       "CreateChildEvent() -> #5",
                       "AddKeyValueEventInt64W(#5, routine_id, 8)",
                       "AddKeyValueEventInt64W(#5, category, 4)",
                       "AppendEventToArray(#2, #5)",
                       "AppendValueToParentW(#1, issues, #2)",
                       "AddKeyValueEventW(#1, cproducts, p1,p2)"},
                      common_tail,
                      {"SubmitEvent(#1, 16, 0) -> 0", "DestroyEvent(#1)", "Uninit()"}}));
}

TEST_F(ScanForms, IssuesFormCountsSkippedRoutinesButSendsNoChildForThem) {
    orvik::ior_report report;
    // The first routine is skipped for its id 0, the second for its empty name. The count is still
    // 2, as it covers the routines in the report and not the children sent.
    report.routines = {{0, L"x", 1, 1}, {7, L"", 1, 1}};
    EXPECT_EQ(app::send_to_zephal(L"m_ior_scan_ran", {}, report), 0u);
    const lines journal = collector_.journal();
    EXPECT_EQ(journal[2], "AddKeyValueEventInt64W(#1, count, 2)");
    EXPECT_EQ(collector_.count("CreateChildEvent"), 0u);
}

TEST_F(ScanForms, ResultsFormSendsChildrenAndDistinctThreats) {
    // With tips off the event carries the fixed text no_cproducts, whatever the product values say
    // about companion products here.
    application_->personalized_security_tips = false;
    EXPECT_EQ(app::send_to_zephal(L"m_ioc_scan_ran", {{L"status", L"success"}}, alpha_beta()), 0u);
    // Each result takes two handles, a child and its iocs array: #3 and #4, #5 and #6, #7 and #8.
    // The array is attached to the child before the child goes into #2, and both are destroyed
    // after that, array first. The names array is created last and gets #9.
    EXPECT_EQ(collector_.journal(),
              concat({{"Init() -> 0",
                       "CreateEcEventW(size=32, version=1.0, name=m_ioc_scan_ran, reserved=0) -> #1",
                       "AddKeyValueEventW(#1, status, success)",
                       "CreateArrayOfEvents() -> #2",
                       "CreateChildEvent() -> #3",
                       "AddKeyValueEventW(#3, threat_name, Alpha)",
                       "CreateArrayOfEvents() -> #4",
                       "AppendStringToArrayW(#4, a1)",
                       "AppendStringToArrayW(#4, caf\xc3\xa9)",
                       "AppendValueToParentW(#3, iocs, #4)",
                       "AppendEventToArray(#2, #3)",
                       "DestroyEvent(#4)",
                       "DestroyEvent(#3)",
                       "CreateChildEvent() -> #5",
                       "AddKeyValueEventW(#5, threat_name, Alpha)",
                       "CreateArrayOfEvents() -> #6",
                       "AppendStringToArrayW(#6, a3)",
                       "AppendValueToParentW(#5, iocs, #6)",
                       "AppendEventToArray(#2, #5)",
                       "DestroyEvent(#6)",
                       "DestroyEvent(#5)",
                       "CreateChildEvent() -> #7",
                       "AddKeyValueEventW(#7, threat_name, Beta)",
                       "CreateArrayOfEvents() -> #8",
                       "AppendValueToParentW(#7, iocs, #8)",
                       "AppendEventToArray(#2, #7)",
                       "DestroyEvent(#8)",
                       "DestroyEvent(#7)",
                       "AppendValueToParentW(#1, results, #2)",
                       "DestroyEvent(#2)",
                       "CreateArrayOfStrings() -> #9",
                       "AppendStringToArrayW(#9, Alpha)",
                       "AppendValueToParentW(#1, threats_found, #9)",
                       "DestroyEvent(#9)",
                       "AddKeyValueEventW(#1, cproducts, no_cproducts)"},
                      common_tail,
                      {"SubmitEvent(#1, 16, 0) -> 0", "DestroyEvent(#1)", "Uninit()"}}));
}

TEST_F(ScanForms, ThreatNamesCompareCaseSensitively) {
    orvik::ioc_report report;
    // The second argument is 0 in these calls and the names are still expected in threats_found,
    // so the indicator list decides, not this number.
    report.add_result(L"Alpha", 0, {"x"});
    report.add_result(L"alpha", 0, {"y"});
    report.add_result(L"Alpha", 0, {"z"});
    EXPECT_EQ(app::send_to_zephal(L"m_ioc_scan_ran", {}, report), 0u);
    const lines journal = collector_.journal();
    const auto found = [&](const std::string& line) { return std::count(journal.begin(), journal.end(), line); };
    // The handle follows from the three results: #1 and #2 are the event and the results array, #3
    // to #8 the pairs of child and iocs array. One more result would move the names array to #11.
    EXPECT_EQ(found("AppendStringToArrayW(#9, Alpha)"), 1);
    EXPECT_EQ(found("AppendStringToArrayW(#9, alpha)"), 1);
}

// Many names, each three times in a scrambled order, among results without
// indicators: each name once, in order of first occurrence.
TEST_F(ScanForms, ManyRepeatedThreatNamesGiveEachNameOnceInFirstOrder) {
    orvik::ioc_report report;
    constexpr int distinct = 700;
    for (int i = 0; i < 3 * distinct; ++i) {
        // 3 and 700 share no factor, so 700 steps meet each name once: i = 233 gives 699, i = 234
        // gives 702 % 700 = 2, and i = 700 starts again at 0. With a multiple of 3 for distinct,
        // two thirds of the names would never occur.
        const int name = (i * 3) % distinct; // every name three times, in a scrambled order
        report.add_result(L"T" + std::to_wstring(name), 1, {"x"});
        if (i % 5 == 0) report.add_result(L"NoIndicators" + std::to_wstring(i), 1);
    }
    EXPECT_EQ(app::send_to_zephal(L"m_ioc_scan_ran", {}, report), 0u);
    const lines journal = collector_.journal();
    // The handle of the names array depends on how many results went before, so it is read from
    // the call that attaches it. It is needed below to tell names from indicators, which go
    // through the same entry point into other arrays.
    std::string names_array;
    for (const std::string& line : journal) {
        const std::string prefix = "AppendValueToParentW(#1, threats_found, ";
        if (line.rfind(prefix, 0) == 0) names_array = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    }
    ASSERT_FALSE(names_array.empty());
    lines sent;
    const std::string append = "AppendStringToArrayW(" + names_array + ", ";
    for (const std::string& line : journal)
        if (line.rfind(append, 0) == 0) sent.push_back(line.substr(append.size(), line.size() - append.size() - 1));
    lines expected;
    // The first 700 steps already meet each name, so the same formula over them gives the order of
    // first occurrence.
    for (int i = 0; i < distinct; ++i) expected.push_back("T" + std::to_string((i * 3) % distinct));
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(sent[i], expected[i]) << i;
}

TEST_F(ScanForms, TipsOnWithoutCompanionProductsSendsNoCproducts) {
    EXPECT_EQ(app::send_to_zephal(L"m_ioc_scan_ran", {}, orvik::ioc_report{}), 0u);
    const lines journal = collector_.journal();
    for (const std::string& line : journal) EXPECT_EQ(line.find("cproducts"), std::string::npos) << line;
    EXPECT_EQ(collector_.count("SubmitEvent"), 1u);
}

TEST_F(ScanForms, EmptyReportsStillSendTheArrays) {
    EXPECT_EQ(app::send_to_zephal(L"m_ior_scan_ran", {}, orvik::ior_report{}), 0u);
    // Both events share one journal and the handle numbers run on: the first event takes #1 and
    // #2, the second is #3 with its arrays at #4 and #5.
    EXPECT_EQ(app::send_to_zephal(L"m_ioc_scan_ran", {}, orvik::ioc_report{}), 0u);
    const lines journal = collector_.journal();
    const auto has = [&](const std::string& line) {
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    };
    EXPECT_TRUE(has("AddKeyValueEventInt64W(#1, count, 0)"));
    EXPECT_TRUE(has("AppendValueToParentW(#1, issues, #2)"));
    EXPECT_TRUE(has("AppendValueToParentW(#3, results, #4)"));
    EXPECT_TRUE(has("AppendValueToParentW(#3, threats_found, #5)"));
    EXPECT_EQ(collector_.count("SubmitEvent"), 2u);
}

TEST_F(ScanForms, FailedChildCostsOnlyThatResult) {
    // The 1 makes the first call fail and lets later ones through. A failed creation uses up no
    // handle number, so the two remaining results take #3 to #6 and the names array is #7 instead
    // of #9.
    collector_.fail("CreateChildEvent", 1);
    EXPECT_EQ(app::send_to_zephal(L"m_ioc_scan_ran", {}, alpha_beta()), 0u);
    const lines journal = collector_.journal();
    // The first result's child is missing: both of its handles are destroyed as null.
    EXPECT_EQ(lines(journal.begin() + 2, journal.begin() + 6),
              (lines{"CreateArrayOfEvents() -> #2", "CreateChildEvent() -> null", "DestroyEvent(null)",
                     "DestroyEvent(null)"}));
    EXPECT_EQ(collector_.count("AppendEventToArray"), 2u);
    // The second Alpha still names the threat.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "AppendStringToArrayW(#7, Alpha)"), journal.end());
    EXPECT_EQ(collector_.count("SubmitEvent"), 1u);
}

TEST_F(ScanForms, FailedIndicatorArrayDropsTheUnappendedChild) {
    collector_.fail("CreateArrayOfEvents", 2); // the first result's "iocs"
    EXPECT_EQ(app::send_to_zephal(L"m_ioc_scan_ran", {}, alpha_beta()), 0u);
    const lines journal = collector_.journal();
    // The results array took the first CreateArrayOfEvents call, so the second one fails here. By
    // then child #3 has its name but is in no array, and it must still be destroyed.
    EXPECT_EQ(lines(journal.begin() + 3, journal.begin() + 8),
              (lines{"CreateChildEvent() -> #3", "AddKeyValueEventW(#3, threat_name, Alpha)",
                     "CreateArrayOfEvents() -> null", "DestroyEvent(null)", "DestroyEvent(#3)"}));
    EXPECT_EQ(collector_.count("AppendEventToArray"), 2u);
}

TEST_F(ScanForms, ChildrenNeverCreatedStillSubmitEmptyArrays) {
    // A 0 makes each call of the entry point fail. A result without a child adds neither
    // indicators nor its name to threats_found, so no string is appended at all, yet the event is
    // still submitted.
    collector_.fail("CreateChildEvent", 0);
    EXPECT_EQ(app::send_to_zephal(L"m_ioc_scan_ran", {}, alpha_beta()), 0u);
    const lines journal = collector_.journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "AppendValueToParentW(#1, results, #2)"), journal.end());
    EXPECT_EQ(collector_.count("AppendStringToArrayW"), 0u);
    EXPECT_EQ(collector_.count("SubmitEvent"), 1u);
}

struct array_failure {
    const char* what;
    const char* entry_point;
    std::uint32_t nth;
    bool issues_form;
    const char* last_before_destroy; // the journal line before the clean-up
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const array_failure& c, std::ostream* out) { *out << c.what; }

class TopLevelArrayFailure : public CollectorFlow, public ::testing::WithParamInterface<array_failure> {};

TEST_P(TopLevelArrayFailure, FailsTheEventWithNotEnoughMemory) {
    const array_failure& c = GetParam();
    collector_.fail(c.entry_point, c.nth);
    const std::uint32_t result = c.issues_form ? app::send_to_zephal(L"m_ior_scan_ran", {}, three_routines())
                                               : app::send_to_zephal(L"m_ioc_scan_ran", {}, alpha_beta());
    // 8 is the Windows code ERROR_NOT_ENOUGH_MEMORY. A lost child leaves the result at 0, but a
    // lost top-level array ends the event before SubmitEvent.
    EXPECT_EQ(result, 8u);
    EXPECT_EQ(collector_.count("SubmitEvent"), 0u);
    const lines journal = collector_.journal();
    // The size is unsigned, so with fewer than three lines the subtraction below would wrap to a
    // huge index.
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal[journal.size() - 3], c.last_before_destroy);
    EXPECT_EQ(journal[journal.size() - 2], "DestroyEvent(#1)");
    EXPECT_EQ(journal.back(), "Uninit()");
}

// Both forms create their top-level array before any nested one, so call 1 of CreateArrayOfEvents
// hits issues in one and results in the other. The names array has its own entry point,
// CreateArrayOfStrings.
INSTANTIATE_TEST_SUITE_P(
    ScanForms, TopLevelArrayFailure,
    ::testing::Values(array_failure{"issues", "CreateArrayOfEvents", 1, true, "CreateArrayOfEvents() -> null"},
                      array_failure{"results", "CreateArrayOfEvents", 1, false, "CreateArrayOfEvents() -> null"},
                      array_failure{"threats_found", "CreateArrayOfStrings", 1, false,
                                    "CreateArrayOfStrings() -> null"}),
    [](const ::testing::TestParamInfo<array_failure>& test) { return zvtest::case_name(test.param.what); });

} // namespace
} // namespace zvtest
