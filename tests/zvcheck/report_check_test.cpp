// zvcheck report: the sample reports show what their events carry; a table of
// broken reports, one per reason, each refused with its reason and position
// exactly where the module's reader refuses it; skipped elements as notes
// with their JSON paths.
#include "zvcheck_run.h"

#include "e2e_support.h"
#include "file_links.h"
#include "test_files.h"

#include "common/scan_reports.h"
#include "common/text_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Checks that zvcheck's report command agrees with the module's own reader. A test writes a report
// or takes a sample, runs zvcheck on it and compares findings picked by their start; several tests
// also give the same path to read_ioc_report or read_ior_report. Where the reader refuses a file,
// the tool has to exit with 1 and name the reason; where the reader just skips elements, it exits
// with 0 and prints notes. Expected paths are converted because the output is UTF-8 while files
// are opened by wide path.
std::string utf8(const std::wstring& text) { return orvik::utf16_to_utf8(text); }

// What the module's own reader answers for the file.
bool module_reads(const std::wstring& kind, const std::wstring& path) {
    if (kind == L"ioc") {
        orvik::ioc_report report;
        return orvik::read_ioc_report(report, path.c_str());
    }
    orvik::ior_report report;
    return orvik::read_ior_report(report, path.c_str());
}

// The kind goes unquoted into the command line, so it must not contain spaces; the path is quoted
// because a folder name may.
zvtest::check_result check(const std::wstring& kind, const std::wstring& path) {
    return zvtest::run_zvcheck(L"report --kind=" + kind + L" " + e2e::quoted(path));
}

std::string samples() { return utf8(e2e::bin_folder()) + "\\zvcheck_samples\\"; }

TEST(ReportCheck, TheIocSampleShowsItsThreatsAndWhatItSkips) {
    const std::wstring path = e2e::bin_folder() + L"\\zvcheck_samples\\ioc-sample.json";
    orvik::ioc_report report;
    // The expected lines below are largely built from this report, so they follow the sample file
    // when it changes. The ASSERT ends the test if the sample itself cannot be read.
    ASSERT_TRUE(orvik::read_ioc_report(report, path.c_str()));
    const zvtest::check_result result = check(L"ioc", path);
    EXPECT_EQ(result.exit_code, 0U) << result.output;
    EXPECT_EQ(result.line("ok    report"), "ok    report " + samples() + "ioc-sample.json: read as an IoC report");
    EXPECT_EQ(result.line("ok    \"ctc_version\""), "ok    \"ctc_version\" = \"" + utf8(report.ctc_version) + "\"");
    // Every threat the reader keeps, with its score and indicators.
    for (const orvik::ioc_result& threat : report.results()) {
        std::string expected = "ok    threat \"" + utf8(std::wstring(threat.threat_name)) + "\", score " +
                               std::to_string(threat.score) + ", " + std::to_string(threat.iocs.size()) +
                               " indicator(s)";
        for (const orvik::ioc_indicator& indicator : threat.iocs)
            expected += " \"" + std::string(indicator.value) + "\"";
        // The line end belongs to the search text: without it, a line that went on with more
        // indicators than the reader kept would match as well.
        EXPECT_THAT(result.output, HasSubstr(expected + "\n"));
    }
    EXPECT_THAT(result.line("ok    \"threats_found\""), HasSubstr("\"Alpha\""));
}

TEST(ReportCheck, TheIorSampleShowsItsIssuesAndTheRoutinesItSkips) {
    const std::wstring path = e2e::bin_folder() + L"\\zvcheck_samples\\ior-sample.json";
    orvik::ior_report report;
    ASSERT_TRUE(orvik::read_ior_report(report, path.c_str()));
    const zvtest::check_result result = check(L"ior", path);
    EXPECT_EQ(result.exit_code, 0U) << result.output;
    EXPECT_EQ(result.line("ok    \"count\""), "ok    \"count\" = " + std::to_string(report.routines.size()));
    // The blank behind the number keeps the search from stopping at a longer one, such as issue
    // 60.
    EXPECT_EQ(result.line("ok    issue 6 "), "ok    issue 6 uac.disabled, category 1, level 3");
    EXPECT_EQ(result.line("ok    issue 198 "),
              "ok    issue 198 smb.v1.server.configure.enabled, category none, level 3");
    // Routine 46 ran but found nothing.
    EXPECT_THAT(result.line("note  routines[4] "), HasSubstr("): skipped: \"triggered\" is not true"));
}

struct broken_case {
    const char* name;
    const wchar_t* kind;
    std::string content; // the file's bytes
    std::string reason;  // what follows "FAIL  report <path>: "
};

TEST(ReportCheck, EachBrokenReportIsRefusedWithItsReasonWhereTheModuleRefusesIt) {
    // The brackets start at offset 12, behind {"Results": and a blank. The root object is level 1,
    // the 99 brackets at offsets 12 to 110 reach level 100, and the one at offset 111 is the first
    // that is too deep.
    const std::string deep = "{\"Results\": " + std::string(100, '[') + std::string(100, ']') + "}";
    const broken_case cases[] = {
        {"empty", L"ioc", "", "empty: the file holds no bytes"},
        {"white space only", L"ioc", " \n ", "not JSON at offset 3, line 2, column 2"},
        {"not JSON", L"ioc", "{\"Results\": [}", "not JSON at offset 13, line 1, column 14"},
        {"nested deeper than 100", L"ioc", deep,
         "arrays and objects nested deeper than 100 at offset 111, line 1, column 112"},
        {"a number beyond a double", L"ioc", "{\"Results\": [1, 1e400]}",
         "a number beyond the range of a double at offset 16, line 1, column 17"},
        {"cut short", L"ior", "{\"routines\": [{\"routineId\": 5",
         "cut short: the text ends inside a value at "
         "offset 29, line 1, column 30"},
        {"root an array", L"ioc", "  [1]", "wrong root: the root is not an object at offset 2, line 1, column 3"},
        {"no list", L"ior", "{\"Results\": []}",
         "wrong root: the root has no \"routines\" at offset 0, line 1, column 1"},
        // CR LF is read as LF: the position counts one byte for it.
        {"list not an array", L"ioc", "{\r\n  \"Results\": {}\r\n}",
         "wrong root: \"Results\" is not an array at offset 15, line 2, column 14"},
    };
    zvtest::scratch_folder folder;
    for (const broken_case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::wstring path = folder.file(L"report.json");
        zvtest::write_file_bytes(path, each.content);
        // The module has to refuse the same bytes; otherwise the tool would report a failure that
        // the event does not have.
        EXPECT_FALSE(module_reads(each.kind, path));
        const zvtest::check_result result = check(each.kind, path);
        EXPECT_EQ(result.exit_code, 1U);
        const std::string event = std::wstring(each.kind) == L"ioc" ? "m_ioc_scan_ran" : "m_ior_scan_ran";
        EXPECT_EQ(result.line("FAIL"),
                  "FAIL  report " + utf8(path) + ": " + each.reason + " (the event gives -22); blocks " + event)
            << result.output;
    }
}

TEST(ReportCheck, AMissingOrRefusedFileIsNamedAsSuch) {
    zvtest::scratch_folder folder;
    const std::wstring missing = folder.file(L"absent.json");
    EXPECT_EQ(check(L"ioc", missing).line("FAIL"), "FAIL  report " + utf8(missing) +
                                                       ": missing: the file cannot be opened (the event gives -22); "
                                                       "blocks m_ioc_scan_ran");

    const std::wstring real = folder.file(L"real.json");
    const std::wstring second = folder.file(L"second.json");
    zvtest::write_file_bytes(real, "{\"Results\": []}");
    // The report is well formed with an array under "Results", so the refusal comes from the
    // second hard link and not from the content.
    zvtest::make_hard_link(second, real);
    EXPECT_FALSE(module_reads(L"ioc", second));
    const zvtest::check_result result = check(L"ioc", second);
    EXPECT_EQ(result.exit_code, 1U);
    // Just the word "refused" and the end of the line are compared; the wording in between is left
    // open.
    EXPECT_THAT(result.line("FAIL"), HasSubstr(": refused: "));
    EXPECT_EQ(result.line("FAIL").find("(the event gives -22); blocks m_ioc_scan_ran") == std::string::npos, false);
}

TEST(ReportCheck, AReportOverTheCapIsRefusedBeforeItIsRead) {
    zvtest::scratch_folder folder;
    const std::wstring large = folder.file(L"large.json");
    // 1ULL << 30 is 1073741824 bytes, exactly 1 GiB, and one more puts the file over the cap. A
    // sparse file has that length without its bytes being written to disk.
    zvtest::make_sparse_file(large, (1ULL << 30) + 1);
    EXPECT_FALSE(module_reads(L"ioc", large));
    const zvtest::check_result result = check(L"ioc", large);
    EXPECT_EQ(result.exit_code, 1U);
    EXPECT_EQ(result.line("FAIL"), "FAIL  report " + utf8(large) +
                                       ": larger than the reader's cap of 1 GiB (the event gives -22); "
                                       "blocks m_ioc_scan_ran")
        << result.output;
}

TEST(ReportCheck, SkippedElementsAreNotesWithTheirJsonPaths) {
    zvtest::scratch_folder folder;
    const std::wstring ioc = folder.file(L"ioc.json");
    zvtest::write_file_bytes(ioc, "{\"Results\": [5, {\"Score\": -1, \"ThreatName\": \"a\"},\n"
                                  " {\"Score\": 1, \"ThreatName\": \"b\", \"IOCs\": [{\"Value\": \"v\"}, \"x\"]},\n"
                                  " {\"Score\": 2}, {\"Score\": 3, \"ThreatName\": \"\"},\n"
                                  " {\"Score\": 4, \"ThreatName\": \"c\", \"IOCs\": \"s\"}]}");
    zvtest::check_result result = check(L"ioc", ioc);
    EXPECT_EQ(result.exit_code, 0U) << result.output;
    // The notes are compared as one block, which also fixes their order and lets no other line
    // stand between them.
    EXPECT_THAT(result.output, HasSubstr("note  Results[0] (offset 13, line 1, column 14): skipped: not an object\n"
                                         "note  Results[1] (offset 16, line 1, column 17): skipped: \"Score\" reads "
                                         "as -1, below 0\n"
                                         "note  Results[2].IOCs[1] (offset 108, line 2, column 59): skipped: not an "
                                         "object\n"
                                         "note  Results[3] (offset 116, line 3, column 2): skipped: no \"ThreatName\" "
                                         "that is a string\n"
                                         "note  Results[4] (offset 130, line 3, column 16): skipped: \"ThreatName\" is "
                                         "empty\n"
                                         "note  Results[5] (offset 203, line 4, column 42): \"IOCs\" is not an array: "
                                         "no indicators\n"))
        << result.output;
    EXPECT_EQ(result.line("ok    threat \"b\""), "ok    threat \"b\", score 1, 1 indicator(s) \"v\"");
    // An "IOCs" that is not an array costs the threat its indicators but not its place: "c" is
    // kept with 0. The "threats_found" line below names "b" alone.
    EXPECT_EQ(result.line("ok    threat \"c\""), "ok    threat \"c\", score 4, 0 indicator(s)");
    EXPECT_EQ(result.line("ok    \"threats_found\""), "ok    \"threats_found\": \"b\"");

    const std::wstring ior = folder.file(L"ior.json");
    // The elements fail one condition after another: a number below 1, a number without a routine,
    // a number as a string, "OK" in capitals, and 1 in place of true. The last one passes, with
    // 5.9 read as routine 5 and 3.7 as level 3.
    zvtest::write_file_bytes(ior, "{\"routines\": [{\"routineId\": 0}, {\"routineId\": 311}, {\"routineId\": \"5\"},"
                                  " {\"routineId\": 5, \"status\": \"OK\"}, {\"routineId\": 5, \"status\": \"ok\","
                                  " \"triggered\": 1}, {\"routineId\": 5.9, \"status\": \"ok\", \"triggered\": true,"
                                  " \"level\": 3.7}]}");
    result = check(L"ior", ior);
    EXPECT_EQ(result.exit_code, 0U) << result.output;
    EXPECT_THAT(result.line("note  routines[0]"), HasSubstr("skipped: \"routineId\" reads as 0, below 1"));
    EXPECT_THAT(result.line("note  routines[1]"), HasSubstr("skipped: \"routineId\" 311 names no routine"));
    EXPECT_THAT(result.line("note  routines[2]"), HasSubstr("skipped: no \"routineId\" that is a number"));
    EXPECT_THAT(result.line("note  routines[3]"), HasSubstr("skipped: \"status\" is not the string \"ok\""));
    EXPECT_THAT(result.line("note  routines[4]"), HasSubstr("skipped: \"triggered\" is not true"));
    EXPECT_EQ(result.line("ok    issue"), "ok    issue 5 secure.logon.disabled, category none, level 3");
    EXPECT_EQ(result.line("ok    \"count\""), "ok    \"count\" = 1");
}

// The three commands lack the kind, name an unknown kind and lack the file. Each is refused as a
// command line with exit code 2, not with the 1 of a broken report.
TEST(ReportCheck, RefusesAReportCommandWithoutKindOrFile) {
    EXPECT_EQ(zvtest::run_zvcheck(L"report x.json").exit_code, 2U);
    EXPECT_EQ(zvtest::run_zvcheck(L"report --kind=json x.json").exit_code, 2U);
    EXPECT_EQ(zvtest::run_zvcheck(L"report --kind=ioc").exit_code, 2U);
}

} // namespace
