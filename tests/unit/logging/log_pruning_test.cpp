// The names that the log pruning counts as this host's log files: only
// "<host>@<library>---<1 to 10 digits>---.log", host and library exactly.
#include "orvik/logging/log_pruning.h"
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Runs a table of names through is_log_file_name with one fixed host and library, and compares
// each answer with the one in its row. A plain test then covers an empty host or library, which
// the table's fixed arguments cannot reach.
struct name_case {
    const wchar_t* name;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the name itself and not
// the raw bytes of the struct.
void PrintTo(const name_case& c, std::ostream* out) { *out << '"' << orvik::utf16_to_utf8(c.name) << '"'; }

class LogFileName : public ::testing::TestWithParam<name_case> {};

TEST_P(LogFileName, MatchesOnlyThePattern) {
    EXPECT_EQ(orvik::logging::is_log_file_name(GetParam().name, L"zvhost.exe", L"zvzph.dll"), GetParam().matches);
}

// Tests are named by row index, counted from 0, so a row put in the middle renumbers those after
// it: Case6 is the full-width digit.
INSTANTIATE_TEST_SUITE_P(
    Table, LogFileName,
    ::testing::Values(name_case{L"zvhost.exe@zvzph.dll---4120---.log", true},
                      name_case{L"zvhost.exe@zvzph.dll---0---.log", true},
                      name_case{L"zvhost.exe@zvzph.dll---4294967295---.log", true},   // 10 digits
                      name_case{L"zvhost.exe@zvzph.dll---12345678901---.log", false}, // 11 digits
                      name_case{L"zvhost.exe@zvzph.dll------.log", false},            // no digit
                      name_case{L"zvhost.exe@zvzph.dll---12a---.log", false},
                      name_case{L"zvhost.exe@zvzph.dll---\xFF11---.log", false}, // a full-width digit
                      name_case{L"zvhost.exe@zvzph.dll---12---.LOG", false},
                      name_case{L"zvhost.exe@zvzph.dll---12---.log.old", false},
                      name_case{L"ZVHOST.EXE@zvzph.dll---12---.log", false}, // the host exactly
                      name_case{L"xzvhost.exe@zvzph.dll---12---.log", false},
                      name_case{L"zvhost.exe@zvzph.dl---12---.log", false},
                      name_case{L"zvhost.exe@zvzph.dll--12---.log", false},
                      name_case{L"zvhost.exe-zvzph.dll---12---.log", false}, name_case{L"", false}),
    [](const ::testing::TestParamInfo<name_case>& test) { return "Case" + std::to_string(test.index); });

// Both names are what the pattern gives with that part left empty, so it must be the emptiness
// that refuses them.
TEST(LogFileName, AnEmptyHostOrLibraryMatchesNothing) {
    EXPECT_FALSE(orvik::logging::is_log_file_name(L"@zvzph.dll---1---.log", L"", L"zvzph.dll"));
    EXPECT_FALSE(orvik::logging::is_log_file_name(L"zvhost.exe@---1---.log", L"zvhost.exe", L""));
}

} // namespace
