// Dispatch by event name, the handler registry, consent and the handlers'
// refusals before anything is submitted.
#include "zephal/zvzph.dll/application.h"
#include "zephal/zvzph.dll/ihandler.h"
#include "zephal/zvzph.dll/registry_values.h"
#include "zephal/zvzph.dll/run_boundary.h"
#include "test_registry.h"
#include "test_files.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <ostream>
#include <stdexcept>

#include <vector>

namespace {

// The tests write here only while a scoped_hklm_override is alive; a new fixture that stores
// preferences needs that member too.
const wchar_t prefs[] = L"SOFTWARE\\Zentravo Tavrin\\prefs";

TEST(HandlerRegistry, ListsHandlersInUsageOrder) {
    std::vector<std::wstring> names;
    // Compares the complete list in visiting order, so adding, removing or moving a handler has to
    // be matched here.
    for_each_handler([&names](const ihandler& handler) { names.emplace_back(handler.name()); });
    EXPECT_EQ(names, (std::vector<std::wstring>{L"m_product_updated", L"m_ior_scan_ran", L"m_ioc_scan_ran",
                                                L"m_feature_opened"}));
}

struct prefs_case {
    const char* what;
    // A plain function pointer, which the lambdas in the table convert to because they capture
    // nothing. It runs inside the test body, after the fixture has set up its registry override.
    void (*store)();
    consent_preferences expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const prefs_case& c, std::ostream* out) { *out << c.what; }

class ConsentPreferences : public ::testing::TestWithParam<prefs_case> {
protected:
    zvtest::scoped_hklm_override hklm_;
};

TEST_P(ConsentPreferences, ReadAsDwordWithDefaults) {
    GetParam().store();
    const consent_preferences read = read_consent_preferences();
    EXPECT_EQ(read.eula, GetParam().expected.eula);
    EXPECT_EQ(read.product_reports, GetParam().expected.product_reports);
    EXPECT_EQ(read.personalized_security_tips, GetParam().expected.personalized_security_tips);
}

// Without a readable value, eula and the tips are false but product_reports is true. Any DWORD
// other than zero means true, as the 7 shows. A value of another type counts as absent, so the
// string "0" does not switch product_reports off, and neither the string "1" nor a QWORD of 1
// grants eula.
INSTANTIATE_TEST_SUITE_P(
    App, ConsentPreferences,
    ::testing::Values(prefs_case{"no_prefs_key", [] {}, {false, true, false}},
                      prefs_case{"all_given",
                                 [] {
                                     zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"eula", 1);
                                     zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"product_reports", 7);
                                     zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"personalized_security_tips", 1);
                                 },
                                 {true, true, true}},
                      prefs_case{"eula_as_string_is_unreadable",
                                 [] { zvtest::set_reg_string(HKEY_LOCAL_MACHINE, prefs, L"eula", L"1"); },
                                 {false, true, false}},
                      prefs_case{"product_reports_zero",
                                 [] { zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"product_reports", 0); },
                                 {false, false, false}},
                      prefs_case{"product_reports_as_string_keeps_default",
                                 [] { zvtest::set_reg_string(HKEY_LOCAL_MACHINE, prefs, L"product_reports", L"0"); },
                                 {false, true, false}},
                      prefs_case{"eula_as_qword_is_unreadable",
                                 [] {
                                     const unsigned long long one = 1;
                                     zvtest::set_reg_binary(HKEY_LOCAL_MACHINE, prefs, L"eula", &one, sizeof one,
                                                            REG_QWORD);
                                 },
                                 {false, true, false}}),
    [](const ::testing::TestParamInfo<prefs_case>& test) { return zvtest::case_name(test.param.what); });

class Dispatch : public ::testing::Test {
protected:
    zvtest::scoped_hklm_override hklm_;
};

TEST_F(Dispatch, ApplicationObjectIsCurrentWhileItLives) {
    ASSERT_EQ(current_app, nullptr);
    {
        // Stored before the application object is made, because the object must hold the
        // preferences as soon as it is constructed.
        zvtest::give_consent(true);
        app application;
        EXPECT_EQ(current_app, &application);
        EXPECT_TRUE(application.eula);
        EXPECT_TRUE(application.product_reports);
        EXPECT_TRUE(application.personalized_security_tips);
    }
    // The destructor has to reset the pointer; other tests in this file begin by asserting that it
    // is null.
    EXPECT_EQ(current_app, nullptr);
}

TEST_F(Dispatch, NameMatchesExactly) {
    // No consent is stored, so a name that did match a handler would be answered with 50. The 120
    // shows that the lookup itself failed, for a different case, a missing letter, a trailing
    // blank and an unknown name.
    app application;
    EXPECT_EQ(app::run(L"M_FEATURE_OPENED", {}), 120u);
    EXPECT_EQ(app::run(L"m_feature_opene", {}), 120u);
    EXPECT_EQ(app::run(L"m_feature_opened ", {}), 120u);
    EXPECT_EQ(app::run(L"nope", {}), 120u);
}

// The 1639 can only come from the handler's option check, since an unknown name gives 120 and
// missing consent 50.
TEST_F(Dispatch, ReachesTheHandlerOfThatName) {
    zvtest::give_consent();
    app application;
    // Consent given and options missing: the handler itself answers.
    EXPECT_EQ(app::run(L"m_feature_opened", {L"--feature=a"}), 1639u);
}

struct refusal_case {
    const char* what;
    const wchar_t* handler;
    DWORD eula; // ~0: value absent
    DWORD product_reports;
    option_list options;
    std::uint32_t expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.what; }

class HandlerRefusal : public ::testing::TestWithParam<refusal_case> {
protected:
    zvtest::scoped_hklm_override hklm_;
};

TEST_P(HandlerRefusal, AnswersBeforeSubmitting) {
    const refusal_case& c = GetParam();
    // An absent value and a stored zero are different inputs, so the marker skips the write
    // instead of storing something.
    if (c.eula != ~0UL) zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"eula", c.eula);
    if (c.product_reports != ~0UL)
        zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"product_reports", c.product_reports);
    // Has to follow the registry writes and stay alive during the call: the handlers take consent
    // from the current application object and refuse with 50 when there is none.
    app application;
    // Calls the handler directly instead of through app::run, so the result is the handler's own.
    const ihandler* handler = find_handler(c.handler);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->run(c.options), c.expected);
}

// All eight options that the update handler requires. The row update_seven_options leaves out the
// last one and expects 1639.
const option_list all_update_options = {L"--update_status=ok",  L"--error_code=0",     L"--update_ring=r",
                                        L"--update_trigger=t",  L"--update_step=s",    L"--update_type=full",
                                        L"--update_location=l", L"--update_duration=5"};

// The rows also show the order of the checks: with eula at 0 and no options at all the answer is
// 50, so consent is tested before the options. The ids "..\x" and "NUL" satisfy the option rule,
// being given once and not empty, and are then refused with -120, which as an unsigned result is
// 4294967176.
INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerRefusal,
    ::testing::Values(
        refusal_case{"feature_no_prefs", L"m_feature_opened", ~0UL, ~0UL, {L"--feature=a", L"--subfeature=b"}, 50},
        refusal_case{"feature_reports_off", L"m_feature_opened", 1, 0, {L"--feature=a", L"--subfeature=b"}, 50},
        refusal_case{"feature_consent_before_options", L"m_feature_opened", 0, 1, {}, 50},
        refusal_case{"feature_missing_option", L"m_feature_opened", 1, 1, {L"--feature=a"}, 1639},
        refusal_case{"ioc_no_eula", L"m_ioc_scan_ran", 0, 1, {L"--id=1"}, 50},
        refusal_case{"ioc_reports_off", L"m_ioc_scan_ran", 1, 0, {L"--id=1"}, 50},
        refusal_case{"ioc_empty_id", L"m_ioc_scan_ran", 1, 1, {L"--id="}, 1639},
        refusal_case{"ioc_repeated_id", L"m_ioc_scan_ran", 1, 1, {L"--id=a", L"--id=b"}, 1639},
        refusal_case{"ior_no_eula", L"m_ior_scan_ran", ~0UL, 1, {L"--id=1"}, 50},
        refusal_case{"ior_missing_id", L"m_ior_scan_ran", 1, 1, {L"--feature=x"}, 1639},
        refusal_case{"ior_id_is_a_path", L"m_ior_scan_ran", 1, 1, {L"--id=..\\x"}, static_cast<std::uint32_t>(-120)},
        refusal_case{"ioc_id_is_a_device", L"m_ioc_scan_ran", 1, 1, {L"--id=NUL"}, static_cast<std::uint32_t>(-120)},
        refusal_case{"update_no_eula", L"m_product_updated", 0, 1, all_update_options, 50},
        refusal_case{"update_seven_options", L"m_product_updated", 1, 1,
                     option_list(all_update_options.begin(), all_update_options.end() - 1), 1639}),
    [](const ::testing::TestParamInfo<refusal_case>& test) { return zvtest::case_name(test.param.what); });

TEST(Handlers, WithoutApplicationObjectConsentIsMissing) {
    // The options below are complete, so the missing application object is the only reason left
    // for the 50.
    ASSERT_EQ(current_app, nullptr);
    EXPECT_EQ(find_handler(L"m_feature_opened")->run({L"--feature=a", L"--subfeature=b"}), 50u);
}

// Each body switches the console on for errors (the application object has
// just configured logging, and finds no configuration here) and then ends.
template <typename Throw>
std::uint32_t logging_then(int, const wchar_t* const*) {
    orvik::logging::log_switches[orvik::logging::error] = orvik::logging::sink_console;
    // Throws for each type in the table, so the return below is there only to satisfy the
    // signature.
    Throw{}();
    return 0;
}

struct boundary_case {
    const char* what;
    run_body body;
    std::uint32_t expected;
};

void PrintTo(const boundary_case& c, std::ostream* out) { *out << c.what; }

class RunBoundary : public ::testing::TestWithParam<boundary_case> {
protected:
    // The switch words belong to the whole process. Left on, the error word would let later tests
    // print to the console.
    ~RunBoundary() override { orvik::logging::log_switches[orvik::logging::error] = 0; }
    zvtest::scoped_hklm_override hklm_;
    zvtest::scratch_folder scratch_;
};

TEST_P(RunBoundary, ExceptionBecomesItsCodeAfterTheFailureLine) {
    const boundary_case& c = GetParam();
    // Started before the run, because the failure line is written inside run_within_boundary and
    // finish() must already find it.
    zvtest::stdout_capture capture(scratch_.file(L"stdout.txt"));
    const std::uint32_t result = run_within_boundary(c.body, 0, nullptr);
    const std::string output = capture.finish();
    EXPECT_EQ(result, c.expected);
    // Only the end of the line is compared, as its front holds the thread id and the module name,
    // which vary. The function column is right-aligned, so "run_" stands directly before the bar.
    const std::string line_end = "run_|  run_ failed. error=" + std::to_string(c.expected) + ".";
    const std::vector<std::string> lines = zvtest::split_lines(output);
    ASSERT_EQ(lines.size(), 1u) << output;
    // The minimum keeps the start position from wrapping around on a line shorter than the
    // expected end; substr would then throw instead of letting the comparison fail and print the
    // output.
    EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(lines[0].size(), line_end.size())), line_end) << output;
    // The application object made for the run must be gone even though the body left by an
    // exception.
    EXPECT_EQ(current_app, nullptr);
}

struct throw_runtime_error {
    void operator()() const { throw std::runtime_error("unexpected"); }
};
// An int has no exception base class, so only a handler that catches everything can turn it into a
// code.
struct throw_int {
    void operator()() const { throw 42; }
};
struct throw_bad_alloc {
    void operator()() const { throw std::bad_alloc(); }
};
// Derives from std::logic_error and not from std::bad_alloc, so it needs its own handling to end
// in the same code 8.
struct throw_length_error {
    void operator()() const { throw std::length_error("too long"); }
};

INSTANTIATE_TEST_SUITE_P(Exceptions, RunBoundary,
                         ::testing::Values(boundary_case{"RuntimeError", &logging_then<throw_runtime_error>, 1359},
                                           boundary_case{"NotAnException", &logging_then<throw_int>, 1359},
                                           boundary_case{"BadAlloc", &logging_then<throw_bad_alloc>, 8},
                                           boundary_case{"LengthError", &logging_then<throw_length_error>, 8}),
                         [](const ::testing::TestParamInfo<boundary_case>& test) {
                             return zvtest::case_name(test.param.what);
                         });

TEST(RunBoundaryResult, BodyResultPassesThroughUnchanged) {
    zvtest::scoped_hklm_override hklm;
    // Returns the count only if an application object exists during the call. A result of 1234
    // thus proves two things at once: the object was there, and the value came back unchanged. The
    // null vector is harmless because the body does not read it.
    const run_body body = [](int argc, const wchar_t* const*) -> std::uint32_t {
        return current_app != nullptr ? static_cast<std::uint32_t>(argc) : 0u;
    };
    EXPECT_EQ(run_within_boundary(body, 1234, nullptr), 1234u);
    EXPECT_EQ(current_app, nullptr);
}

} // namespace
