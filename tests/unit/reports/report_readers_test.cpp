// The scan-report readers: IoC and IoR documents of every shape the readers
// must accept, skip or refuse, the result-file loader, and the routine names.
#include "common/report_file.h"
#include "common/scan_reports.h"

#include "test_files.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using orvik::ior_report;
using orvik::ioc_report;

// One scratch file per test, rewritten for every document.
class report_file {
public:
    // Returns the stored path so that a call can be chained into c_str(). The pointer stays valid
    // as long as this object lives, because it points into path_ and not into a temporary.
    const std::wstring& write(const std::string& bytes) {
        zvtest::write_file_bytes(path_, bytes);
        return path_;
    }
    const std::wstring& path() const { return path_; }

private:
    // Must stay declared before path_, whose initializer calls folder_.file(). Members are
    // initialized in declaration order, so swapping the two would use a folder that is not yet
    // constructed.
    zvtest::scratch_folder folder_;
    std::wstring path_ = folder_.file(L"report.json");
};

// ---------------------------------------------------------------------------
// IoC reports

struct expected_threat {
    std::wstring name;
    std::int32_t score;
    std::vector<std::string> values;
};

struct ioc_case {
    const char* name;
    std::string document;
    // False means that the whole document is refused, and the fields after it are then not looked
    // at. True with an empty threat list means that the document is a report whose elements, if it
    // has them, were skipped.
    bool read;
    std::vector<expected_threat> threats;
    // The default lets a row leave the version out, which then demands that the report's version
    // is empty. This is also how a "ctc_version" of the wrong kind is checked.
    std::wstring version = {};
};

// GoogleTest prints a parameter through this operator when it describes a test, so a failing row
// shows its short name instead of a dump of the object's bytes.
std::ostream& operator<<(std::ostream& out, const ioc_case& c) { return out << c.name; }

// A report whose objects nest `depth` levels deep, the root included.
std::string nested_objects(int depth) {
    // The root counts as level 1, and the loop adds depth - 1 objects under "x", each the value of
    // an empty key. For depth 3 the tail is "x":{"":{"":1}} inside the root. The "Results" branch
    // goes down just three levels (root, array, element), so for the depths of 100 and 101 used
    // below it is the "x" branch that meets the limit.
    std::string text = R"({"Results":[{"Score":1,"ThreatName":"a"}],"x":)";
    for (int i = 1; i < depth; ++i) text += R"({"":)";
    text += "1";
    for (int i = 1; i < depth; ++i) text += "}";
    // The loop closes the objects under "x"; this last brace closes the root.
    return text + "}";
}

// Two kinds of failure are kept apart. A score that breaks the rule drops its element and the
// report is still read, whereas a number too large for a double, such as 1e400, refuses the
// document even under an unrelated key. Scores are cut toward zero before the range is judged:
// -0.5 becomes 0 and is kept, -1 is skipped, 2147483647.9 becomes 2147483647 and is kept,
// 2147483648 is skipped. Among repeated keys the last one decides, even when it has the wrong kind
// and so undoes a good earlier one.
const std::vector<ioc_case> ioc_cases = {
    // The root and "Results".
    {"RootArray", R"([{"Results":[]}])", false, {}},
    {"RootNull", "null", false, {}},
    {"RootString", R"("Results")", false, {}},
    {"OnlyEmptyResults", R"({"Results":[]})", true, {}},
    {"VersionRead", R"({"ctc_version":"4.12.0.1187","Results":[]})", true, {}, L"4.12.0.1187"},
    {"VersionNumberIgnored", R"({"ctc_version":7,"Results":[]})", true, {}},
    {"ResultsObject", R"({"ctc_version":"1.0","Results":{}})", false, {}},
    {"ResultsString", R"({"Results":"[]"})", false, {}},
    {"ResultsNull", R"({"Results":null})", false, {}},
    {"ResultsMissing", R"({"ctc_version":"1.0"})", false, {}},
    {"ResultsLowerCase", R"({"results":[{"Score":1,"ThreatName":"x"}]})", false, {}},
    // Scores by the number rule.
    {"ScoreInteger", R"({"Results":[{"Score":85,"ThreatName":"a"}]})", true, {{L"a", 85, {}}}},
    {"ScoreNegativeSkipped", R"({"Results":[{"Score":-1,"ThreatName":"a"}]})", true, {}},
    {"ScoreMinusHalfIsZero", R"({"Results":[{"Score":-0.5,"ThreatName":"a"}]})", true, {{L"a", 0, {}}}},
    {"ScoreTruncated",
     R"({"Results":[{"Score":3.9,"ThreatName":"a"},{"Score":7.9,"ThreatName":"b"}]})",
     true,
     {{L"a", 3, {}}, {L"b", 7, {}}}},
    {"ScoreExponent", R"({"Results":[{"Score":1e2,"ThreatName":"a"}]})", true, {{L"a", 100, {}}}},
    {"ScoreStringSkipped", R"({"Results":[{"Score":"5","ThreatName":"a"}]})", true, {}},
    {"ScoreBooleanSkipped", R"({"Results":[{"Score":true,"ThreatName":"a"}]})", true, {}},
    {"ScoreMissingSkipped", R"({"Results":[{"ThreatName":"a"}]})", true, {}},
    {"ScoreThreeThousandMillionSkipped", R"({"Results":[{"Score":3000000000,"ThreatName":"a"}]})", true, {}},
    {"ScoreLargestKept",
     R"({"Results":[{"Score":2147483647,"ThreatName":"a"},{"Score":2147483647.9,"ThreatName":"b"}]})",
     true,
     {{L"a", 2147483647, {}}, {L"b", 2147483647, {}}}},
    {"ScoreOnePastLargestSkipped", R"({"Results":[{"Score":2147483648,"ThreatName":"a"}]})", true, {}},
    {"ScoreHugeRealSkipped",
     R"({"Results":[{"Score":1e300,"ThreatName":"a"},{"Score":-1e300,"ThreatName":"b"}]})",
     true,
     {}},
    {"ScoreHugeIntegerSkipped", R"({"Results":[{"Score":9223372036854775807,"ThreatName":"a"}]})", true, {}},
    {"ScoreBeyondInt64Skipped", R"({"Results":[{"Score":99999999999999999999,"ThreatName":"a"}]})", true, {}},
    {"ScoreBeyondDoubleFails", R"({"Results":[{"Score":1e400,"ThreatName":"a"}]})", false, {}},
    {"NegativeBeyondDoubleFails", R"({"Results":[],"x":-1e400})", false, {}},
    // Threat names.
    {"ThreatNameEmptyDropped", R"({"Results":[{"Score":1,"ThreatName":"","IOCs":[{"Value":"a"}]}]})", true, {}},
    {"ThreatNameMissingSkipped", R"({"Results":[{"Score":1,"IOCs":[{"Value":"a"}]}]})", true, {}},
    {"ThreatNameNumberSkipped", R"({"Results":[{"Score":1,"ThreatName":5}]})", true, {}},
    {"KeysInOtherCaseSkipped", R"({"Results":[{"score":1,"threatname":"a"},{"Score":1,"threatName":"b"}]})", true, {}},
    {"ThreatNameEscapes",
     R"({"Results":[{"Score":1,"ThreatName":"J\u00f6rg \u4e0b\ud83d\ude00"}]})",
     true,
     {{L"J\u00f6rg \u4e0b\U0001F600", 1, {}}}},
    {"ThreatNameNulEscapeEndsText", R"({"Results":[{"Score":1,"ThreatName":"ab\u0000cd"}]})", true, {{L"ab", 1, {}}}},
    // Elements that are no objects.
    {"ElementsNotObjectsSkipped",
     R"({"Results":[5,"x",null,true,[{"Score":1,"ThreatName":"deep"}],{"Score":2,"ThreatName":"kept"}]})",
     true,
     {{L"kept", 2, {}}}},
    // Indicators.
    {"NoIocs", R"({"Results":[{"Score":1,"ThreatName":"a"}]})", true, {{L"a", 1, {}}}},
    {"IocsString", R"({"Results":[{"Score":1,"ThreatName":"a","IOCs":"b"}]})", true, {{L"a", 1, {}}}},
    {"IocsObject", R"({"Results":[{"Score":1,"ThreatName":"a","IOCs":{"Value":"b"}}]})", true, {{L"a", 1, {}}}},
    {"IocsMixed",
     R"({"Results":[{"Score":1,"ThreatName":"a","IOCs":[{"Value":"a"},"b",{}]}]})",
     true,
     {{L"a", 1, {"a", ""}}}},
    {"IocValueWrongKinds",
     R"({"Results":[{"Score":1,"ThreatName":"a","IOCs":[{"Value":5},{"Value":null},{"value":"x"},{"Value":["y"]}]}]})",
     true,
     {{L"a", 1, {"", "", "", ""}}}},
    {"IocOtherFieldsIgnored",
     R"({"Results":[{"Score":1,"ThreatName":"a","IOCs":[{"IOCType":1,"IOCValue":"v","Type":2,"Value":"w"}]}]})",
     true,
     {{L"a", 1, {"w"}}}},
    {"IocValueEscapesAreUtf8",
     R"({"Results":[{"Score":1,"ThreatName":"a","IOCs":[{"Value":"\u00e9\u4e2d\ud83d\ude00\n\"\\"}]}]})",
     true,
     {{L"a", 1, {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\n\"\\"}}}},
    // Strings are decoded where they stand in the text: escapes in a skipped
    // element, in an "IOCs" that a later one replaces, and runs of plain bytes
    // longer than eight on either side of an escape leave every kept text whole.
    {"IocEscapesAroundPlainRuns",
     R"({"Results":[{"Score":-1,"ThreatName":"skipped\\name","IOCs":[{"Value":"skipped\\value"}]},)"
     R"({"IOCs":[{"Value":"replaced\\value"}],"ThreatName":"B\u00e4r of the long name","Score":2,)"
     R"("IOCs":[{"Value":"C:\\Users\\Public\\long-file-name.exe"},{"Value":"\"quoted\" and \/slash"},)"
     R"({"Value":"plain-value-longer-than-eight"}]}],"ctc_version":"v\u0031.2"})",
     true,
     {{L"B\u00e4r of the long name",
       2,
       {"C:\\Users\\Public\\long-file-name.exe", "\"quoted\" and /slash", "plain-value-longer-than-eight"}}},
     L"v1.2"},
    {"IocValueRawUtf8",
     "{\"Results\":[{\"Score\":1,\"ThreatName\":\"a\",\"IOCs\":[{\"Value\":\"\xC3\xA9\"}]}]}",
     true,
     {{L"a", 1, {"\xC3\xA9"}}}},
    // Keys: exact and the last occurrence wins.
    {"DuplicateScoreLastWins", R"({"Results":[{"Score":1,"ThreatName":"a","Score":2}]})", true, {{L"a", 2, {}}}},
    {"DuplicateScoreLastNegative", R"({"Results":[{"Score":1,"ThreatName":"a","Score":-2}]})", true, {}},
    {"DuplicateResultsLastArray", R"({"Results":5,"Results":[{"Score":1,"ThreatName":"a"}]})", true, {{L"a", 1, {}}}},
    {"DuplicateResultsLastNotArray", R"({"Results":[{"Score":1,"ThreatName":"a"}],"Results":5})", false, {}},
    // A name met in an earlier "Results" is converted again for the last one.
    {"DuplicateResultsRepeatNames",
     R"({"Results":[{"Score":1,"ThreatName":"b"},{"Score":2,"ThreatName":"a"}],)"
     R"("Results":[{"Score":3,"ThreatName":"a"},{"Score":4,"ThreatName":"c"},{"Score":5,"ThreatName":"a"}]})",
     true,
     {{L"a", 3, {}}, {L"c", 4, {}}, {L"a", 5, {}}}},
    // Repeated names: the same text however it is written, escapes decoded.
    {"RepeatedNamesEscapedOrNot",
     R"({"Results":[{"Score":1,"ThreatName":"G\u00e9n"},{"Score":2,"ThreatName":"Gén"},)"
     R"({"Score":3,"ThreatName":"G\u00e9n","IOCs":[{"Value":"v"}]},{"Score":-1,"ThreatName":"Gén"},)"
     R"({"Score":4,"ThreatName":"Gen"}]})",
     true,
     {{L"G\u00e9n", 1, {}}, {L"G\u00e9n", 2, {}}, {L"G\u00e9n", 3, {"v"}}, {L"Gen", 4, {}}}},
    {"DuplicateResultsBothArrays",
     R"({"Results":[{"Score":1,"ThreatName":"a"}],"ctc_version":"1","Results":[{"Score":2,"ThreatName":"b"}]})",
     true,
     {{L"b", 2, {}}},
     L"1"},
    {"DuplicateVersionLastNotString", R"({"ctc_version":"1","Results":[],"ctc_version":2})", true, {}},
    {"DuplicateThreatNameLastWins",
     R"({"Results":[{"Score":1,"ThreatName":"a","ThreatName":"b"},{"Score":1,"ThreatName":"c","ThreatName":1}]})",
     true,
     {{L"b", 1, {}}}},
    {"DuplicateIocsLastWins",
     R"({"Results":[{"Score":1,"ThreatName":"a","IOCs":[{"Value":"x"}],"IOCs":[{"Value":"y"},{}]},)"
     R"({"Score":1,"ThreatName":"b","IOCs":[{"Value":"x"}],"IOCs":"none"}]})",
     true,
     {{L"a", 1, {"y", ""}}, {L"b", 1, {}}}},
    {"DuplicateValueLastWins",
     R"({"Results":[{"Score":1,"ThreatName":"a","IOCs":[{"Value":"x","Value":"y"},{"Value":"x","Value":[]}]}]})",
     true,
     {{L"a", 1, {"y", ""}}}},
    // Order and repetition.
    {"DocumentOrderKept",
     R"({"Results":[{"Score":3,"ThreatName":"c"},{"Score":1,"ThreatName":"a"},{"Score":2,"ThreatName":"c"}]})",
     true,
     {{L"c", 3, {}}, {L"a", 1, {}}, {L"c", 2, {}}}},
    // The text around the value.
    {"ByteOrderMarkFails", "\xEF\xBB\xBF{\"Results\":[]}", false, {}},
    {"LeadingWhitespace", " \r\n\t {\"Results\":[]}", true, {}},
    {"TrailingTextIgnored",
     R"({"Results":[{"Score":1,"ThreatName":"a"}]} trailing {"Results":5 garbage)",
     true,
     {{L"a", 1, {}}}},
    {"SecondObjectIgnored", R"({"Results":[]}{"Results":[{"Score":1,"ThreatName":"a"}]})", true, {}},
    {"CrLfLineEnds", "{\r\n\"Results\":\r\n[{\"Score\":1,\r\n\"ThreatName\":\"a\"}]\r\n}\r\n", true, {{L"a", 1, {}}}},
    {"WhitespaceOnlyFails", " \r\n\t ", false, {}},
    {"TruncatedFails", R"({"Results":[{"Score":1,"ThreatName":"a"})", false, {}},
    {"NotJsonFails", "Results: none", false, {}},
    {"NulByteEndsText", std::string("{\"Results\":[]}\0{{{", 18), true, {}},
    {"NulByteInsideValueFails", std::string("{\"Results\"\0:[]}", 15), false, {}},
    {"DeepNestingInsideLimitRead",
     R"({"Results":[{"Score":1,"ThreatName":"a","x":[[[[[[[[[[{"y":{"z":[]}}]]]]]]]]]]}]})",
     true,
     {{L"a", 1, {}}}},
    {"NestingAtLimitRead", nested_objects(100), true, {{L"a", 1, {}}}},
    {"NestingPastLimitFails", nested_objects(101), false, {}},
    {"BracketsInStringsNotCounted",
     R"({"Results":[{"Score":1,"ThreatName":"[[{{\"[{"}],"x":")" + std::string(500, '[') + R"("})",
     true,
     {{L"[[{{\"[{", 1, {}}}},
};

// The parameterized tests register under the prefix given at the instantiation, as
// Documents/IocReader. The plain TEST further down that also names IocReader therefore belongs to
// a separate suite and needs no parameter.
class IocReader : public testing::TestWithParam<ioc_case> {};

TEST_P(IocReader, ReadsDocument) {
    const ioc_case& c = GetParam();
    report_file file;
    ioc_report report;
    // The document goes through a real file, so the loader's rules take part in the answer: CR LF
    // is turned into LF and a NUL byte ends the text before the JSON is looked at. The row
    // "NulByteEndsText" depends on this, since the bytes after its NUL are not valid JSON.
    ASSERT_EQ(orvik::read_ioc_report(report, file.write(c.document).c_str()), c.read);
    if (!c.read) return; // the caller discards the report
    EXPECT_EQ(report.ctc_version, c.version);
    // A fatal assertion, because the loop below indexes the report with the positions of the
    // expected list. A shorter report would otherwise be read past its end.
    ASSERT_EQ(report.results().size(), c.threats.size());
    for (std::size_t i = 0; i < c.threats.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(report.results()[i].threat_name, c.threats[i].name);
        EXPECT_EQ(report.results()[i].score, c.threats[i].score);
        // The values are gathered into strings of their own so that one comparison covers their
        // number, order and content. An indicator without a usable "Value" still counts and shows
        // up here as an empty string.
        std::vector<std::string> values;
        for (const auto& ioc : report.results()[i].iocs) values.emplace_back(ioc.value);
        EXPECT_EQ(values, c.threats[i].values);
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, IocReader, testing::ValuesIn(ioc_cases),
                         [](const testing::TestParamInfo<ioc_case>& test) {
                             // The row's name becomes part of the test's name. GoogleTest requires
                             // these to be unique within an instantiation, so a new row needs a
                             // name that no other row of its table has.
                             return zvtest::case_name(test.param.name);
                         });

// Threat names repeat from a small pool in real reports: every result of one
// name views one stored text, however many results there are.
TEST(IocReader, RepeatedNamesShareOneStoredText) {
    // The 3000 results take their names from Trojan.0 to Trojan.299 in turn, so each name occurs
    // ten times and its occurrences lie 300 results apart. Sharing that merely compared a name
    // with the one before it would not pass.
    std::string document = R"({"Results":[)";
    constexpr int results = 3000;
    for (int i = 0; i < results; ++i)
        document += (i ? "," : "") + std::string(R"({"Score":1,"ThreatName":"Trojan.)") + std::to_string(i % 300) +
                    R"(","IOCs":[{"Value":"x"}]})";
    document += "]}";
    ioc_report report;
    // Parses from memory, without the file loader, since just the storage of the names is of
    // interest here.
    ASSERT_TRUE(orvik::parse_ioc_report(report, document));
    ASSERT_EQ(report.results().size(), static_cast<std::size_t>(results));
    // A set of pointers compares addresses and not text, so two equal names stored in two places
    // count as two entries.
    std::set<const wchar_t*> stored;
    for (int i = 0; i < results; ++i) {
        const std::wstring_view name = report.results()[static_cast<std::size_t>(i)].threat_name;
        ASSERT_EQ(name, L"Trojan." + std::to_wstring(i % 300));
        // Reads one character past the view on purpose. The stored text must carry a terminator
        // there, so that name.data() can also be used as a C string; a view cut out of a longer
        // text would fail here.
        ASSERT_EQ(name.data()[name.size()], L'\0');
        stored.insert(name.data());
    }
    // One address for each of the 300 names. A copy made for every result would give 3000.
    EXPECT_EQ(stored.size(), 300U);
}

// ---------------------------------------------------------------------------
// IoR reports

struct expected_routine {
    std::int32_t id;
    // The name is not part of the JSON documents below. The reader has to supply it from the
    // identifier, so a row checks the reader and the name table together.
    std::wstring name;
    // For this field and the level, -1 stands for a member that is absent or is no number. A
    // document that gives -1 itself yields the same result, so the two cannot be told apart
    // afterwards.
    std::int32_t category;
    std::int32_t level;
};

struct ior_case {
    const char* name;
    std::string document;
    bool read;
    std::vector<expected_routine> routines;
    std::wstring version = {};
};

std::ostream& operator<<(std::ostream& out, const ior_case& c) { return out << c.name; }

// A routine element that is kept, with `extra` members in front.
std::string ok_routine(const std::string& id, const std::string& extra = {}) {
    // The identifier is pasted in as raw JSON, which lets a row pass 7.9, 2.81e2 or a quoted
    // string. `extra` is pasted too and must end with its own comma: "level":1, with the
    // identifier 9 gives {"level":1,"routineId":9,"status":"ok","triggered":true}.
    return "{" + extra + R"("routineId":)" + id + R"(,"status":"ok","triggered":true})";
}
// Joins the elements as they stand, without checking that they are objects, so rows can put
// numbers, null or nested arrays into the list. The comma goes in front of each element but the
// first, which leaves none trailing.
std::string routines(const std::vector<std::string>& elements) {
    std::string text = R"({"routines":[)";
    for (std::size_t i = 0; i < elements.size(); ++i) text += (i ? "," : "") + elements[i];
    return text + "]}";
}

// The smallest 32-bit value, written as a subtraction because 2147483648 does not fit an int and
// the minus sign is applied only after the literal. The reader gives it for a category or level
// that is a number outside the 32-bit range, such as 1e10 or -2147483649.
constexpr std::int32_t out_of_range = -2147483647 - 1;

// An element is kept when its identifier, cut toward zero, lies from 1 to 310, its status is
// exactly "ok" and "triggered" is the JSON value true; 1 or "true" will not do. The identifier
// 4294967301 is 2^32 + 5, so a conversion that wrapped around would wrongly find routine 5.
// Category and level do not decide whether an element is kept: 3.7 gives 3, -2.9 gives -2, and a
// string gives -1. With repeated keys the last counts, so "level":2 followed by "level":"x" ends
// as -1, not 2.
const std::vector<ior_case> ior_cases = {
    // The root and "routines".
    {"RootArray", R"([{"routines":[]}])", false, {}},
    {"RootNull", "null", false, {}},
    {"OnlyEmptyRoutines", R"({"routines":[]})", true, {}},
    {"VersionRead", R"({"ctc_version":"4.12","routines":[]})", true, {}, L"4.12"},
    {"VersionNumberIgnored", R"({"ctc_version":4.12,"routines":[]})", true, {}},
    {"RoutinesObject", R"({"ctc_version":"4.12","routines":{}})", false, {}},
    {"RoutinesMissing", R"({"Results":[]})", false, {}},
    {"RoutinesOtherCase", R"({"Routines":[]})", false, {}},
    {"ByteOrderMarkFails", "\xEF\xBB\xBF{\"routines\":[]}", false, {}},
    {"TrailingTextIgnored", routines({ok_routine("5")}) + "\n]]]} more", true, {{5, L"secure.logon.disabled", -1, -1}}},
    {"WhitespaceOnlyFails", "\n\n", false, {}},
    {"NumberBeyondDoubleFails", routines({ok_routine("5", R"("score":1e400,)")}), false, {}},
    // Identifiers.
    {"MinimalRoutine", routines({ok_routine("5")}), true, {{5, L"secure.logon.disabled", -1, -1}}},
    {"IdZeroSkipped", routines({ok_routine("0")}), true, {}},
    {"IdNegativeSkipped", routines({ok_routine("-1"), ok_routine("-3")}), true, {}},
    {"IdMinusHalfSkipped", routines({ok_routine("-0.5")}), true, {}},
    {"IdPastTableSkipped", routines({ok_routine("311"), ok_routine("100000")}), true, {}},
    {"IdLastKept", routines({ok_routine("310")}), true, {{310, L"spring.cloud.functions.cve_spring4shell", -1, -1}}},
    {"IdFirstKept", routines({ok_routine("1")}), true, {{1, L"task.manager.disabled", -1, -1}}},
    {"IdTruncated",
     routines({ok_routine("7.9"), ok_routine("3.9")}),
     true,
     {{7, L"uac.insecure", -1, -1}, {3, L"telnet.service.enabled", -1, -1}}},
    {"IdExponent", routines({ok_routine("2.81e2")}), true, {{281, L"password not required", -1, -1}}},
    {"IdString", routines({ok_routine(R"("5")")}), true, {}},
    {"IdOutOfRangeSkipped", routines({ok_routine("3000000000"), ok_routine("4294967301")}), true, {}},
    {"IdMissing", routines({R"({"status":"ok","triggered":true})"}), true, {}},
    {"IdRetiredKept", routines({ok_routine("290")}), true, {{290, L"__obsoleted__.290", -1, -1}}},
    // Status.
    {"StatusCapitals", routines({R"({"routineId":5,"status":"OK","triggered":true})"}), true, {}},
    {"StatusTrailingSpace", routines({R"({"routineId":5,"status":"ok ","triggered":true})"}), true, {}},
    {"StatusAbsent", routines({R"({"routineId":5,"triggered":true})"}), true, {}},
    {"StatusNumber", routines({R"({"routineId":5,"status":1,"triggered":true})"}), true, {}},
    {"StatusWithNul", routines({R"({"routineId":5,"status":"ok\u0000","triggered":true})"}), true, {}},
    {"StatusError", routines({R"({"routineId":5,"status":"error","triggered":true})"}), true, {}},
    // Triggered.
    {"TriggeredFalse", routines({R"({"routineId":5,"status":"ok","triggered":false})"}), true, {}},
    {"TriggeredNumber", routines({R"({"routineId":5,"status":"ok","triggered":1})"}), true, {}},
    {"TriggeredString", routines({R"({"routineId":5,"status":"ok","triggered":"true"})"}), true, {}},
    {"TriggeredAbsent", routines({R"({"routineId":5,"status":"ok"})"}), true, {}},
    // Category and level.
    {"CategoryAndLevel",
     routines({ok_routine("5", R"("category":2,"level":3.7,)")}),
     true,
     {{5, L"secure.logon.disabled", 2, 3}}},
    {"CategoryString",
     routines({ok_routine("5", R"("category":"2","level":null,)")}),
     true,
     {{5, L"secure.logon.disabled", -1, -1}}},
    {"CategoryMinusOneGiven",
     routines({ok_routine("5", R"("category":-1,"level":0,)")}),
     true,
     {{5, L"secure.logon.disabled", -1, 0}}},
    {"CategoryOutOfRange",
     routines({ok_routine("5", R"("category":1e10,"level":-2147483649,)")}),
     true,
     {{5, L"secure.logon.disabled", out_of_range, out_of_range}}},
    {"LevelNegativeReal",
     routines({ok_routine("5", R"("level":-2.9,)")}),
     true,
     {{5, L"secure.logon.disabled", -1, -2}}},
    // Repetition, order, duplicate keys, elements that are no objects.
    {"SameIdTwice",
     routines({ok_routine("9", R"("level":1,)"), ok_routine("2"), ok_routine("9", R"("level":2,)")}),
     true,
     {{9, L"lm.hash.enabled", -1, 1}, {2, L"smart.card.service.enabled", -1, -1}, {9, L"lm.hash.enabled", -1, 2}}},
    {"DuplicateStatusLastWins",
     routines({R"({"routineId":5,"status":"ok","triggered":true,"status":"no"})",
               R"({"routineId":6,"status":"no","triggered":true,"status":"ok"})"}),
     true,
     {{6, L"uac.disabled", -1, -1}}},
    {"DuplicateIdLastWins",
     routines({R"({"routineId":5,"status":"ok","triggered":true,"routineId":282})"}),
     true,
     {{282, L"password not expire", -1, -1}}},
    {"DuplicateRoutinesBothArrays",
     R"({"routines":[)" + ok_routine("5") + R"(],"routines":[)" + ok_routine("6") + "]}",
     true,
     {{6, L"uac.disabled", -1, -1}}},
    {"DuplicateRoutinesLastNotArray", R"({"routines":[)" + ok_routine("5") + R"(],"routines":null})", false, {}},
    {"DuplicateTriggeredAndLevelLastWins",
     routines({R"({"routineId":5,"status":"ok","triggered":true,"triggered":false})",
               R"({"routineId":6,"status":"ok","triggered":false,"triggered":true,"level":2,"level":"x"})"}),
     true,
     {{6, L"uac.disabled", -1, -1}}},
    {"ElementsNotObjectsSkipped",
     routines({"5", R"("x")", "null", "[" + ok_routine("5") + "]", ok_routine("6")}),
     true,
     {{6, L"uac.disabled", -1, -1}}},
};

// Kept apart from IocReader because the parameter type belongs to the fixture: GetParam() returns
// the row type named here.
class IorReader : public testing::TestWithParam<ior_case> {};

TEST_P(IorReader, ReadsDocument) {
    const ior_case& c = GetParam();
    report_file file;
    ior_report report;
    // The answer is checked before anything else. For a refused document the test ends on the next
    // line, as the rows for refusals state no expected content.
    ASSERT_EQ(orvik::read_ior_report(report, file.write(c.document).c_str()), c.read);
    if (!c.read) return;
    EXPECT_EQ(report.ctc_version, c.version);
    // The sizes have to agree before the loop, which uses one index for both lists. Matching by
    // position also checks that document order is kept, for example when identifier 9 appears on
    // both sides of identifier 2.
    ASSERT_EQ(report.routines.size(), c.routines.size());
    for (std::size_t i = 0; i < c.routines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(report.routines[i].routine_id, c.routines[i].id);
        // Compares the name with the literal in the row and not with a lookup in the table, so a
        // wrong entry in the table shows up here as well.
        EXPECT_EQ(report.routines[i].routine_name, c.routines[i].name);
        EXPECT_EQ(report.routines[i].category, c.routines[i].category);
        EXPECT_EQ(report.routines[i].level, c.routines[i].level);
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, IorReader, testing::ValuesIn(ior_cases),
                         [](const testing::TestParamInfo<ior_case>& test) {
                             return zvtest::case_name(test.param.name);
                         });

// ---------------------------------------------------------------------------
// Files that cannot be read

TEST(ReportFiles, MissingEmptyOrUnnamedFilesAreNotRead) {
    report_file file;
    // Nothing has been written yet, and the suffix keeps this path apart from the one that write()
    // fills later, so the file stays missing throughout the test.
    const std::wstring missing = file.path() + L".missing";
    // The same two objects serve all the calls. This is enough here because the calls are expected
    // to fail and their answers alone are checked.
    ioc_report ioc;
    ior_report ior;
    EXPECT_FALSE(orvik::read_ioc_report(ioc, missing.c_str()));
    EXPECT_FALSE(orvik::read_ior_report(ior, missing.c_str()));
    EXPECT_FALSE(orvik::read_ioc_report(ioc, L""));
    EXPECT_FALSE(orvik::read_ior_report(ior, nullptr));
    // Creates a file of zero bytes. This is a different case from the missing file above: the path
    // can be opened, but there is no text in it to parse.
    file.write("");
    EXPECT_FALSE(orvik::read_ioc_report(ioc, file.path().c_str()));
    EXPECT_FALSE(orvik::read_ior_report(ior, file.path().c_str()));
    // A folder is no report either.
    zvtest::scratch_folder folder;
    EXPECT_FALSE(orvik::read_ioc_report(ioc, folder.path().c_str()));
}

TEST(ReportFiles, TextFileReadInTextMode) {
    report_file file;
    // A marker that shows whether a refused read touched the caller's string. It has to survive
    // the empty file, the empty path, the null path and the missing file, and is checked again
    // after the last of them.
    std::string content = "unchanged";
    EXPECT_FALSE(orvik::read_text_file(file.write("").c_str(), content));
    EXPECT_EQ(content, "unchanged");
    EXPECT_FALSE(orvik::read_text_file(L"", content));
    EXPECT_FALSE(orvik::read_text_file(nullptr, content));
    EXPECT_FALSE(orvik::read_text_file((file.path() + L".missing").c_str(), content));
    EXPECT_EQ(content, "unchanged");

    // CR LF arrives as LF, so the text is shorter than the file.
    ASSERT_TRUE(orvik::read_text_file(file.write("a\r\nb\r\n").c_str(), content));
    // The six bytes of the file arrive as four characters. Code that compares a text's length with
    // the file's size has to allow for this.
    EXPECT_EQ(content, "a\nb\n");
    // A NUL byte ends the text.
    ASSERT_TRUE(orvik::read_text_file(file.write(std::string("ab\0cd", 5)).c_str(), content));
    // The length is passed to the std::string constructor because a plain literal would end at its
    // first NUL, and the file would then hold just "ab".
    EXPECT_EQ(content, "ab");
    // A file that starts with NUL is read, as empty text.
    content = "x";
    // Success with empty text differs from the empty file above, which is refused and leaves the
    // string alone. Setting "x" first proves that a successful read replaces the old content even
    // when the new text has no characters.
    ASSERT_TRUE(orvik::read_text_file(file.write(std::string("\0z", 2)).c_str(), content));
    EXPECT_EQ(content, "");
    // Bytes are kept as they are (no conversion of UTF-8).
    ASSERT_TRUE(orvik::read_text_file(file.write("\xEF\xBB\xBF\xC3\xA9").c_str(), content));
    // The byte order mark is handed on with the text. The report readers then meet it in front of
    // the opening brace, which is why their "ByteOrderMarkFails" rows expect a refusal.
    EXPECT_EQ(content, "\xEF\xBB\xBF\xC3\xA9");
}

// The runtime's text mode, as it reads: each CR LF becomes LF (also where the
// pair straddles the 4,096-byte stream buffer), any other CR stays, and a
// Ctrl-Z ends the text. Past the buffer, the raw bytes that the squeezing
// leaves behind the text are no part of it.
TEST(ReportFiles, TextModeRules) {
    struct text_case {
        const char* name;
        std::string file;
        std::string text;
    };
    // With 4095 bytes in front, a following CR is byte 4096, the last one of the first buffer, and
    // the LF is the first byte of the next. The pair can then be recognized only by looking past
    // the buffer's end. The row with "z" after the CR checks that the same look ahead does not
    // lose a lone CR.
    const std::string a4095(4095, 'a');
    // 3000 lines of 6 bytes make 18,000 bytes, which is more than four buffers of 4,096. As text
    // they shrink to 15,000 characters, so 3,000 bytes are squeezed out before the tail of the
    // file is reached.
    const std::string crlf_lines = [] {
        std::string lines;
        for (int i = 0; i < 3000; ++i) lines += "line\r\n";
        return lines;
    }();
    // The literals with \x1a are split in two because a hexadecimal escape takes in as many hex
    // digits as follow. Unsplit, the "cd" behind it would be read as part of the escape.
    const text_case cases[] = {
        {"lone CR kept", "a\rb\r\r\nc\r", "a\rb\r\nc\r"},
        {"CR LF across the buffer", a4095 + "\r\nz", a4095 + "\nz"},
        {"lone CR at the buffer's end", a4095 + "\rz", a4095 + "\rz"},
        {"Ctrl-Z ends the text",
         "ab\x1a"
         "cd",
         "ab"},
        {"Ctrl-Z past the buffer",
         crlf_lines + "\x1a"
                      "tail",
         [&] {
             std::string lines;
             for (int i = 0; i < 3000; ++i) lines += "line\n";
             return lines;
         }()},
        {"many CR LF past the buffer", crlf_lines + "end",
         [&] {
             std::string lines;
             for (int i = 0; i < 3000; ++i) lines += "line\n";
             return lines + "end";
         }()},
    };
    report_file file;
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that text left by one case cannot make the next one pass.
        std::string content;
        ASSERT_TRUE(orvik::read_text_file(file.write(c.file).c_str(), content));
        EXPECT_EQ(content, c.text);
    }
}

TEST(ReportFiles, LargeReportReadWhole) {
    // The version stands in front of more than a megabyte of routines, so the check at the end of
    // the test shows that it outlasts the reading of the whole list.
    std::string document = R"({"ctc_version":"big","routines":[)";
    const int count = 20000;
    // i % 310 + 1 runs through 1 to 310 and starts over, so the identifiers stay within the table
    // and no element is skipped. That makes the expected size equal to the count.
    for (int i = 0; i < count; ++i)
        document += (i ? ",\r\n" : "") + ok_routine(std::to_string(i % 310 + 1), R"("category":1,"level":2,)");
    document += "]}";
    report_file file;
    ior_report report;
    ASSERT_TRUE(orvik::read_ior_report(report, file.write(document).c_str()));
    ASSERT_EQ(report.routines.size(), static_cast<std::size_t>(count));
    // The last element has i = 19999, and 19999 % 310 + 1 = 160. A list that was cut short or out
    // of order at its end would show another identifier here.
    EXPECT_EQ(report.routines.back().routine_id, (count - 1) % 310 + 1);
    EXPECT_EQ(report.ctc_version, L"big");
}

// ---------------------------------------------------------------------------
// The routine names

TEST(RoutineNames, TableHoldsEveryKnownRoutine) {
    // The identifier is the index into the table: 310 routines and an empty entry at 0, which is
    // no valid identifier. The size is asserted first because the loop takes its bound from the
    // table, and a short table would simply be checked less.
    ASSERT_EQ(orvik::routine_names.size(), 311u);
    EXPECT_TRUE(orvik::routine_names[0].empty());
    std::set<std::wstring_view> seen;
    for (std::size_t id = 1; id < orvik::routine_names.size(); ++id) {
        const std::wstring_view name = orvik::routine_names[id];
        SCOPED_TRACE(id);
        EXPECT_FALSE(name.empty());
        // insert() reports false when the name is already in the set, so two identifiers with one
        // name fail here, at the second of them.
        EXPECT_TRUE(seen.insert(name).second) << "repeated name";
        // Names consist of lower-case letters, digits and four punctuation characters, the space
        // among them because of entries such as "password not required". An upper-case letter
        // fails the test.
        for (const wchar_t c : name)
            EXPECT_TRUE((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'.' || c == L'_' || c == L'-' ||
                        c == L' ')
                << "unexpected character";
        // Ties the lookup function to the table, so that the checks made on the table's entries
        // hold for what callers of routine_name get.
        EXPECT_EQ(orvik::routine_name(static_cast<std::int32_t>(id)), name);
    }
}

TEST(RoutineNames, KnownEntries) {
    // Fixed pairs guard against a shifted table. An entry inserted or lost in the middle would
    // keep the names unique and well formed, yet give the identifiers behind it the wrong names.
    const std::vector<std::pair<std::int32_t, std::wstring_view>> entries = {
        {1, L"task.manager.disabled"},
        {5, L"secure.logon.disabled"},
        {10, L"blank.passwords.enabled"},
        {11, L"anonymous.sam.enumeration.enabled"},
        {83, L"internet.explorer.prevent.active.x.install.disabled"},
        {120, L"internet.settings.launch.app.and.files.iframe.enabled"},
        {207, L"ior.id.office.word.11.macro"},
        {241, L"ior.id.office.outlook.16.macro"},
        {267, L"smb.v3.server.compression.cve-2020-0796"},
        {281, L"password not required"},
        {282, L"password not expire"},
        {286, L"__obsoleted__.286"},
        {290, L"__obsoleted__.290"},
        {296, L"shared.http.password.internal"},
        {302, L"__obsoleted__.302"},
        {306, L"log4j.rce"},
        {310, L"spring.cloud.functions.cve_spring4shell"},
    };
    for (const auto& [id, name] : entries) EXPECT_EQ(orvik::routine_name(id), name) << id;

    // Retired identifiers name themselves, and only those carry the marker.
    for (std::int32_t id = 1; id <= 310; ++id) {
        // The retired identifiers form two ranges, 286 to 295 and 297 to 302. 296 lies between
        // them and is in use, so the ranges must not be merged into one.
        const bool retired = (id >= 286 && id <= 295) || (id >= 297 && id <= 302);
        const std::wstring_view name = orvik::routine_name(id);
        EXPECT_EQ(name == L"__obsoleted__." + std::to_wstring(id), retired) << id;
        // The line above compares the whole name, including the number; this one looks for the
        // marker anywhere. It catches what the other lets through, such as identifier 5 carrying
        // the name of a retired one.
        EXPECT_EQ(name.find(L"__obsoleted__") != std::wstring_view::npos, retired) << id;
    }
}

TEST(RoutineNames, NoNameOutsideTheTable) {
    // 0 is inside the table but has an empty name, and 311 is the first index past its end. The
    // negative values matter because, converted to an unsigned index without a check, they would
    // become very large ones.
    for (const std::int32_t id : {0, -1, -2147483647 - 1, 311, 312, 100000, 2147483647})
        EXPECT_TRUE(orvik::routine_name(id).empty()) << id;
}

} // namespace
