// The stand-in host: its registrations and answers in-process, and
// zvhost.exe run against a stand-in module (host-check/zvzph.dll).
#include "host_services.h"
#include "config_service.h"
#include "common/text_utils.h"
#include "test_registry.h"
#include "test_processes.h"
#include "test_files.h"
#include "test_pe.h"
#include "test_text.h"
#include "orvik/win/win_resource.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// These two are never called. The tests only compare their addresses with what the host has
// stored.
std::uint32_t sample_run(int, const wchar_t* const*) { return 0; }
void* sample_query(std::uint64_t) { return nullptr; }

// The host keeps its registrations and configuration in state shared by the whole test process.
// Resetting on both sides gives each test an empty host and leaves nothing behind for later ones.
class HostServices : public ::testing::Test {
protected:
    void SetUp() override { zvhost::reset(); }
    void TearDown() override { zvhost::reset(); }
};

TEST_F(HostServices, CradleHandsOutRegistrationAndQueryOnly) {
    // The inner cast checks that the function has the agreed signature before its address becomes
    // a plain void*, the form in which the cradle returns it.
    EXPECT_EQ(zvhost::cradle(orvik::host_keys::registration),
              reinterpret_cast<void*>(static_cast<orvik::registration_fn>(&zvhost::register_function)));
    EXPECT_EQ(zvhost::cradle(orvik::host_keys::query),
              reinterpret_cast<void*>(static_cast<orvik::query_fn>(&zvhost::query)));
    // Zero, the keys that are valid elsewhere in the contract and a value one past a good key must
    // all be refused, so the cradle has to compare the whole key exactly.
    for (std::uint64_t other : {std::uint64_t{0}, orvik::host_keys::run_entry, orvik::host_keys::configuration,
                                orvik::host_keys::zvorvik_root, orvik::host_keys::registration + 1})
        EXPECT_EQ(zvhost::cradle(other), nullptr) << std::hex << other;
}

TEST_F(HostServices, RegistrationKeepsTheRunEntryAndTheModulesQuery) {
    const auto registration = reinterpret_cast<orvik::registration_fn>(zvhost::cradle(orvik::host_keys::registration));
    ASSERT_NE(registration, nullptr);
    // Nothing is registered yet, so the non-null value seen later can only come from the calls
    // below.
    EXPECT_EQ(zvhost::registered_run(), nullptr);
    const orvik::run_fn run = &sample_run;
    const orvik::query_fn query = &sample_query;
    registration(orvik::host_keys::run_entry, reinterpret_cast<void*>(run));
    registration(orvik::host_keys::query, reinterpret_cast<void*>(query));
    registration(orvik::host_keys::configuration, reinterpret_cast<void*>(query)); // ignored
    EXPECT_EQ(zvhost::registered_run(), run);
    EXPECT_EQ(zvhost::registered_query(), query);
    // The host's own query function is not replaced by the module's.
    EXPECT_EQ(zvhost::cradle(orvik::host_keys::query),
              reinterpret_cast<void*>(static_cast<orvik::query_fn>(&zvhost::query)));
}

TEST_F(HostServices, QueryAnswersTheConfigurationObjectOnly) {
    const auto query = reinterpret_cast<orvik::query_fn>(zvhost::cradle(orvik::host_keys::query));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query(orvik::host_keys::configuration), nullptr) << "no configuration yet";
    const auto config = zvstandin::config_service::from_text("k=v\n");
    // The host receives a raw pointer while this test keeps ownership, so `config` has to stay
    // alive for as long as the host is asked for it.
    zvhost::set_configuration(config.get());
    // The caller gets a void* and casts it back to iconfig, so the address must be that of the
    // iconfig part of the object, which need not be where the whole object starts.
    EXPECT_EQ(query(orvik::host_keys::configuration), static_cast<orvik::iconfig*>(config.get()));
    EXPECT_EQ(query(orvik::host_keys::query), nullptr);
    EXPECT_EQ(query(0), nullptr);
}

// zvhost.exe as a process, beside the stand-in module.
class HostProcess : public ::testing::Test {
protected:
    using environment = std::vector<std::pair<std::wstring, std::wstring>>;

    static std::wstring host_in(const wchar_t* folder) {
        // The quotes keep the program path one argument even when the folder name contains blanks.
        return L"\"" + zvtest::program_folder() + L"\\" + folder + L"\\zvhost.exe\"";
    }

    // Runs the host; `lines` receives the stand-in module's key=value lines.
    zvtest::process_result run(const std::wstring& arguments, environment env = {},
                               const wchar_t* folder = L"host-check") {
        // Every run is pointed at the settings file in the test's own scratch folder. A test that
        // does not write that file therefore runs the host without settings.
        env.emplace_back(L"ZV_CONFIG_FILE", config_path_);
        zvtest::process_result result = zvtest::run_process(host_in(folder) + L" " + arguments, env);
        // The map describes the latest run only. Without clearing, a line that a later run failed
        // to print would still appear with its old value.
        lines_.clear();
        for (const std::string& line : zvtest::split_lines(result.output)) {
            const std::size_t equals = line.find('=');
            // Only the first equals sign splits, so "argv[1]=--type=zph" gives the key argv[1] and
            // the value --type=zph. A repeated key keeps its last value, which is why the test of
            // several runs counts text in the raw output instead.
            if (equals != std::string::npos) lines_[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return result;
    }

    zvtest::scratch_folder scratch_;
    // Must stay below scratch_: members are initialised in the order of their declaration, and
    // this one calls scratch_.
    std::wstring config_path_ = scratch_.file(L"zvconfig.ini");
    std::map<std::string, std::string> lines_;
};

TEST_F(HostProcess, HostExportsOnlyZvcradle) {
    // Comparing the whole list makes an additional export fail the test as well as an absent one.
    EXPECT_EQ(zvtest::read_pe_exports(zvtest::program_folder() + L"\\zvhost.exe").names,
              std::vector<std::string>{"zvcradle"});
}

TEST_F(HostProcess, PassesItsCommandLineAndExitsWithTheFull32BitResult) {
    const zvtest::process_result result = run(L"--type=zph \"--name=two words\" --exit=0x12345678");
    // The value needs more than 16 bits, so a result cut down on its way through the host would
    // show here.
    EXPECT_EQ(result.exit_code, 0x12345678U) << result.output;
    EXPECT_EQ(lines_["argc"], "4");
    // Indexing the map with an absent key yields an empty string, so a line that was not printed
    // fails the comparison instead of stopping the test.
    EXPECT_EQ(lines_["argv[0]"], orvik::utf16_to_utf8(zvtest::program_folder() + L"\\host-check\\zvhost.exe"));
    EXPECT_EQ(lines_["argv[1]"], "--type=zph");
    EXPECT_EQ(lines_["argv[2]"], "--name=two words");
    EXPECT_EQ(lines_["argv[3]"], "--exit=0x12345678");

    // With the top bit set, the result must still come back as the same unsigned 32-bit number.
    EXPECT_EQ(run(L"--exit=0xC0000005").exit_code, 0xC0000005U);
    EXPECT_EQ(run(L"").exit_code, 0U);
    // The map now belongs to the run without arguments, where the program's own path is the only
    // entry.
    EXPECT_EQ(lines_["argc"], "1");
}

// One row of the table: the value of the switch and the three lines the module should then print.
// "null" in a configuration column is the module's word for having no object.
struct config_case {
    const wchar_t* via; // nullptr: not set
    const char* host_config;
    const char* zvorvik_loaded;
    const char* zvorvik_config;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of config_case.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const config_case& c, std::ostream* os) {
    *os << (c.via != nullptr ? orvik::utf16_to_utf8(c.via) : std::string("unset"));
}

class HostConfiguration : public HostProcess, public ::testing::WithParamInterface<config_case> {};

TEST_P(HostConfiguration, ServesTheConfigurationAsTheSwitchSays) {
    // The value 6 is written only here, so a "6" in the output proves that the setting travelled
    // from this file through the interface under test.
    zvtest::write_file_bytes(config_path_, "orvik/logging.info=6\n");
    environment env;
    if (GetParam().via != nullptr) env.emplace_back(L"ZVHOST_CONFIG_VIA", GetParam().via);
    const zvtest::process_result result = run(L"", env);
    ASSERT_EQ(result.exit_code, 0U) << result.output;
    EXPECT_EQ(lines_["host_config"], GetParam().host_config);
    EXPECT_EQ(lines_["zvorvik_loaded"], GetParam().zvorvik_loaded);
    EXPECT_EQ(lines_["zvorvik_config"], GetParam().zvorvik_config);
}

// Unset behaves like "host": the host answers 6 and zvorvik.dll is not loaded. "zvorvik" moves the
// 6 to that DLL and leaves the host's own answer null. "none" gives null on both sides and loads
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Switch, HostConfiguration,
    ::testing::Values(config_case{nullptr, "6", "no", "null"}, config_case{L"host", "6", "no", "null"},
                      config_case{L"zvorvik", "null", "yes", "6"}, config_case{L"none", "null", "no", "null"}),
    [](const ::testing::TestParamInfo<config_case>& test) {
        // The null pointer has to be replaced before the conversion. The names must differ from
        // row to row, because GoogleTest rejects duplicates.
        return zvtest::case_name(test.param.via != nullptr ? orvik::utf16_to_utf8(test.param.via) : "unset");
    });

// No settings file is written here. The run still ends with 0, and the answer is "null" rather
// than "missing": there is no object at all, not an empty one.
TEST_F(HostProcess, WithoutASettingsFileThereIsNoConfigurationObject) {
    for (const wchar_t* via : {L"host", L"zvorvik"}) {
        const zvtest::process_result result = run(L"", {{L"ZVHOST_CONFIG_VIA", via}});
        ASSERT_EQ(result.exit_code, 0U) << result.output;
        EXPECT_EQ(lines_["host_config"], "null");
        EXPECT_EQ(lines_["zvorvik_config"], "null");
    }
}

TEST_F(HostProcess, HklmSwitchRedirectsTheModulesLocalMachineKey) {
    // The process id and the tick count keep the key apart from that of another test process
    // running at the same time and from leftovers of an earlier one.
    const std::wstring stand_in = L"Software\\zvhost-tests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(::GetTickCount64());
    ASSERT_EQ(zvtest::set_reg_string(HKEY_CURRENT_USER, stand_in + L"\\SOFTWARE\\zvhost-check", L"marker",
                                     L"redirected"),
              ERROR_SUCCESS);
    // A sibling of the first key, not a child, and not created here, so that finding it afterwards
    // shows that the host made it.
    const std::wstring fresh = stand_in + L"-fresh";

    run(L"", {{L"ZVHOST_HKLM", stand_in}});
    EXPECT_EQ(lines_["hklm_marker"], "redirected");
    // The control run: without the switch the module reads the real local machine key, where no
    // marker is expected. It also shows that the redirection ended with the earlier process.
    run(L"");
    EXPECT_EQ(lines_["hklm_marker"], "none");
    const zvtest::process_result created = run(L"", {{L"ZVHOST_HKLM", fresh}});
    // A redirected key that does not exist yet is no failure: the run succeeds and merely finds no
    // marker.
    EXPECT_EQ(created.exit_code, 0U) << created.output;
    EXPECT_EQ(lines_["hklm_marker"], "none");
    HKEY key = nullptr;
    EXPECT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, fresh.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
        << "the key is created when missing";
    if (key != nullptr) ::RegCloseKey(key);

    ::RegDeleteTreeW(HKEY_CURRENT_USER, stand_in.c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, fresh.c_str());
}

// Counts matches that do not overlap, as the search resumes behind each hit: "aa" occurs twice in
// "aaaa". `part` must not be empty, or the position would never advance and the loop would not
// end.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(HostProcess, RunsAsOftenAsTheRunsSwitchSaysAndReportsEachRun) {
    const zvtest::process_result three =
        run(L"--exit=7", {{L"ZVHOST_RUNS", L"3"}, {L"ZVHOST_REPORT_RESULT", L"1"}, {L"ZVHOST_REPORT_MEMORY", L"1"}});
    EXPECT_EQ(three.exit_code, 7U) << three.output;
    // Each run prints argc once, and it is 2 for the program path and --exit=7. Three matches
    // therefore mean three complete calls of the run entry in one process.
    EXPECT_EQ(occurrences(three.output, "argc=2"), 3U) << three.output;
    EXPECT_EQ(occurrences(three.output, "zvhost: run_ returned 7.\n"), 3U) << three.output;
    EXPECT_EQ(occurrences(three.output, "zvhost: private bytes "), 3U) << three.output;

    // A variable set to the empty string counts as not set: one run, and none of the host's own
    // report lines.
    const zvtest::process_result unset = run(L"--exit=0", {{L"ZVHOST_RUNS", L""}});
    EXPECT_EQ(unset.exit_code, 0U);
    EXPECT_EQ(occurrences(unset.output, "argc="), 1U) << unset.output;
    EXPECT_EQ(occurrences(unset.output, "zvhost:"), 0U) << unset.output;

    // Zero, a negative number, trailing characters and a number that is too large are refused
    // outright, not rounded to a usable count.
    for (const wchar_t* bad : {L"0", L"-1", L"2x", L"1000001"}) {
        const zvtest::process_result refused = run(L"", {{L"ZVHOST_RUNS", bad}});
        EXPECT_EQ(refused.exit_code, static_cast<DWORD>(ERROR_BAD_ARGUMENTS)) << orvik::utf16_to_utf8(bad);
        EXPECT_NE(refused.output.find("zvhost: ZVHOST_RUNS"), std::string::npos) << refused.output;
        // The absence of argc shows that the bad value was refused before the module ran even
        // once.
        EXPECT_EQ(refused.output.find("argc="), std::string::npos) << refused.output;
    }
}

TEST_F(HostProcess, ReportsItsOwnFailuresWithDistinctCodes) {
    // An unknown word is an error and does not fall back to the default, so a misspelt switch
    // cannot pass for a run with the usual configuration.
    const zvtest::process_result bad_switch = run(L"", {{L"ZVHOST_CONFIG_VIA", L"registry"}});
    EXPECT_EQ(bad_switch.exit_code, static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
    EXPECT_NE(bad_switch.output.find("zvhost: ZVHOST_CONFIG_VIA"), std::string::npos) << bad_switch.output;

    // This folder holds a host without the module beside it. The message must name the DLL,
    // because the exit code alone does not say which one could not be loaded.
    const zvtest::process_result no_module = run(L"", {}, L"host-check-empty");
    EXPECT_EQ(no_module.exit_code, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(no_module.output.find("zvhost: cannot load '"), std::string::npos) << no_module.output;
    EXPECT_NE(no_module.output.find("zvzph.dll"), std::string::npos) << no_module.output;

    // The same folder and the same exit code as above, but now the message names zvorvik.dll, so
    // with this switch the host has to load that DLL before it tries the module.
    const zvtest::process_result no_zvorvik = run(L"", {{L"ZVHOST_CONFIG_VIA", L"zvorvik"}}, L"host-check-empty");
    EXPECT_EQ(no_zvorvik.exit_code, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(no_zvorvik.output.find("zvorvik.dll"), std::string::npos) << no_zvorvik.output;

    // Here the module does load but registers nothing. That gets a code of its own, 1, apart from
    // the system error codes used for the failures above.
    const zvtest::process_result no_run = run(L"", {{L"FAKE_MODULE_REGISTER", L"none"}});
    EXPECT_EQ(no_run.exit_code, 1U);
    EXPECT_NE(no_run.output.find("registered no run entry"), std::string::npos) << no_run.output;
    EXPECT_EQ(no_run.output.find("argc="), std::string::npos);
}

} // namespace
