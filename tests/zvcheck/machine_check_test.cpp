// zvcheck machine on prepared machines: each consent value missing, of the
// wrong type or off; product values and the defaults sent in their place;
// the results folder; a host folder without a collector, with one that lacks
// an entry point, with a complete one; logging settings through zvorvik.dll.
#include "zvcheck_run.h"

#include "e2e_support.h"
#include "test_files.h"
#include "test_registry.h"

#include "common/text_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs zvcheck.exe as a child process on registry values and folders that the tests prepare, and
// compares lines of what it prints. A test writes values below HKEY_LOCAL_MACHINE, the fixture
// hands its override's path to the child with --hklm, and run_zvcheck returns the exit code and
// the output. The tests pick a line by its start and compare its text, so the expected strings
// have to follow the wording in tools/zvcheck. Files for the collector and logging checks go into
// a scratch folder, and a host path in it reaches the child with --host.
constexpr wchar_t prefs[] = L"SOFTWARE\\Zentravo Tavrin\\prefs";
constexpr wchar_t product[] = L"SOFTWARE\\Zentravo Tavrin";
// The names stand in the order of event_table in check_output.cpp, because event_names walks that
// table to build the list after "blocks".
constexpr char all_four[] = "m_feature_opened, m_product_updated, m_ioc_scan_ran, m_ior_scan_ran";

std::string utf8(const std::wstring& text) { return orvik::utf16_to_utf8(text); }

class MachineCheck : public ::testing::Test {
protected:
    // A host folder holding what the test puts there; the host itself need
    // not exist, only its folder matters.
    std::wstring host() const { return host_folder_.file(L"zvhost.exe"); }
    // The FALSE lets the copy replace a file of the same name. A failed ASSERT_TRUE leaves this
    // helper but not the test that called it, which then runs on with the failure recorded.
    void put_in_host_folder(const std::wstring& built, const wchar_t* name) const {
        ASSERT_TRUE(::CopyFileW(built.c_str(), host_folder_.file(name).c_str(), FALSE)) << ::GetLastError();
    }

    // The options are appended directly behind the quoted override path, so a non-empty string has
    // to begin with a space, as " --host " below does.
    zvtest::check_result check(const std::wstring& options = L"",
                               const std::vector<std::pair<std::wstring, std::wstring>>& environment = {}) const {
        return zvtest::run_zvcheck(L"machine --hklm " + e2e::quoted(hklm_.path()) + options, environment);
    }
    zvtest::check_result check_with_host(
        const std::vector<std::pair<std::wstring, std::wstring>>& environment = {}) const {
        return check(L" --host " + e2e::quoted(host()), environment);
    }

    zvtest::scoped_hklm_override hklm_;
    zvtest::scratch_folder host_folder_;
};

// The start carries the severity word as well as the value's name. A finding printed with another
// severity is therefore not found, line() gives an empty string and the comparison fails.
struct consent_case {
    const char* name;
    std::function<void()> prepare;
    std::string value;    // the start of the value's finding
    std::string expected; // the rest of it
};

// The severities follow check_consent: a value read as no consent is FAIL when events depend on
// it, and a note when none do. A value that is missing but still read as consent is a note too,
// and a DWORD read as consent is ok, such as 7.
TEST_F(MachineCheck, NamesEachConsentValueAndTheEventsItStops) {
    const consent_case cases[] = {
        {"no prefs key", [] {}, "FAIL  consent \"eula\"",
         " (HKLM\\SOFTWARE\\Zentravo Tavrin\\prefs): missing, read as no consent; blocks " + std::string(all_four)},
        {"eula as a string", [] { zvtest::set_reg_string(HKEY_LOCAL_MACHINE, prefs, L"eula", L"1"); },
         "FAIL  consent \"eula\"",
         " (HKLM\\SOFTWARE\\Zentravo Tavrin\\prefs): of type REG_SZ, not REG_DWORD, read as no consent; blocks " +
             std::string(all_four)},
        {"eula 7", [] { zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"eula", 7); }, "ok    consent \"eula\"",
         " (HKLM\\SOFTWARE\\Zentravo Tavrin\\prefs): = 7 (REG_DWORD), read as consent"},
        {"product_reports missing", [] { zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"eula", 1); },
         "note  consent \"product_reports\"", " (HKLM\\SOFTWARE\\Zentravo Tavrin\\prefs): missing, read as consent"},
        {"product_reports 0",
         [] {
             // Both values read without an error, so the finding shows the stored 0 instead of a
             // reason. The blocked list leaves out m_product_updated, which depends on eula but
             // not on product_reports.
             zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"eula", 1);
             zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"product_reports", 0);
         },
         "FAIL  consent \"product_reports\"",
         " (HKLM\\SOFTWARE\\Zentravo Tavrin\\prefs): = 0 (REG_DWORD), read as no consent; blocks m_feature_opened, "
         "m_ioc_scan_ran, m_ior_scan_ran"},
        {"tips as a QWORD",
         [] {
             // The stored number is 1, yet its type is not REG_DWORD and the read is refused. The
             // finding stays a note because no event depends on this value.
             const ULONGLONG one = 1;
             zvtest::set_reg_binary(HKEY_LOCAL_MACHINE, prefs, L"personalized_security_tips", &one, sizeof one,
                                    REG_QWORD);
         },
         "note  consent \"personalized_security_tips\"",
         " (HKLM\\SOFTWARE\\Zentravo Tavrin\\prefs): of type REG_QWORD, not REG_DWORD, read as no consent"},
    };
    // The product key goes before each case with everything below it, prefs included, so that no
    // value of the case before is left. The result of the deletion is not looked at, since the key
    // may not exist yet.
    for (const consent_case& each : cases) {
        SCOPED_TRACE(each.name);
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, product);
        each.prepare();
        const zvtest::check_result result = check();
        EXPECT_EQ(result.line(each.value), each.value + each.expected) << result.output;
    }
}

// One blocked event is enough for exit code 1, even though m_product_updated still goes through.
TEST_F(MachineCheck, WithoutConsentOnlyTheUpdateEventGoesThroughAndTheExitSaysSo) {
    zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"eula", 1);
    zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, prefs, L"product_reports", 0);
    const zvtest::check_result result = check();
    EXPECT_EQ(result.exit_code, 1U);
    EXPECT_EQ(result.line("event m_feature_opened"), "event m_feature_opened: would fail");
    EXPECT_EQ(result.line("event m_product_updated"), "event m_product_updated: nothing found that stops it");
    EXPECT_EQ(result.line("event m_ior_scan_ran"), "event m_ior_scan_ran: would fail");
}

TEST_F(MachineCheck, ShowsProductValuesAndTheDefaultsSentInTheirPlace) {
    zvtest::give_consent(true);
    zvtest::set_reg_dword(HKEY_LOCAL_MACHINE, product, L"sensor_name", 3);
    // The variable is handed to the child through check below; "machine-7" shows that the stored
    // text was expanded there before it was used.
    zvtest::set_reg_string(HKEY_LOCAL_MACHINE, product, L"anon_id", L"%ZVCHECK_ID%-7", REG_EXPAND_SZ);
    zvtest::set_reg_string(HKEY_LOCAL_MACHINE, product, L"s_products", L"a;b\r\nc");
    const zvtest::check_result result = check(L"", {{L"ZVCHECK_ID", L"machine"}});
    EXPECT_EQ(result.line("note  product value \"sensor_name\""),
              "note  product value \"sensor_name\" (HKLM\\SOFTWARE\\Zentravo Tavrin): of type REG_DWORD, not REG_SZ "
              "or REG_EXPAND_SZ; events carry \"sensor_name\" = \"com.zentravo.orvik\"")
        << result.output;
    EXPECT_EQ(result.line("ok    product value \"anon_id\""),
              "ok    product value \"anon_id\" (HKLM\\SOFTWARE\\Zentravo Tavrin): = \"machine-7\"; events carry "
              "\"anon_id\" = \"machine-7\"");
    EXPECT_EQ(result.line("note  product value \"product_version\""),
              "note  product value \"product_version\" (HKLM\\SOFTWARE\\Zentravo Tavrin): missing; events carry "
              "\"zv_product_version\" = \"\"");
    // Outside text stays on its line.
    EXPECT_EQ(result.line("ok    product value \"s_products\""),
              "ok    product value \"s_products\" (HKLM\\SOFTWARE\\Zentravo Tavrin): = \"a;b\\x0D\\x0Ac\"; scan events "
              "carry \"cproducts\" = \"a;b\\x0D\\x0Ac\"");
}

// The finding is ok because the stored value reads well. The field beside it comes from the
// module's own code run with tips off, which is why the two differ.
TEST_F(MachineCheck, TipsOffSendNoProductsWhateverIsStored) {
    zvtest::give_consent(false);
    zvtest::set_reg_string(HKEY_LOCAL_MACHINE, product, L"s_products", L"a;b");
    EXPECT_THAT(check().line("ok    product value \"s_products\""),
                HasSubstr("= \"a;b\"; scan events carry \"cproducts\" = \"no_cproducts\""));
}

struct collector_case {
    const char* name;
    std::wstring built; // the file put in the host folder as qelvo.dll, or empty for none
    std::string finding;
};

TEST_F(MachineCheck, NamesAMissingOrIncompleteCollector) {
    zvtest::give_consent();
    const std::wstring bin = e2e::bin_folder();
    const std::string collector = "collector " + utf8(host_folder_.file(L"qelvo.dll")) + ": ";
    const collector_case cases[] = {
        {"none", L"", "FAIL  " + collector + "missing; blocks " + all_four},
        {"without SubmitEvent", bin + L"\\collector-double\\qelvo_double_no_SubmitEvent.dll",
         "FAIL  " + collector + "lacks 1 of the 34 entry points: SubmitEvent; blocks " + all_four},
        {"an executable", bin + L"\\zvcheck.exe",
         "FAIL  " + collector + "an executable, not a DLL; blocks " + all_four},
        {"complete", bin + L"\\qelvo.dll", "ok    " + collector + "exports all 34 entry points"},
    };
    // Deleting the file first makes a case independent of the one before: without it, a case with
    // no file of its own would find the last collector copied.
    for (const collector_case& each : cases) {
        SCOPED_TRACE(each.name);
        ::DeleteFileW(host_folder_.file(L"qelvo.dll").c_str());
        if (!each.built.empty()) put_in_host_folder(each.built, L"qelvo.dll");
        const zvtest::check_result result = check_with_host();
        // The first six characters are the severity column, so the search key becomes "FAIL
        // collector" or "ok    collector".
        EXPECT_EQ(result.line(each.finding.substr(0, 6) + "collector"), each.finding) << result.output;
    }
}

TEST_F(MachineCheck, AMachineThatSendsEveryEventPassesWithoutChangingAnything) {
    zvtest::give_consent();
    put_in_host_folder(e2e::bin_folder() + L"\\qelvo.dll", L"qelvo.dll");
    // A machine on which no scan has run yet: the module makes the results
    // folder, the checker never does.
    const std::wstring results = e2e::results_folder();
    zvtest::delete_tree(results);
    ASSERT_FALSE(zvtest::file_exists(results));
    const zvtest::check_result result = check_with_host();
    // The answer is taken before results_folder() below makes the folder again; asked later, it
    // would say nothing about what zvcheck did.
    const bool still_missing = !zvtest::file_exists(results);
    e2e::results_folder(); // as the other scan tests expect it
    EXPECT_TRUE(still_missing);
    EXPECT_EQ(result.exit_code, 0U) << result.output;
    // Not is found without a using declaration because its argument is of a type from the testing
    // namespace.
    EXPECT_THAT(result.output, Not(HasSubstr("FAIL")));
    EXPECT_EQ(result.line("note  results folder"),
              "note  results folder " + utf8(results) + ": missing; the first scan event creates it");
    EXPECT_EQ(result.line("event m_ioc_scan_ran"), "event m_ioc_scan_ran: nothing found that stops it");
}

TEST_F(MachineCheck, AResultsFolderThatIsAFileStopsTheScanEvents) {
    zvtest::give_consent();
    const std::wstring results = e2e::results_folder();
    zvtest::delete_tree(results);
    ASSERT_FALSE(zvtest::file_exists(results));
    zvtest::write_file_bytes(results, "not a folder");
    // The run is kept first, and the file gives way to a folder again before anything is compared.
    const zvtest::check_result result = check();
    ::DeleteFileW(results.c_str());
    e2e::results_folder();
    EXPECT_EQ(result.exit_code, 1U);
    EXPECT_EQ(result.line("FAIL  results folder"), "FAIL  results folder " + utf8(results) +
                                                       ": exists and is not a folder; blocks m_ioc_scan_ran, "
                                                       "m_ior_scan_ran");
    EXPECT_EQ(result.line("event m_feature_opened"), "event m_feature_opened: nothing found that stops it");
}

TEST_F(MachineCheck, ReadsTheLoggingSettingsThroughZvorvikBesideTheHost) {
    zvtest::give_consent();
    put_in_host_folder(e2e::bin_folder() + L"\\zvorvik.dll", L"zvorvik.dll");
    const std::wstring config = host_folder_.file(L"settings.ini");
    // The two info keys are combined bit by bit: 5 | 2 = 7, which switches on all three sinks. "2
    // words" counts as its leading number 2, "on" has no leading number and counts as 0, and
    // logging.warning is left out to show a level without a key.
    zvtest::write_file_bytes(config, "orvik/logging.info=5\nzvzph.dll/logging.info=2 words\n"
                                     "orvik/logging.error=on\norvik/logging.folder=C:\\logs\n");
    const zvtest::check_result result = check_with_host({{L"ZV_CONFIG_FILE", config}});
    const std::string subject = "note  logging through " + utf8(host_folder_.file(L"zvorvik.dll")) + ": ";
    EXPECT_EQ(result.line(subject + "logging.info"),
              subject + "logging.info switch word 7 (console, debugger, file); orvik/logging.info = \"5\" reads as "
                        "5; zvzph.dll/logging.info = \"2 words\" reads as 2")
        << result.output;
    EXPECT_EQ(result.line(subject + "logging.warning"), subject + "logging.warning switch word 0; no key set");
    EXPECT_EQ(result.line(subject + "logging.error"),
              subject + "logging.error switch word 0; orvik/logging.error = \"on\" is no number, reads as 0");
    EXPECT_EQ(result.line(subject + "log files"),
              subject + "log files C:\\logs\\zvhost.exe@zvzph.dll---<process id>---.log");
}

// Exit code 2 marks a command line that was refused, apart from 1 for a machine on which some
// event would fail.
TEST_F(MachineCheck, RefusesACommandLineItCannotRun) {
    EXPECT_EQ(zvtest::run_zvcheck(L"machine --colour").exit_code, 2U);
    EXPECT_EQ(zvtest::run_zvcheck(L"inspect").exit_code, 2U);
    EXPECT_EQ(zvtest::run_zvcheck(L"").exit_code, 2U);
    EXPECT_THAT(zvtest::run_zvcheck(L"--help").output, StartsWith("usage: zvcheck machine"));
}

} // namespace
