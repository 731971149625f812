// The logger in this process: message text, column cuts, the log file and its
// single open, the console sink and the silence of switch words that are zero.
#include "log_lines.h"
#include "logging_fixture.h"
#include "orvik/win/win_resource.h"
#include "test_files.h"
#include "test_text.h"
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Drives the logger inside the test process and compares whole output, byte for byte, with lines
// built by the zvtest helpers. A logger registers itself as log_target, set_log_file gives it a
// path, and the switch words choose the sinks for info, warning and error; the file is opened by
// the first line bound for it. Tests of console output start a capture before they log and read it
// with finish(). The later suites call the column, line-format and escape helpers directly,
// without a logger.
constexpr wchar_t log_source[] = L"tests/unit/logging/logging_test";
// Longer than the function column of either sink, so both cut its front: the file keeps the last
// 25 characters, from "fghij::", and the console the last 22, from "ij::".
constexpr wchar_t long_function[] = L"abcdefghij::klmnopqrst::uvwxyz"; // 30 characters
// The UTF-8 byte order mark, three bytes, expected once at the start of a log file.
constexpr char bom[] = "\xEF\xBB\xBF";

namespace logging = orvik::logging;

// The helpers fill in this thread and this program's name, so a test states just level, function
// and message. Level 0 is info, 1 warning and 2 error, the same order as the switch words.
class LoggerTest : public logtest::logging_fixture {
protected:
    std::wstring name() const { return program_name(); }
    DWORD thread() const { return ::GetCurrentThreadId(); }
    std::string file_line(int level, const std::wstring& function, const std::wstring& message) const {
        return orvik::utf16_to_utf8(zvtest::file_line(level, thread(), name(), function, message)) + "\r\n";
    }
    // The console formatter ends its line with a bare \n, as LineFormatTest shows; the \r expected
    // here is added on the way to standard output.
    std::string console_line(int level, const std::wstring& function, const std::wstring& message) const {
        return orvik::utf16_to_utf8(zvtest::console_line(level, thread(), name(), function, message)) + "\r\n";
    }

    // A fixture member outlives the loggers and captures local to a test body, whose files lie in
    // this folder.
    zvtest::scratch_folder scratch_;
};

// The target belongs to the first logger alive. A second one neither takes it over nor clears it
// when destroyed, and the end of the first sets it back to null, which SetUp demands before the
// next test.
TEST_F(LoggerTest, FirstLoggerAliveIsTheTarget) {
    {
        logging::logger first;
        EXPECT_EQ(logging::log_target, &first);
        {
            logging::logger second;
            EXPECT_EQ(logging::log_target, &first);
        }
        EXPECT_EQ(logging::log_target, &first);
    }
    EXPECT_EQ(logging::log_target, nullptr);
}

TEST_F(LoggerTest, FileLinesAreExactUtf8WithOneBomAndCrlf) {
    // Just a path at this point: the logger makes the folder itself when it opens the file.
    const std::wstring folder = scratch_.file(L"logs");
    logging::logger log;
    logging::set_log_file(&log, folder);
    // The path is known as soon as the folder is set, before any file exists.
    ASSERT_EQ(log.path(), log_file_in(folder));
    set_switches(logging::sink_file, 0, logging::sink_file);

    // A trace is an info line whose message is the function name with "()" added, so it follows
    // the info word.
    ORVIK_TRACE(L"app::run");
    ORVIK_LOG_FAILURE(L"app::run", L"app::run failed.", 120, L"m_none");
    // A null detail drops the quoted part as a whole: the line ends at "error=87." and has no
    // empty quotes.
    ORVIK_LOG_FAILURE(L"app::run", L"app::run failed.", 87, nullptr);
    ORVIK_LOG_INFO(long_function, L"caf\u00e9 \u20ac %s %d", L"wide", -5);

    // Readable while the logger holds it open: every line is flushed.
    const std::string expected = std::string(bom) + file_line(0, L"app::run", L"app::run()") +
                                 file_line(2, L"app::run", L"app::run failed. error=120. 'm_none'") +
                                 file_line(2, L"app::run", L"app::run failed. error=87.") +
                                 file_line(0, long_function, L"caf\u00e9 \u20ac wide -5");
    EXPECT_EQ(zvtest::read_file_bytes(log.path()), expected);
    EXPECT_TRUE(log.can_write());

    // Spot checks of the layout itself: letter, tag, the cut function name.
    const std::vector<std::string> lines = zvtest::split_lines(zvtest::read_file_bytes(log.path()).substr(3));
    // Stops the test here if lines are missing, since the checks below index up to lines[3].
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0][0], ' ');
    EXPECT_EQ(lines[1][0], 'e');
    EXPECT_NE(lines[1].find("* -err- "), std::string::npos);
    EXPECT_NE(lines[3].find("] " + orvik::utf16_to_utf8(std::wstring(long_function).substr(5)) + "|  "),
              std::string::npos);
}

// Both loggers get the same path, because folder, program name and process id are the same. The
// scopes matter: the first logger must be gone before the second can become the target and open
// the file for writing. The second finds a file with content and adds no further byte order mark.
TEST_F(LoggerTest, ALaterLoggerAppendsToTheSameFile) {
    const std::wstring folder = scratch_.file(L"logs");
    set_switches(logging::sink_file, 0, 0);
    std::wstring path;
    {
        logging::logger log;
        logging::set_log_file(&log, folder);
        path = log.path();
        ORVIK_LOG_INFO(L"first::run", L"one");
    }
    {
        logging::logger log;
        logging::set_log_file(&log, folder);
        ASSERT_EQ(log.path(), path);
        ORVIK_LOG_INFO(L"second::run", L"two");
    }
    EXPECT_EQ(zvtest::read_file_bytes(path),
              std::string(bom) + file_line(0, L"first::run", L"one") + file_line(0, L"second::run", L"two"));
}

TEST_F(LoggerTest, ASecondWriterOfTheFileIsRefused) {
    const std::wstring folder = scratch_.file(L"logs");
    set_switches(logging::sink_file, 0, 0);
    logging::logger log;
    logging::set_log_file(&log, folder);
    // This line makes the logger open the file. Without it OPEN_EXISTING would fail simply because
    // there is no file, and the check would prove nothing about sharing.
    ORVIK_LOG_INFO(L"f", L"held");
    // This open itself offers to share both reading and writing, so a refusal comes from the share
    // mode of the logger's own handle. Reading stays possible, as other tests read the file while
    // a logger holds it.
    orvik::win::unique_hfile other(::CreateFileW(log.path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(other.get(), INVALID_HANDLE_VALUE);
}

TEST_F(LoggerTest, ConsoleLinesCutTheFunctionTo22) {
    logtest::stdout_capture capture(scratch_.file(L"stdout.txt"));
    set_switches(logging::sink_console, logging::sink_console, logging::sink_console);
    // Of the 30 characters the last 22 remain. The names in the next two calls are shorter than
    // the column and are padded on the left instead, "w" with 21 blanks.
    ORVIK_LOG_INFO(long_function, L"x %d", 5);
    ORVIK_LOG_AT(logging::warning, L"w", L"careful");
    ORVIK_LOG_ERROR(L"m_ioc_scan_ran::run", L"caf\u00e9 \u20ac");
    EXPECT_EQ(capture.finish(), console_line(0, long_function, L"x 5") + console_line(1, L"w", L"careful") +
                                    console_line(2, L"m_ioc_scan_ran::run", L"caf\u00e9 \u20ac"));
}

TEST_F(LoggerTest, AMessageThatFormatsToNothingNamesTheCallSite) {
    logtest::stdout_capture capture(scratch_.file(L"stdout.txt"));
    set_switches(logging::sink_console, 0, 0);
    // Must stay directly above the macro call, whose own line number the expected text contains.
    const int line = __LINE__ + 1;
    ORVIK_LOG_INFO(L"f", L"");
    // Direct calls can pass what the macros fill in themselves. A null source shows as "$nullptr",
    // a null function as an empty column, and a null format counts as an empty message, just like
    // "%s" given an empty string.
    logging::log_message(logging::info, logging::sink_console, nullptr, 12, L"g", L"");
    logging::log_message(logging::info, logging::sink_console, L"unit/a", 3, nullptr, nullptr);
    logging::log_message(logging::info, logging::sink_console, L"unit/b", 4, L"h", L"%s", L"");
    // Begins with the bracket that closes "source(line". The replaced message keeps its info
    // level, although its text contains "-err-".
    const std::wstring failed = L"): logging failed. -err-. logging-format-error";
    EXPECT_EQ(capture.finish(),
              console_line(0, L"f", std::wstring(log_source) + L"(" + std::to_wstring(line) + failed) +
                  console_line(0, L"g", L"$nullptr(12" + failed) + console_line(0, L"", L"unit/a(3" + failed) +
                  console_line(0, L"h", L"unit/b(4" + failed));
}

TEST_F(LoggerTest, ALongMessageIsWrittenWhole) {
    logtest::stdout_capture capture(scratch_.file(L"stdout.txt"));
    set_switches(logging::sink_console, 0, 0);
    const std::wstring long_text(5000, L'\u00e9');
    ORVIK_LOG_INFO(L"f", L"<%s>", long_text.c_str());
    EXPECT_EQ(capture.finish(), console_line(0, L"f", L"<" + long_text + L">"));
}

TEST_F(LoggerTest, AFailedOpenIsReportedOnceAndNeverRetried) {
    // The folder's parent is missing: the folder cannot be made, the file not opened.
    const std::wstring folder = scratch_.file(L"missing\\logs");
    logging::logger log;
    logging::set_log_file(&log, folder);
    // An empty path would mean that no open is tried at all, and the test would pass through the
    // wrong branch.
    ASSERT_FALSE(log.path().empty());
    set_switches(logging::sink_console | logging::sink_file, 0, logging::sink_console | logging::sink_file);
    logtest::stdout_capture capture(scratch_.file(L"stdout.txt"));
    ORVIK_LOG_INFO(L"app::app", L"one");
    ORVIK_LOG_INFO(L"app::app", L"two");
    ORVIK_LOG_ERROR(L"app::run", L"three");
    const std::string output = capture.finish();

    // The report is an error line under the function name "logger" and comes before the line that
    // caused the open. The console still gets all three messages; only the file sink is lost.
    EXPECT_EQ(output, console_line(2, L"logger", L"'_wfsopen' failed. '" + log.path() + L"'") +
                          console_line(0, L"app::app", L"one") + console_line(0, L"app::app", L"two") +
                          console_line(2, L"app::run", L"three"));
    EXPECT_FALSE(log.can_write());
    EXPECT_FALSE(zvtest::file_exists(log.path()));
    // The logger makes the last folder of the path but not its missing parents.
    EXPECT_FALSE(zvtest::file_exists(scratch_.file(L"missing")));
}

TEST_F(LoggerTest, TheOpenLineReachesTheConsoleButNeverTheFile) {
    const std::wstring folder = scratch_.file(L"logs");
    logging::logger log;
    logging::set_log_file(&log, folder);
    set_switches(logging::sink_console | logging::sink_file, 0, 0);
    logtest::stdout_capture capture(scratch_.file(L"stdout.txt"));
    ORVIK_LOG_INFO(L"app::app", L"first");
    ORVIK_LOG_INFO(L"app::app", L"second");
    // The first message triggers the open, so the line with the path comes before it, and the
    // second message adds no other. The file begins with the message itself.
    EXPECT_EQ(capture.finish(), console_line(0, L"logger", L"'" + log.path() + L"'") +
                                    console_line(0, L"app::app", L"first") + console_line(0, L"app::app", L"second"));
    EXPECT_EQ(zvtest::read_file_bytes(log.path()),
              std::string(bom) + file_line(0, L"app::app", L"first") + file_line(0, L"app::app", L"second"));
}

TEST_F(LoggerTest, FileWordWithoutAPathWritesNothing) {
    logging::logger log; // no folder configured
    set_switches(logging::sink_file, 0, logging::sink_file);
    logtest::stdout_capture capture(scratch_.file(L"stdout.txt"));
    ORVIK_LOG_INFO(L"f", L"dropped");
    ORVIK_LOG_ERROR(L"f", L"dropped");
    EXPECT_EQ(capture.finish(), "");
    // Without a path the logger cannot write from the start, unlike one that has a path but has
    // not opened it yet.
    EXPECT_FALSE(log.can_write());
}

// The macros test the switch word before they evaluate their arguments, so ++evaluated is not run.
// Code must therefore not rely on side effects inside a log call.
TEST_F(LoggerTest, ZeroWordsProduceNothingAndEvaluateNoArgument) {
    const std::wstring folder = scratch_.file(L"logs");
    logging::logger log;
    logging::set_log_file(&log, folder);
    logtest::stdout_capture capture(scratch_.file(L"stdout.txt"));
    int evaluated = 0;
    ORVIK_TRACE(L"app::run");
    ORVIK_LOG_INFO(L"f", L"%d", ++evaluated);
    ORVIK_LOG_ERROR(L"f", L"%d", ++evaluated);
    ORVIK_LOG_FAILURE(L"f", L"f failed.", ++evaluated, L"detail");
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(capture.finish(), "");
    EXPECT_FALSE(zvtest::file_exists(folder));
    EXPECT_TRUE(log.can_write()); // still ready: no open was tried
}

// The line formats of the debugger and console sinks, for the names of a real
// module and host (this program's own names are of one length only).
struct cut_case {
    const wchar_t* host;
    const wchar_t* library;
    const wchar_t* function;
    // The expected columns: host 8 wide and library 9, both padded on the right, function 22 wide
    // and padded on the left. Longer text loses its front, so "longhostname.exe" shows as
    // "name.exe".
    const wchar_t* shown_host;
    const wchar_t* shown_library;
    const wchar_t* shown_function;
};

void PrintTo(const cut_case& c, std::ostream* out) {
    *out << orvik::utf16_to_utf8(c.host) << ',' << orvik::utf16_to_utf8(c.library) << ','
         << orvik::utf16_to_utf8(c.function);
}

class LineFormatTest : public ::testing::TestWithParam<cut_case> {};

TEST_P(LineFormatTest, DebuggerAndConsoleLinesCutAndPadTheirColumns) {
    const cut_case& c = GetParam();
    logging::detail::line_context context;
    context.level = logging::info;
    context.process_id = 77;
    context.thread_id = 812;
    context.host = c.host;
    context.library = c.library;
    context.function = c.function;
    // Process and thread id are each padded on the right to six characters: "77" gets four blanks
    // and "812" three.
    const std::wstring columns = std::wstring(L"77    * 812   * ") + c.shown_host + L"       " + c.shown_library +
                                 L"] " + c.shown_function + L"|  scanID is empty";

    logging::detail::text_buffer line;
    ASSERT_TRUE(logging::detail::format_debugger_line(line, context, L"scanID is empty", true));
    EXPECT_EQ(line.c_str(), columns + L"\r\n");
    EXPECT_EQ(line.size(), columns.size() + 2);
    // Reuses the buffer on purpose: the formatter must replace the earlier line, not append to it.
    // The last argument decides whether \r\n is added.
    ASSERT_TRUE(logging::detail::format_debugger_line(line, context, L"scanID is empty", false));
    EXPECT_EQ(line.c_str(), columns);

    // The console line leaves out process and host, starts with the level letter and ends in \n
    // alone.
    context.level = logging::error;
    ASSERT_TRUE(logging::detail::format_console_line(line, context, L"app::run()"));
    EXPECT_EQ(line.c_str(),
              std::wstring(L"e812   * -err- ") + c.shown_library + L"] " + c.shown_function + L"|  app::run()\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineFormatTest,
    ::testing::Values(cut_case{L"host.exe", L"zvzph.dll", L"scan::ScanGetResultFileName", L"host.exe", L"zvzph.dll",
                               L":ScanGetResultFileName"},
                      cut_case{L"longhostname.exe", L"zvzphlib.dll", L"app::run", L"name.exe", L"phlib.dll",
                               L"              app::run"},
                      cut_case{L"h.exe", L"z.dll", L"", L"h.exe   ", L"z.dll    ", L"                      "},
                      cut_case{L"", L"", L"abcdefghij::klmnopqrst::uvwxyz", L"        ", L"         ",
                               L"ij::klmnopqrst::uvwxyz"}),
    [](const ::testing::TestParamInfo<cut_case>& test) { return "Case" + std::to_string(test.index); });

// The result points into the given text and is no copy, so it lives only as long as that text. The
// first four checks compare addresses: 30 characters cut to 25 start at text + 5, while a limit of
// 30 or more returns the start. Null gives an empty string, so callers need no check of their own.
TEST(KeepLast, KeepsTheLastCharactersOfALongerText) {
    const wchar_t text[] = L"abcdefghij::klmnopqrst::uvwxyz";
    EXPECT_EQ(logging::detail::keep_last(text, 25), text + 5);
    EXPECT_EQ(logging::detail::keep_last(text, 22), text + 8);
    EXPECT_EQ(logging::detail::keep_last(text, 30), text);
    EXPECT_EQ(logging::detail::keep_last(text, 31), text);
    EXPECT_STREQ(logging::detail::keep_last(L"zvzphlib.dll", 9), L"phlib.dll");
    EXPECT_STREQ(logging::detail::keep_last(L"longhostname.exe", 8), L"name.exe");
    EXPECT_STREQ(logging::detail::keep_last(L"", 8), L"");
    EXPECT_STREQ(logging::detail::keep_last(nullptr, 8), L"");
}

// Outside text written as one line: the escapes of each kind of character.
struct escape_case {
    std::wstring text;
    std::wstring shown;
};

void PrintTo(const escape_case& c, std::ostream* out) { *out << '"' << orvik::utf16_to_utf8(c.shown) << '"'; }

class OneLineEscape : public ::testing::TestWithParam<escape_case> {};

TEST_P(OneLineEscape, WritesControlsAndSeparatorsAsEscapes) {
    const escape_case& c = GetParam();
    // Ties the test to the conversion: a text counts as one line exactly when escaping leaves it
    // unchanged.
    EXPECT_EQ(logging::detail::is_one_line(c.text.c_str(), c.text.size()), c.text == c.shown);
    logging::detail::text_buffer out;
    ASSERT_TRUE(out.assign_one_line(c.text.c_str(), c.text.size()));
    // Compared once by size and once up to the terminator, so a wrong length and a missing end
    // both show.
    EXPECT_EQ(std::wstring(out.c_str(), out.size()), c.shown);
    EXPECT_EQ(out.c_str(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OneLineEscape,
    ::testing::Values(escape_case{L"plain text", L"plain text"}, escape_case{L"", L""},
                      escape_case{L"C:\\ProgramData\\x0D\\r1", L"C:\\ProgramData\\x0D\\r1"}, // a backslash stays
                      escape_case{L"r1\r\n 999 * zvzph.dll] FORGED", L"r1\\x0D\\x0A 999 * zvzph.dll] FORGED"},
                      escape_case{L"\x01\t\x1F\x7F~", L"\\x01\\x09\\x1F\\x7F~"},
                      escape_case{L"a\x0085"
                                  L"b\x0080\x009F",
                                  L"a\\u0085b\\u0080\\u009F"},
                      escape_case{L"\x2028\x2029", L"\\u2028\\u2029"},
                      escape_case{L"\x00A0\x00E9\x2027\x202A\xFFFD",
                                  L"\x00A0\x00E9\x2027\x202A\xFFFD"}, // beyond the C1 block
                      escape_case{L"\xD83D\xDE00", L"\xD83D\xDE00"},  // a pair stays
                      escape_case{L"x\xD800", L"x\\uD800"}, escape_case{L"\xDC00x", L"\\uDC00x"},
                      escape_case{L"\xD800\xD800\xDC00", L"\\uD800\xD800\xDC00"},
                      escape_case{L"\xDBFF\xDFFF\xDFFF", L"\xDBFF\xDFFF\\uDFFF"}),
    [](const ::testing::TestParamInfo<escape_case>& test) { return "Case" + std::to_string(test.index); });

TEST_F(LoggerTest, OutsideTextCannotStartALineOfItsOwn) {
    const std::wstring folder = scratch_.file(L"logs");
    logging::logger log;
    logging::set_log_file(&log, folder);
    logtest::stdout_capture capture(scratch_.file(L"stdout.txt"));
    set_switches(logging::sink_file | logging::sink_console, 0, logging::sink_file | logging::sink_console);

    // Imitates the tail of a real log line after a line break and ends with a Unicode line
    // separator, so unescaped it would read as an entry of its own.
    const wchar_t forged[] = L"r1\r\n 999   *       zvzph.dll]    app::run|  FORGED\x2028";
    const std::wstring shown = L"r1\\x0D\\x0A 999   *       zvzph.dll]    app::run|  FORGED\\u2028";
    // The same text goes in once as a %s argument and once as the failure detail; both ways must
    // escape it, while the braces and quotes around it stay as they are.
    ORVIK_LOG_INFO(L"run_", L"{%s}", forged);
    ORVIK_LOG_FAILURE(L"app::run", L"app::run failed.", 120, forged);

    EXPECT_EQ(capture.finish(), console_line(0, L"logger", L"'" + log.path() + L"'") +
                                    console_line(0, L"run_", L"{" + shown + L"}") +
                                    console_line(2, L"app::run", L"app::run failed. error=120. '" + shown + L"'"));
    EXPECT_EQ(zvtest::read_file_bytes(log.path()),
              std::string(bom) + file_line(0, L"run_", L"{" + shown + L"}") +
                  file_line(2, L"app::run", L"app::run failed. error=120. '" + shown + L"'"));
}

} // namespace
