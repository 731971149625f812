// Dispatch by event name, the handler registry, consent and the handlers'
// refusals before anything is submitted.
#include "zephal/zvzph.dll/application.h"
#include "zephal/zvzph.dll/ihandler.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace {

const wchar_t prefs[] = L"SOFTWARE\\Zentravo Tavrin\\prefs";

const ihandler* find_handler(const wchar_t* name) {
    for (const ihandler* h = handler_list; h != nullptr; h = h->next())
        if (std::wstring_view(h->name()) == name) return h;
    return nullptr;
}

TEST(HandlerRegistry, ListsHandlersInUsageOrder) {
    std::vector<std::wstring> names;
    for (const ihandler* h = handler_list; h != nullptr; h = h->next()) names.emplace_back(h->name());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"m_product_updated", L"m_ior_scan_ran", L"m_ioc_scan_ran",
                                                 L"m_feature_opened"}));
}

struct prefs_case {
    const char* what;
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

INSTANTIATE_TEST_SUITE_P(
    App, ConsentPreferences,
    ::testing::Values(
        prefs_case{"no_prefs_key", [] {}, {false, true, false}},
        prefs_case{"all_given",
                   [] {
                       zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"eula", 1);
                       zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"product_reports", 7);
                       zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"personalized_security_tips", 1);
                   },
                   {true, true, true}},
        prefs_case{"eula_as_string_is_unreadable",
                   [] { zvtest::set_reg_string(HKEY_LOCAL_MACHINE, prefs, L"eula", L"1"); }, {false, true, false}},
        prefs_case{"product_reports_zero",
                   [] { zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"product_reports", 0); },
                   {false, false, false}},
        prefs_case{"product_reports_as_string_keeps_default",
                   [] { zvtest::set_reg_string(HKEY_LOCAL_MACHINE, prefs, L"product_reports", L"0"); },
                   {false, true, false}},
        prefs_case{"eula_as_qword_is_unreadable",
                   [] {
                       const unsigned long long one = 1;
                       zvtest::set_reg_binary(HKEY_LOCAL_MACHINE, prefs, L"eula", &one, sizeof one, REG_QWORD);
                   },
                   {false, true, false}}),
    [](const ::testing::TestParamInfo<prefs_case>& test) { return std::string(test.param.what); });

class Dispatch : public ::testing::Test {
protected:
    zvtest::scoped_hklm_override hklm_;
};

TEST_F(Dispatch, ApplicationObjectIsCurrentWhileItLives) {
    ASSERT_EQ(current_app, nullptr);
    {
        zvtest::give_consent(true);
        app application;
        EXPECT_EQ(current_app, &application);
        EXPECT_TRUE(application.eula);
        EXPECT_TRUE(application.product_reports);
        EXPECT_TRUE(application.personalized_security_tips);
    }
    EXPECT_EQ(current_app, nullptr);
}

TEST_F(Dispatch, NameMatchesExactly) {
    app application;
    EXPECT_EQ(app::run(L"M_FEATURE_OPENED", {}), 120u);
    EXPECT_EQ(app::run(L"m_feature_opene", {}), 120u);
    EXPECT_EQ(app::run(L"m_feature_opened ", {}), 120u);
    EXPECT_EQ(app::run(L"nope", {}), 120u);
}

TEST_F(Dispatch, ReachesTheHandlerOfThatName) {
    zvtest::give_consent();
    app application;
    // Consent given and options missing: the handler itself answers.
    EXPECT_EQ(app::run(L"m_feature_opened", {L"--feature=a"}), 1639u);
}

struct refusal_case {
    const char* what;
    const wchar_t* handler;
    DWORD eula;  // ~0: value absent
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
    if (c.eula != ~0UL) zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"eula", c.eula);
    if (c.product_reports != ~0UL) zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"product_reports", c.product_reports);
    app application;
    const ihandler* handler = find_handler(c.handler);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->run(c.options), c.expected);
}

const option_list all_update_options = {L"--update_status=ok",  L"--error_code=0",     L"--update_ring=r",
                                        L"--update_trigger=t",  L"--update_step=s",    L"--update_type=full",
                                        L"--update_location=l", L"--update_duration=5"};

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
    [](const ::testing::TestParamInfo<refusal_case>& test) { return std::string(test.param.what); });

TEST(Handlers, WithoutApplicationObjectConsentIsMissing) {
    ASSERT_EQ(current_app, nullptr);
    EXPECT_EQ(find_handler(L"m_feature_opened")->run({L"--feature=a", L"--subfeature=b"}), 50u);
}

} // namespace
