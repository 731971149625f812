// The module's log as a real run in zvhost.exe leaves it: the console,
// debugger and file sinks, the configuration served by the host or by
// zvorvik.dll, no output at all without configuration, and the failure line
// of a host folder without the collector.
#include "e2e_support.h"
#include "test_registry.h"
#include "test_files.h"
#include "test_text.h"
#include "common/text_utils.h"

#include <algorithm>
#include <ostream>
#include <regex>

namespace {

using e2e::host_result;
using e2e::HostRun;
using e2e::log_line;

// The error line shared by the console, debugger and file tests, which all run with --name=nope.
// The quoted part is the name given on the command line, so changing that argument means changing
// this text.
const std::string failure_120 = "app::run failed. error=120. 'nope'";

// What app::run logs for a name that no handler has, in this order.
const std::vector<std::string>& unknown_name_lines() {
    // Built on the first call, which comes from a running test, when the namespace-scope
    // failure_120 that it copies is already constructed. Being static, it can be returned by
    // reference.
    static const std::vector<std::string> lines = {
        failure_120,
        "usage: zvhost.exe --type=zph --name=<event> [--opt=value ...]",
        // One line, too long for one literal.
        ("usage: zvhost.exe --type=zph --name=m_product_updated --update_status=<v> --error_code=<v> "
         "--update_ring=<v> --update_trigger=<v> --update_step=<v> --update_type=<v> --update_location=<v> "
         "--update_duration=<v>"),
        "usage: zvhost.exe --type=zph --name=m_ior_scan_ran --id=<ior-report-guid>",
        "usage: zvhost.exe --type=zph --name=m_ioc_scan_ran --id=<ioc-report-guid>",
        "usage: zvhost.exe --type=zph --name=m_feature_opened --feature=<feature> --subfeature=<subfeature>",
    };
    return lines;
}

// The lines whose message sequence starts with `first`, or end().
std::vector<log_line>::const_iterator find_sequence(const std::vector<log_line>& lines,
                                                    const std::vector<std::string>& sequence) {
    // The messages must follow each other directly; one foreign line between them makes the search
    // fail. std::search passes the element of lines first and the wanted text second, which fixes
    // the parameter order of the lambda. The result points into lines, so callers must keep that
    // vector alive and unchanged.
    return std::search(lines.begin(), lines.end(), sequence.begin(), sequence.end(),
                       [](const log_line& line, const std::string& message) { return line.message == message; });
}

std::string banner() {
    const std::string version = std::to_string(ZVZPH_VERSION_MAJOR) + "." + std::to_string(ZVZPH_VERSION_MINOR) + "." +
                                std::to_string(ZVZPH_VERSION_PATCH) + "." + std::to_string(ZVZPH_VERSION_BUILD);
    return "'" + orvik::utf16_to_utf8(e2e::bin_folder() + L"\\zvzph.dll") + "' {v" + version + " @1}";
}

// Names of the files in a folder (no subfolders), or nothing when it is missing.
std::vector<std::wstring> files_in(const std::wstring& folder) {
    // Lists entries in the order the file system returns them, without sorting. The callers here
    // expect a single file, so the order does not matter to them.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    // A folder that does not exist ends here with an empty list, so the caller's check of the file
    // count reports it.
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        // This also drops the "." and ".." entries, which carry the directory attribute.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

// The console, with the configuration served by the host or by zvorvik.dll.
class ConsoleLog : public HostRun, public ::testing::WithParamInterface<const wchar_t*> {};

// Runs once per configuration source and expects the same lines from both, so the way the settings
// reach the module must not show in its log.
TEST_P(ConsoleLog, UnknownEventNameGives120WithTheFailureLineAndTheUsageText) {
    console_config();
    // The braces initialise run_options by position: the parameter becomes config_via because that
    // is its first member. Reordering the members of run_options would break this call.
    const host_result result = run_host(L"--type=zph --name=nope", {GetParam()});
    EXPECT_EQ(result.exit_code, 120U) << e2e::describe(result);
    EXPECT_TRUE(result.other_lines.empty()) << e2e::describe(result);

    const auto first = find_sequence(result.lines, unknown_name_lines());
    // An ASSERT, because the iterator is dereferenced from here on.
    ASSERT_NE(first, result.lines.end()) << e2e::describe(result);
    // Function columns hold the last 22 characters of longer names.
    const std::vector<std::string> functions = {"app::run",
                                                "app::usage",
                                                "product_updated::usage",
                                                "m_ior_scan_ran::usage",
                                                "m_ioc_scan_ran::usage",
                                                "_feature_opened::usage"};
    // The walk cannot leave the vector: the search matched six consecutive lines and functions has
    // six entries. As an example of the cut, m_feature_opened::usage has 23 characters and loses
    // its m, while m_ior_scan_ran::usage has 21 and stays whole.
    auto at = first;
    for (const std::string& function : functions) EXPECT_EQ((at++)->function, function);

    // Checks the raw text, since the parsed fields do not show the padding. The function column is
    // 22 wide and app::run has 8 characters, which leaves 14 blanks, plus the one that separates
    // the column from the bracket: 15.
    EXPECT_TRUE(std::regex_match(first->text, std::regex("^e[0-9]+ *\\* -err- zvzph\\.dll\\] {15}app::run\\|  "
                                                         "app::run failed\\. error=120\\. 'nope'$")))
        << first->text;
    // Compares the whole list, so a second error line would fail too. The usage lines must
    // therefore not carry the error letter.
    EXPECT_EQ(e2e::messages_at(result.lines, 'e'), std::vector<std::string>{failure_120});

    // The run starts with the banner and ends with the farewell, all on one thread.
    ASSERT_GE(result.lines.size(), 2U);
    // The size check above makes sure that the first and the last line are two different lines.
    EXPECT_EQ(result.lines.front().message, banner());
    EXPECT_EQ(result.lines.back().message, "~zvzph.dll.");
    for (const log_line& line : result.lines) {
        EXPECT_EQ(line.library, "zvzph.dll");
        EXPECT_EQ(line.thread_id, result.lines.front().thread_id);
    }
}

// gtest wants unique test names made of letters, digits and underscores, so the parameter goes
// through case_name instead of being used as it is.
INSTANTIATE_TEST_SUITE_P(ConfigurationSource, ConsoleLog, ::testing::Values(L"host", L"zvorvik"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& test) {
                             return zvtest::case_name(orvik::utf16_to_utf8(test.param));
                         });

// Without a configuration object nothing is logged anywhere, even though a
// settings file with every sink on and a log folder is at hand.
struct silent_case {
    // Serves both as the suffix of the test's name and as the text PrintTo shows.
    const char* name;
    const wchar_t* config_via;
    // Whether a settings file is written before the runs. When false, the source named by
    // config_via is selected but has no file to read.
    bool settings_file;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// silent_case. Without it gtest would print the parameter as raw bytes.
void PrintTo(const silent_case& c, std::ostream* os) { *os << c.name; }

class SilentWithoutConfiguration : public HostRun, public ::testing::WithParamInterface<silent_case> {};

// Makes four runs with different outcomes and expects each to keep its exit code while printing
// nothing. The raw output is compared rather than the parsed lines, so stray text outside the log
// layout fails as well.
TEST_P(SilentWithoutConfiguration, NoLineReachesAnySink) {
    // Only the name is made here, not the folder. If it exists after the runs, the file sink has
    // been at work.
    const std::wstring log_folder = scratch_.file(L"logs");
    // The values are sums of sink bits, as the other tests show: 1 is the console, 2 the debugger
    // and 4 the file, so 7 asks for all three.
    if (GetParam().settings_file)
        write_config("orvik/logging.folder=" + orvik::utf16_to_utf8(log_folder) +
                     "\norvik/logging.info=7\norvik/logging.warning=7\norvik/logging.error=7\n");
    zvtest::give_consent();

    e2e::run_options options;
    options.config_via = GetParam().config_via;
    options.under_debugger = true;
    // The runs cover success and several kinds of failure, since an error path could print where a
    // normal one does not. The exit code is an unsigned DWORD, so a result of -120 appears as
    // 0xFFFFFF88.
    const struct {
        const wchar_t* arguments;
        DWORD exit_code;
    } runs[] = {
        {L"--type=zph --name=nope", 120},
        {L"--type=zph --name=m_feature_opened --feature=scan --subfeature=quick", 0},
        {L"--type=zph --name=m_ioc_scan_ran --id=..", 0xFFFFFF88},
        {L"--type=zph", 1639},
    };
    // The runs share the fixture's spool folder, so the event count checked after the loop is the
    // total of all four.
    for (const auto& run : runs) {
        const host_result result = run_host(run.arguments, options);
        EXPECT_EQ(result.exit_code, run.exit_code) << orvik::utf16_to_utf8(run.arguments);
        EXPECT_EQ(result.output, "") << orvik::utf16_to_utf8(run.arguments);
    }
    // This says most in the case with a settings file, where the folder is actually configured.
    EXPECT_FALSE(zvtest::file_exists(log_folder));
    // Of the four command lines only the m_feature_opened one is complete and valid, which
    // accounts for the single event. It shows that silence comes from the missing configuration,
    // not from the module doing nothing.
    EXPECT_EQ(spooled_events().size(), 1U) << "the event is still sent";
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentWithoutConfiguration,
                         ::testing::Values(silent_case{"none_with_settings_file", L"none", true},
                                           silent_case{"host_without_settings_file", L"host", false},
                                           silent_case{"zvorvik_without_settings_file", L"zvorvik", false}),
                         [](const ::testing::TestParamInfo<silent_case>& test) {
                             return zvtest::case_name(test.param.name);
                         });

// Selects the debugger sink alone and reads what the run sent through the capturing debugger. A
// console line would land in other_lines, because in this mode the lines are parsed by the
// debugger layout.
TEST_F(HostRun, DebuggerSinkSendsWholeLinesAndNothingToTheConsole) {
    write_config("orvik/logging.info=2\norvik/logging.error=2\n");
    e2e::run_options options;
    options.under_debugger = true;
    const host_result result = run_host(L"--type=zph --name=nope", options);
    EXPECT_EQ(result.exit_code, 120U) << e2e::describe(result);

    // Every string the debugger saw ends in CR LF: the output is whole lines
    // of the debugger layout and nothing else (a console line would not parse).
    ASSERT_GE(result.output.size(), 2U);
    // The size check above keeps size() - 2 from wrapping round to a huge offset, which would make
    // substr throw.
    EXPECT_EQ(result.output.substr(result.output.size() - 2), "\r\n");
    // Visits each LF and requires a CR right before it. The test of at > 0 comes first so that at
    // - 1 is not computed for an LF at the very start.
    for (std::size_t at = result.output.find('\n'); at != std::string::npos; at = result.output.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && result.output[at - 1] == '\r') << "a bare LF at byte " << at;
    EXPECT_TRUE(result.other_lines.empty()) << e2e::describe(result);

    ASSERT_FALSE(result.lines.empty());
    for (const log_line& line : result.lines) {
        EXPECT_EQ(line.host, "host.exe") << "the last 8 characters of zvhost.exe";
        EXPECT_EQ(line.library, "zvzph.dll");
        EXPECT_EQ(line.process_id, result.lines.front().process_id);
        EXPECT_EQ(line.thread_id, result.lines.front().thread_id);
    }
    EXPECT_EQ(result.lines.front().message, banner());
    const auto first = find_sequence(result.lines, unknown_name_lines());
    ASSERT_NE(first, result.lines.end()) << e2e::describe(result);
    // The debugger layout opens with two number columns and the host name instead of the letter e,
    // but its function column is as wide as the console's, hence the same 15 blanks.
    EXPECT_TRUE(std::regex_match(first->text, std::regex("^[0-9]+ *\\* [0-9]+ *\\* host\\.exe -err- zvzph\\.dll\\] "
                                                         "{15}app::run\\|  app::run failed\\. error=120\\. 'nope'$")))
        << first->text;
}

// Selects the file sink alone, then checks the file from the outside in: its name, its first
// bytes, its line ends, and last its lines.
TEST_F(HostRun, FileSinkWritesUtf8LinesWithCrLfToThePerProcessFile) {
    const std::wstring log_folder = scratch_.file(L"logs");
    write_config("orvik/logging.folder=" + orvik::utf16_to_utf8(log_folder) +
                 "\norvik/logging.info=4\norvik/logging.error=4\n");
    const host_result result = run_host(L"--type=zph --name=nope");
    EXPECT_EQ(result.exit_code, 120U) << e2e::describe(result);
    EXPECT_EQ(result.output, "") << "the console is off";

    const std::vector<std::wstring> files = files_in(log_folder);
    // Must stop the test on failure, since files[0] is used next.
    ASSERT_EQ(files.size(), 1U) << "one log file in the configured folder (created by the run)";
    std::wsmatch name;
    // The number in the name is matched as any digits because this run prints nothing that would
    // tell its process id. BothPrefixesCombineIntoDebuggerAndFile compares the actual number.
    ASSERT_TRUE(std::regex_match(files[0], name, std::wregex(L"^zvhost\\.exe@zvzph\\.dll---[0-9]+---\\.log$")))
        << orvik::utf16_to_utf8(files[0]);
    const std::wstring path = log_folder + L"\\" + files[0];

    const std::string bytes = zvtest::read_file_bytes(path);
    ASSERT_GE(bytes.size(), 3U);
    // The mark is checked once and then cut off, so that the first line can be parsed like the
    // others.
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << "UTF-8 byte-order mark";
    const std::string text = bytes.substr(3);
    ASSERT_GE(text.size(), 2U);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a bare LF at byte " << at;

    std::vector<log_line> lines;
    for (const std::string& line : zvtest::split_lines(text)) {
        // File lines share the console layout except for a wider function column, so the same
        // parser is used with another width.
        const std::optional<log_line> parsed = e2e::parse_console_line(line, e2e::file_function_width);
        ASSERT_TRUE(parsed) << "not a file line: " << line;
        lines.push_back(*parsed);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().message, banner());
    EXPECT_EQ(lines.back().message, "~zvzph.dll.");
    // When the sink opens its file, a line with the file's path is logged for the other sinks. The
    // file itself must not receive it, or the banner would no longer be its first line.
    EXPECT_FALSE(e2e::has_message(lines, "'" + orvik::utf16_to_utf8(path) + "'")) << "the open-time line stays out";
    const auto first = find_sequence(lines, unknown_name_lines());
    ASSERT_NE(first, lines.end()) << text;
    // Same sum as for the console with the file's column of 25: 25 - 8 gives 17 blanks, plus the
    // separating one makes 18.
    EXPECT_TRUE(std::regex_match(first->text, std::regex("^e[0-9]+ *\\* -err- zvzph\\.dll\\] {18}app::run\\|  "
                                                         "app::run failed\\. error=120\\. 'nope'$")))
        << first->text;
    // The longest usage function name fits the file's 25 characters whole.
    EXPECT_EQ(first[5].function, "m_feature_opened::usage");
}

// Sets the info level under both prefixes, to 2 and to 4, and expects the bits to be joined: info
// goes to debugger and file. If one prefix replaced the other, one of the two would lack the info
// lines. Errors are set only under zvzph.dll, to 4, so they reach the file alone.
TEST_F(HostRun, BothPrefixesCombineIntoDebuggerAndFile) {
    const std::wstring log_folder = scratch_.file(L"logs");
    write_config("orvik/logging.folder=" + orvik::utf16_to_utf8(log_folder) +
                 "\norvik/logging.info=2\nzvzph.dll/logging.info=4\nzvzph.dll/logging.error=4\n");
    e2e::run_options options;
    options.under_debugger = true;
    const host_result result = run_host(L"--type=zph --name=nope", options);
    EXPECT_EQ(result.exit_code, 120U) << e2e::describe(result);
    EXPECT_TRUE(result.other_lines.empty()) << e2e::describe(result);
    ASSERT_FALSE(result.lines.empty());

    // The file carries the process id that the debugger lines show.
    const std::wstring path = log_folder + L"\\zvhost.exe@zvzph.dll---" +
                              orvik::utf8_to_utf16(result.lines.front().process_id) + L"---.log";
    ASSERT_TRUE(zvtest::file_exists(path)) << orvik::utf16_to_utf8(path);
    std::vector<log_line> file_lines;
    // substr(3) skips the byte-order mark, which the test above checks.
    for (const std::string& line : zvtest::split_lines(zvtest::read_file_bytes(path).substr(3))) {
        const std::optional<log_line> parsed = e2e::parse_console_line(line, e2e::file_function_width);
        ASSERT_TRUE(parsed) << "not a file line: " << line;
        file_lines.push_back(*parsed);
    }

    // The debugger gets the info lines plus the open-time line; the error
    // line goes to the file only.
    const std::string opened = "'" + orvik::utf16_to_utf8(path) + "'";
    // Info lines carry a blank as their letter. The list is not const because the open-time line
    // is taken out of it below.
    std::vector<std::string> debugger_info = e2e::messages_at(result.lines, ' ');
    const auto open_line = std::find(debugger_info.begin(), debugger_info.end(), opened);
    ASSERT_NE(open_line, debugger_info.end()) << e2e::describe(result);
    // The banner's file line opens the file, before the banner reaches the debugger.
    EXPECT_EQ(open_line, debugger_info.begin()) << e2e::describe(result);
    // The open-time line is the one expected difference between the two sinks. With it gone, the
    // lists must agree in content and in order.
    debugger_info.erase(open_line);
    EXPECT_EQ(debugger_info, e2e::messages_at(file_lines, ' '));
    EXPECT_TRUE(e2e::messages_at(result.lines, 'e').empty());
    EXPECT_EQ(e2e::messages_at(file_lines, 'e'), std::vector<std::string>{failure_120});
}

// Builds a second host folder that holds the program and the module but no qelvo.dll, and starts
// the host from there. 126 is the Windows code for a module that could not be found.
TEST_F(HostRun, HostFolderWithoutTheCollectorGives126AndTheLibraryPath) {
    const std::wstring folder = scratch_.file(L"host");
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    // The last argument makes CopyFileW fail if the target exists. In the fresh folder that would
    // mean the setup is not what the test assumes.
    for (const wchar_t* name : {L"zvhost.exe", L"zvzph.dll"})
        ASSERT_TRUE(::CopyFileW((e2e::bin_folder() + L"\\" + name).c_str(), (folder + L"\\" + name).c_str(), TRUE));
    console_config();
    zvtest::give_consent();

    e2e::run_options options;
    options.host = folder + L"\\zvhost.exe";
    const host_result result = run_host(L"--type=zph --name=m_feature_opened --feature=scan --subfeature=quick",
                                        options);
    EXPECT_EQ(result.exit_code, 126U) << e2e::describe(result);
    // The path in the message is the one in the copied host's folder, although a qelvo.dll lies in
    // the test program's own folder. This shows that the collector is looked for beside the
    // running host.
    EXPECT_EQ(e2e::messages_at(result.lines, 'e'),
              std::vector<std::string>{"LoadQelvo failed. error=126. '" + orvik::utf16_to_utf8(folder) +
                                       "\\qelvo.dll'"})
        << e2e::describe(result);
    // The cause follows at info level.
    const std::vector<std::string> info = e2e::messages_at(result.lines, ' ');
    // Only the presence of this line is checked, so other info lines may come before or after it.
    EXPECT_NE(std::find(info.begin(), info.end(), "LoadQelvo: the collector did not load"), info.end())
        << e2e::describe(result);
    EXPECT_TRUE(spooled_events().empty());
}

// An identifier that tries to forge lines: CR LF, then text in the module's
// own layout, and a Unicode line separator (no ":", which would make it no
// plain file name and change the result).
const std::wstring forging_tail = L"\r\n 999   * -err- zvzph.dll]        m_ioc_scan_ran|  FORGED\x2028x";
const std::string shown_tail = "\\x0D\\x0A 999   * -err- zvzph.dll]        m_ioc_scan_ran|  FORGED\\u2028x";

// Replaces each occurrence of from. The search goes on behind the inserted text because to may
// contain from: here the shown identifier begins with the plain one, and searching from at again
// would find it forever. from must not be empty, or the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Letter, function and message of each line: what a run's lines say apart
// from its process and thread (the log file's name holds the process id).
std::vector<std::string> line_texts(const std::vector<log_line>& lines) {
    // Two runs are two processes, so a message that quotes the log file's path differs in its
    // number. Masking it turns ---812---.log and ---940---.log into the same text.
    static const std::regex process_id("---[0-9]+---\\.log");
    std::vector<std::string> texts;
    for (const log_line& line : lines)
        texts.push_back(std::string(1, line.letter) + line.function + "|" +
                        std::regex_replace(line.message, process_id, "---<pid>---.log"));
    return texts;
}

// Returns no lines when the folder does not hold exactly one file or when a line does not parse.
// The caller therefore needs just one check, that the result is not empty.
std::vector<log_line> file_lines(const std::wstring& folder) {
    const std::vector<std::wstring> files = files_in(folder);
    if (files.size() != 1) return {};
    std::vector<log_line> lines;
    for (const std::string& line : zvtest::split_lines(zvtest::read_file_bytes(folder + L"\\" + files[0]).substr(3))) {
        const std::optional<log_line> parsed = e2e::parse_console_line(line, e2e::file_function_width);
        // One malformed line discards the whole result instead of being skipped, so a line broken
        // up by an unescaped control character cannot go unnoticed.
        if (!parsed) return {};
        lines.push_back(*parsed);
    }
    return lines;
}

// A scan run whose identifier holds control characters logs exactly the
// lines of a run with a plain identifier, on every sink, the identifier's
// controls escaped, and ends with the same result.
class ForgedIdentifier : public HostRun, public ::testing::WithParamInterface<bool> {};

// Makes the same run twice, first with a plain identifier and then with the forged one. The first
// run supplies the expected lines, so the test needs no list of what a scan run logs.
TEST_P(ForgedIdentifier, GivesTheLinesOfAPlainOneWithItsControlsEscaped) {
    const bool debugger = GetParam();
    const std::wstring plain_id = e2e::scoped_result_file::fresh_id();
    // The forged identifier is the plain one with the tail added, so the tail is the only
    // difference between the two command lines.
    const std::wstring forged_id = plain_id + forging_tail;
    const std::string plain = orvik::utf16_to_utf8(plain_id);
    const std::string shown = plain + shown_tail;

    e2e::run_options options;
    options.under_debugger = debugger;
    // Index 0 holds the plain run and index 1 the forged one, here and in the two arrays below.
    std::vector<log_line> logged[2];
    std::vector<log_line> filed[2];
    DWORD results[2] = {};
    zvtest::give_consent();
    const std::wstring folder = scratch_.file(L"logs");
    for (int forged = 0; forged < 2; ++forged) {
        // With the sink bits, 6 is debugger plus file and 5 is console plus file. The file is on
        // in both cases, so its lines are checked beside those of either live sink.
        write_config("orvik/logging.folder=" + orvik::utf16_to_utf8(folder) +
                     (debugger ? "\norvik/logging.info=6\norvik/logging.error=6\n"
                               : "\norvik/logging.info=5\norvik/logging.error=5\n"));
        // The argument is quoted because the forged identifier contains blanks, which would
        // otherwise split it on the command line.
        const host_result result = run_host(L"--type=zph --name=m_ioc_scan_ran " +
                                                e2e::quoted(L"--id=" + (forged ? forged_id : plain_id)),
                                            options);
        EXPECT_TRUE(result.other_lines.empty()) << e2e::describe(result);
        ASSERT_FALSE(result.lines.empty()) << e2e::describe(result);
        results[forged] = result.exit_code;
        logged[forged] = result.lines;
        filed[forged] = file_lines(folder);
        ASSERT_FALSE(filed[forged].empty()) << "one log file of well-formed lines";
        // Each run is a new process with a log file of its own. Without this the second pass would
        // find two files and file_lines would return nothing.
        zvtest::delete_tree(folder);
    }
    // The two runs are compared with each other rather than with a fixed code: what matters is
    // that the control characters do not change the result.
    EXPECT_EQ(results[1], results[0]);

    // Takes the plain run's lines and puts the escaped identifier wherever the plain one stood. A
    // forged extra line would make the lists differ in length, and an unescaped character would
    // make them differ in text.
    std::vector<std::string> expected = line_texts(logged[0]);
    for (std::string& text : expected) text = replaced(text, plain, shown);
    EXPECT_EQ(line_texts(logged[1]), expected);
    // Guards against an empty proof: if no line mentioned the identifier, both lists would be
    // equal without any escaping having been shown.
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const std::string& text) {
        return text.find(shown) != std::string::npos;
    })) << "the identifier is logged";

    // The file gets its own expected list because its wider function column keeps more of long
    // names than the console or debugger does.
    std::vector<std::string> expected_file = line_texts(filed[0]);
    for (std::string& text : expected_file) text = replaced(text, plain, shown);
    EXPECT_EQ(line_texts(filed[1]), expected_file);
}

INSTANTIATE_TEST_SUITE_P(Sinks, ForgedIdentifier, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return test.param ? "DebuggerAndFile" : "ConsoleAndFile";
                         });

} // namespace
