// The log configuration: switch words from both prefixes, integer reading,
// the log file's name and its length limit, and the sibling library's
// configuration when the host hands over none.
#include "fake_config.h"
#include "logging_fixture.h"
#include "orvik/win/win_resource.h"
#include "test_files.h"
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>

namespace {

namespace logging = orvik::logging;
using logtest::fake_config;

struct integer_case {
    const wchar_t* text;
    int value;
};

// Googletest finds this function through the argument's namespace, so it has to stay beside
// integer_case.
void PrintTo(const integer_case& c, std::ostream* out) { *out << '"' << orvik::utf16_to_utf8(c.text) << '"'; }

class ReadConfigIntTest : public ::testing::TestWithParam<integer_case> {};

TEST_P(ReadConfigIntTest, ReadsLikeAWideInputStream) {
    fake_config config(logtest::config_values{{L"k", GetParam().text}});
    EXPECT_EQ(logging::read_config_int(&config, L"k"), GetParam().value) << orvik::utf16_to_utf8(GetParam().text);
}

// Leading white space is skipped and reading stops at the first character that cannot continue a
// decimal number, so 7abc gives 7 and 0x10 gives 0. Text without a number gives 0, and so does a
// value out of range: 2147483648, one above INT_MAX, is not cut down to INT_MAX.
INSTANTIATE_TEST_SUITE_P(Table, ReadConfigIntTest,
                         ::testing::Values(integer_case{L"4", 4}, integer_case{L" 6", 6}, integer_case{L"\t\n 3", 3},
                                           integer_case{L"5 x", 5}, integer_case{L"7abc", 7}, integer_case{L"-1", -1},
                                           integer_case{L"+2", 2}, integer_case{L"on", 0}, integer_case{L"", 0},
                                           integer_case{L"-", 0}, integer_case{L"0x10", 0},
                                           integer_case{L"2147483647", INT_MAX}, integer_case{L"-2147483648", INT_MIN},
                                           integer_case{L"2147483648", 0}, integer_case{L"-2147483649", 0},
                                           integer_case{L"99999999999999999999", 0}),
                         [](const ::testing::TestParamInfo<integer_case>& test) {
                             return "Case" + std::to_string(test.index);
                         });

TEST(ReadConfigInt, MissingKeyOrConfigurationGivesZero) {
    fake_config config(logtest::config_values{{L"k", L"5"}});
    // A missing key, a null configuration and a text such as "on" give the same 0, so a caller
    // cannot tell them apart.
    EXPECT_EQ(logging::read_config_int(&config, L"other"), 0);
    EXPECT_EQ(logging::read_config_int(nullptr, L"k"), 0);
}

// The count of log files kept: only the number 0 keeps every file; no key,
// no number and a negative number give 32; the module's own prefix is not read.
struct keep_case {
    const wchar_t* key;
    const wchar_t* text;
    std::uint32_t keep;
};

void PrintTo(const keep_case& c, std::ostream* out) {
    *out << orvik::utf16_to_utf8(c.key) << "=\"" << orvik::utf16_to_utf8(c.text) << '"';
}

class ReadLogKeepTest : public ::testing::TestWithParam<keep_case> {};

TEST_P(ReadLogKeepTest, CountsTheFilesToKeep) {
    fake_config config(logtest::config_values{{GetParam().key, GetParam().text}});
    EXPECT_EQ(logging::read_log_keep(&config), GetParam().keep);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadLogKeepTest,
    ::testing::Values(keep_case{L"orvik/logging.keep", L"0", 0}, keep_case{L"orvik/logging.keep", L" 0", 0},
                      keep_case{L"orvik/logging.keep", L"5", 5}, keep_case{L"orvik/logging.keep", L"1000 files", 1000},
                      keep_case{L"orvik/logging.keep", L"on", 32}, keep_case{L"orvik/logging.keep", L"", 32},
                      keep_case{L"orvik/logging.keep", L"-1", 32}, keep_case{L"orvik/logging.keep", L"2147483648", 32},
                      keep_case{L"zvzph.dll/logging.keep", L"0", 32}, keep_case{L"orvik/logging.folder", L"0", 32}),
    [](const ::testing::TestParamInfo<keep_case>& test) { return "Case" + std::to_string(test.index); });

TEST(ReadLogKeep, WithoutConfigurationKeeps32) { EXPECT_EQ(logging::read_log_keep(nullptr), 32u); }

class ConfigurationTest : public logtest::logging_fixture {};

TEST_F(ConfigurationTest, WordsOrBothPrefixesAndKeepTheSinkBits) {
    // The words of both prefixes are joined by OR and cut to the three low bits: info is 2 | 4 =
    // 6, warning is 0 | 1 = 1 because "on" reads as 0, and error is 15 & 7 = 7.
    fake_config config({{L"orvik/logging.info", L"2"},
                        {L"zvzph.dll/logging.info", L"4"},
                        {L"orvik/logging.warning", L"on"},
                        {L"zvzph.dll/logging.warning", L"1"},
                        {L"orvik/logging.error", L"15"}});
    // All three bits start set, so a word merged into the old value instead of replacing it would
    // still read 7.
    set_switches(7, 7, 7);
    logging::read_log_switches({L"orvik", L"zvzph.dll"}, &config);
    EXPECT_EQ(logging::log_switches[0], 6u);
    EXPECT_EQ(logging::log_switches[1], 1u);
    EXPECT_EQ(logging::log_switches[2], 7u);
    // Every level asks both prefixes, product-wide first.
    const std::vector<std::wstring> expected{L"orvik/logging.info",    L"zvzph.dll/logging.info",
                                             L"orvik/logging.warning", L"zvzph.dll/logging.warning",
                                             L"orvik/logging.error",   L"zvzph.dll/logging.error"};
    EXPECT_EQ(config.asked(), expected);

    // -1 has all bits set and is cut to 7. Warning now has no key under either prefix, which
    // clears it to 0 instead of keeping the earlier 1.
    config.values() = {{L"zvzph.dll/logging.error", L"-1"}, {L"orvik/logging.info", L" 6"}};
    logging::read_log_switches({L"orvik", L"zvzph.dll"}, &config);
    EXPECT_EQ(logging::log_switches[0], 6u);
    EXPECT_EQ(logging::log_switches[1], 0u);
    EXPECT_EQ(logging::log_switches[2], 7u);
}

TEST_F(ConfigurationTest, NoConfigurationLeavesTheWordsAsTheyAre) {
    set_switches(1, 2, 4);
    logging::read_log_switches({L"orvik", L"zvzph.dll"}, nullptr);
    EXPECT_EQ(logging::log_switches[0], 1u);
    EXPECT_EQ(logging::log_switches[1], 2u);
    EXPECT_EQ(logging::log_switches[2], 4u);
}

TEST_F(ConfigurationTest, ConfigureReadsBothPrefixesAndTheProductFolder) {
    zvtest::scratch_folder scratch;
    const std::wstring module_prefix = program_name(); // this library's own file
    fake_config config({{L"orvik/logging.info", L"2"},
                        {module_prefix + L"/logging.info", L"4"},
                        {L"orvik/logging.error", L"15"},
                        {L"orvik/logging.folder", scratch.path()},
                        {L"orvik/logging.keep", L"7"},
                        {module_prefix + L"/logging.folder", L"C:\\elsewhere"}});
    logging::logger log;
    logging::configure_logging(&config);
    EXPECT_EQ(logging::log_switches[0], 6u);
    EXPECT_EQ(logging::log_switches[1], 0u);
    EXPECT_EQ(logging::log_switches[2], 7u);
    EXPECT_EQ(log.folder(), scratch.path());
    EXPECT_EQ(log.path(), log_file_in(scratch.path()));
    EXPECT_EQ(log.keep(), 7u);
    const auto& asked = config.asked();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), L"orvik/logging.folder"), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), module_prefix + L"/logging.folder"), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), module_prefix + L"/logging.warning"), 1);
}

TEST_F(ConfigurationTest, APresentButEmptyFolderGivesNoLogFile) {
    zvtest::scratch_folder scratch;
    fake_config config({{L"orvik/logging.info", L"4"}, {L"orvik/logging.folder", L""}});
    logging::logger log;
    logging::configure_logging(&config);
    EXPECT_EQ(logging::log_switches[0], 4u);
    EXPECT_TRUE(log.folder().empty());
    EXPECT_TRUE(log.path().empty());
    EXPECT_FALSE(log.can_write());
}

TEST_F(ConfigurationTest, NoConfigurationAndNoSiblingLibraryConfigureNothing) {
    // A loaded zvorvik.dll would supply the configuration when none is passed, so the test proves
    // its point only while that library is absent.
    ASSERT_EQ(::GetModuleHandleW(L"zvorvik.dll"), nullptr);
    set_switches(1, 2, 4);
    logging::logger log;
    logging::configure_logging(nullptr);
    EXPECT_EQ(logging::log_switches[0], 1u);
    EXPECT_EQ(logging::log_switches[1], 2u);
    EXPECT_EQ(logging::log_switches[2], 4u);
    EXPECT_TRUE(log.path().empty());
}

TEST_F(ConfigurationTest, WithoutConfigurationALoadedSiblingLibraryConfigures) {
    // The library must stay loaded across configure_logging. Its release at the end of the test
    // matters too, since the test above requires that no zvorvik.dll is in the process.
    orvik::win::unique_hmodule sibling(
        ::LoadLibraryW((zvtest::program_folder() + L"\\logging_fake_zvorvik\\zvorvik.dll").c_str()));
    ASSERT_NE(sibling, nullptr) << ::GetLastError();
    logging::logger log;
    logging::configure_logging(nullptr);
    EXPECT_EQ(logging::log_switches[0], 1u);
    EXPECT_EQ(logging::log_switches[1], 0u);
    EXPECT_EQ(logging::log_switches[2], 6u);
    EXPECT_TRUE(log.path().empty()); // the stand-in configures no folder
}

TEST_F(ConfigurationTest, LogFilePathMustFit260CharactersWithItsTerminator) {
    const std::size_t rest = log_file_in(L"").size(); // everything but the folder
    const auto folder_of = [&](std::size_t path_length) {
        // Three characters for the drive and root, then enough f to bring the full path to
        // path_length. If rest were 20, a length of 259 would take 236 of them: 3 + 236 + 20 =
        // 259. A path_length below rest + 3 would wrap, as the sizes are unsigned.
        return L"C:\\" + std::wstring(path_length - rest - 3, L'f');
    };
    {
        logging::logger log;
        // 259 characters and the terminator fill the 260 exactly, so this is the longest path
        // accepted.
        const std::wstring folder = folder_of(259);
        logging::set_log_file(&log, folder);
        EXPECT_EQ(log.path(), log_file_in(folder));
        EXPECT_EQ(log.path().size(), 259u);
    }
    // 260 is the first length refused. The path is left empty rather than shortened, while the
    // folder is kept as given.
    for (const std::size_t too_long : {std::size_t{260}, std::size_t{261}, std::size_t{1000}}) {
        logging::logger log;
        const std::wstring folder = folder_of(too_long);
        logging::set_log_file(&log, folder);
        EXPECT_TRUE(log.path().empty()) << too_long;
        EXPECT_EQ(log.folder(), folder);
        EXPECT_FALSE(log.can_write());
    }
    {
        logging::logger log;
        logging::set_log_file(&log, L"");
        EXPECT_TRUE(log.path().empty());
        EXPECT_TRUE(log.folder().empty());
        logging::set_log_file(nullptr, L"C:\\logs"); // no logger: nothing happens
    }
}

} // namespace
