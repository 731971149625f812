// The run entry's argument scan and the handlers' option rule.
#include "zephal/zvzph.dll/handler_steps.h"
#include "zephal/zvzph.dll/run_arguments.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace {

struct scan_case {
    const char* what;
    // May hold null entries, as the argument vector of a caller can.
    std::vector<const wchar_t*> argv;
    const wchar_t* expected_name;
    std::vector<std::wstring> expected_options;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const scan_case& c, std::ostream* out) { *out << c.what; }

class ArgumentScan : public ::testing::TestWithParam<scan_case> {};

TEST_P(ArgumentScan, FindsNameAndOptions) {
    const scan_case& c = GetParam();
    // The count is taken from the vector, so the row "nothing" passes 0 and a pointer that must
    // not be read.
    const run_arguments result = scan_run_arguments(static_cast<int>(c.argv.size()), c.argv.data(), L"host.exe");
    EXPECT_EQ(result.name, c.expected_name);
    EXPECT_EQ(result.options, c.expected_options);
}

// The rows fix the order of the tests on an entry. A program name in front is dropped if its last
// path part equals the host name, case included. Then "--type=" is tried before "--name=", so
// "--type=--name=x" is swallowed whole and sets no name. What matches neither prefix is kept
// unchanged as an option, in its original order, and a later name replaces an earlier one.
INSTANTIATE_TEST_SUITE_P(
    RunEntry, ArgumentScan,
    ::testing::Values(
        scan_case{"program name skipped",
                  {L"host.exe", L"--type=zph", L"--name=m_feature_opened", L"--feature=a", L"--subfeature=b"},
                  L"m_feature_opened",
                  {L"--feature=a", L"--subfeature=b"}},
        scan_case{"program name as a path", {L"C:\\Apps\\host.exe", L"--name=x"}, L"x", {}},
        scan_case{"program name in other case is an option", {L"HOST.EXE", L"--name=x"}, L"x", {L"HOST.EXE"}},
        scan_case{"no program name", {L"--name=x", L"--id=1"}, L"x", {L"--id=1"}}, scan_case{"nothing", {}, L"", {}},
        scan_case{"only the program name", {L"host.exe"}, L"", {}},
        scan_case{"empty name", {L"host.exe", L"--name="}, L"", {}},
        scan_case{"last name counts", {L"--name=a", L"--name=b"}, L"b", {}},
        scan_case{"type any number of times", {L"--type=x", L"--type=", L"--name=n"}, L"n", {}},
        scan_case{"prefix in other case", {L"--Name=x", L"--TYPE=zph"}, L"", {L"--Name=x", L"--TYPE=zph"}},
        scan_case{"name prefix not at the start", {L"x--name=y"}, L"", {L"x--name=y"}},
        scan_case{"type tested first", {L"--type=--name=x"}, L"", {}},
        scan_case{"null entries skipped", {L"host.exe", nullptr, L"--name=n", nullptr, L"--a=b"}, L"n", {L"--a=b"}}),
    [](const ::testing::TestParamInfo<scan_case>& test) { return zvtest::case_name(test.param.what); });

TEST(ArgumentScan, NullVectorIsNoArguments) {
    // The count of 3 contradicts the null vector on purpose: the pointer has to be tested before
    // the count is trusted.
    const run_arguments result = scan_run_arguments(3, nullptr, L"host.exe");
    EXPECT_TRUE(result.name.empty());
    EXPECT_TRUE(result.options.empty());
}

TEST(ArgumentScan, EmptyHostNameSkipsNothing) {
    const wchar_t* argv[] = {L"", L"--name=n"};
    // An empty host name equals the empty first entry, so a plain comparison would drop it. It has
    // to survive as an option.
    EXPECT_EQ(scan_run_arguments(2, argv, L"").options, option_list{L""});
}

struct option_case {
    const char* what;
    option_list options;
    bool ok;
    // Rows that expect failure leave this and the next field out, which makes them null.
    const wchar_t* feature;
    const wchar_t* subfeature;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const option_case& c, std::ostream* out) { *out << c.what; }

class OptionRule : public ::testing::TestWithParam<option_case> {};

TEST_P(OptionRule, ReadsFeatureAndSubfeature) {
    const option_case& c = GetParam();
    static constexpr const wchar_t* keys[] = {L"feature", L"subfeature"};
    // Runs parallel to keys: the value of keys[i] lands in values[i], whatever the order of the
    // options.
    std::wstring values[2];
    EXPECT_EQ(read_options(c.options, keys, values, 2), c.ok);
    // After a failure the values are not looked at; the expected pointers are null in those rows
    // and must not be compared with a string.
    if (c.ok) {
        EXPECT_EQ(values[0], c.feature);
        EXPECT_EQ(values[1], c.subfeature);
    }
}

// An entry counts only with two hyphens, a known key in exact case and an equals sign, and the
// first equals sign ends the key: "--feature=a=b" gives "a=b". Entries of another form are passed
// over, so "--feature" before "--feature=a" is no repeat. A missing key, a repeated key or an
// empty value fails the whole call, and a good value later in the list does not repair an empty
// one.
INSTANTIATE_TEST_SUITE_P(
    Handlers, OptionRule,
    ::testing::Values(
        option_case{"both", {L"--feature=scan", L"--subfeature=quick"}, true, L"scan", L"quick"},
        option_case{"other order", {L"--subfeature=quick", L"--feature=scan"}, true, L"scan", L"quick"},
        option_case{"value keeps equals signs", {L"--feature=a=b", L"--subfeature=a b=c"}, true, L"a=b", L"a b=c"},
        option_case{"unknown keys ignored",
                    {L"--verbose=1", L"--feature=f", L"--source=menu", L"--subfeature=s"},
                    true,
                    L"f",
                    L"s"},
        option_case{"no equals sign", {L"--feature", L"--subfeature=s"}, false},
        option_case{"single hyphen", {L"-feature=x", L"--subfeature=s"}, false},
        option_case{"no hyphens", {L"feature=x", L"--subfeature=s"}, false},
        option_case{"empty key", {L"--=x", L"--subfeature=s"}, false},
        option_case{"key in other case", {L"--Feature=a", L"--subfeature=s"}, false},
        option_case{"repeated key", {L"--feature=a", L"--feature=b", L"--subfeature=s"}, false},
        option_case{"empty value fails at once", {L"--feature=", L"--feature=later", L"--subfeature=s"}, false},
        option_case{"only one", {L"--feature=a"}, false}, option_case{"nothing", {}, false},
        option_case{"skipped forms do not count as repeats",
                    {L"--feature", L"--feature=a", L"--subfeature=s"},
                    true,
                    L"a",
                    L"s"}),
    [](const ::testing::TestParamInfo<option_case>& test) { return zvtest::case_name(test.param.what); });

} // namespace
