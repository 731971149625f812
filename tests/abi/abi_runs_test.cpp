// The real zvzph.dll driven by peers built for the Microsoft C++ ABI (bin/abi:
// zvhost.exe, zvorvik.dll and their configuration service): each run is
// compared with the same run through the GCC stand-ins, so a table that both
// GCC sides lay out wrongly in the same way cannot pass. Also: the module's
// istring called from that ABI, and the peers' reports of strings that break
// the contract.
#include "e2e_support.h"
#include "test_registry.h"
#include "test_processes.h"
#include "test_files.h"
#include "test_text.h"
#include "common/text_utils.h"

#include <ostream>
#include <regex>

namespace {

using e2e::host_result;

// Exit codes that say how a run through the MSVC-ABI peers ended, apart from
// the module's own results. Wine's exit status shows only their low 8 bits
// (5 for the access violation); the test programs see all 32.
constexpr DWORD access_violation = 0xC0000005;
constexpr DWORD contract_violation = 0x20000BAD; // a peer got a wrong answer

std::string outcome(DWORD exit_code) {
    if (exit_code == access_violation) return "the process crashed with an access violation (0xC0000005)";
    if (exit_code == contract_violation) return "a peer stopped at a wrong answer from the module (0x20000BAD)";
    return "the process exited with " + std::to_string(exit_code);
}

std::string explain(const host_result& result) { return outcome(result.exit_code) + "; " + e2e::describe(result); }

std::wstring abi_folder() { return e2e::bin_folder() + L"\\abi"; }

// Copies over an existing file too. A host that has just exited may still
// hold its image for a moment, so a file in use is tried again for up to 2 s.
void copy_file(const std::wstring& from, const std::wstring& to) {
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::CopyFileW(from.c_str(), to.c_str(), FALSE)) return;
        error = ::GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_USER_MAPPED_FILE) break;
        ::Sleep(20);
    }
    FAIL() << orvik::utf16_to_utf8(from) << " -> " << orvik::utf16_to_utf8(to) << ": error " << error;
}

// A line of any of the module's layouts with its process and thread ids (and
// the process id in the log file's name) replaced by placeholders.
std::string without_ids(const std::string& line) {
    static const std::regex debugger_ids("^[0-9]+ *\\* [0-9]+ *\\* ");
    static const std::regex thread_id("^([ we])[0-9]+ *\\* ");
    static const std::regex file_name_id("---[0-9]+---\\.log");
    std::string result = std::regex_replace(line, debugger_ids, "<pid>* <tid>* ");
    result = std::regex_replace(result, thread_id, "$1<tid>* ");
    return std::regex_replace(result, file_name_id, "---<pid>---.log");
}

std::vector<std::string> lines_without_ids(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : zvtest::split_lines(text)) lines.push_back(without_ids(line));
    return lines;
}

// What one run left: its exit code, everything it printed (console lines and,
// under the debugger, debugger lines), its log file and the spooled events.
struct run_record {
    DWORD exit_code = 0;
    std::string described;
    std::vector<std::string> output;
    std::string log_file_name;
    std::vector<std::string> log_file;
    std::vector<std::string> spool;
};

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.compare(0, start.size(), start) == 0) return true;
    return false;
}

bool has_line_ending(const std::vector<std::string>& lines, const std::string& end) {
    for (const std::string& line : lines)
        if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) return true;
    return false;
}

enum class peers { gcc, msvc };

// One host folder, holding the module and the reference collector, into which
// either kind of host and zvorvik.dll is installed; both kinds then run with
// the same paths, settings, registry and spool.
class AbiRun : public e2e::HostRun, public ::testing::WithParamInterface<const wchar_t*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(::CreateDirectoryW(host_folder_.c_str(), nullptr));
        for (const wchar_t* name : {L"zvzph.dll", L"qelvo.dll"})
            copy_file(e2e::bin_folder() + L"\\" + name, host_folder_ + L"\\" + name);
    }

    void install(peers kind) const {
        const std::wstring from = kind == peers::msvc ? abi_folder() : e2e::bin_folder();
        for (const wchar_t* name : {L"zvhost.exe", L"zvorvik.dll"})
            copy_file(from + L"\\" + name, host_folder_ + L"\\" + name);
    }

    // Runs the installed host under the debugger, then takes its log file and
    // spool away for the next run.
    run_record record(const std::wstring& arguments) const {
        e2e::run_options options;
        options.config_via = GetParam();
        options.under_debugger = true;
        options.host = host_folder_ + L"\\zvhost.exe";
        const host_result result = run_host(arguments, options);
        run_record record;
        record.exit_code = result.exit_code;
        record.described = explain(result);
        record.output = lines_without_ids(result.output);

        WIN32_FIND_DATAW found;
        const HANDLE find = ::FindFirstFileW((log_folder_ + L"\\*.log").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            const std::wstring path = log_folder_ + L"\\" + found.cFileName;
            record.log_file_name = without_ids(orvik::utf16_to_utf8(found.cFileName));
            std::string bytes = zvtest::read_file_bytes(path);
            if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
            record.log_file = lines_without_ids(bytes);
            if (::FindNextFileW(find, &found)) record.log_file_name += " and another log file";
            ::FindClose(find);
            ::DeleteFileW(path.c_str());
        }
        const std::wstring spool_file = spool_folder_ + L"\\events.jsonl";
        if (zvtest::file_exists(spool_file)) {
            for (const picojson::value& event : spooled_events()) record.spool.push_back(event.serialize());
            ::DeleteFileW(spool_file.c_str());
        }
        return record;
    }

    std::wstring host_folder_ = scratch_.file(L"host");
    std::wstring log_folder_ = scratch_.file(L"logs");
};

// Both prefixes, an empty value (assign of an empty text) and a comment; the
// file, debugger and console sinks for info and error.
TEST_P(AbiRun, LogAndSpoolEqualThoseOfTheGccStandIns) {
    write_config("# every sink\norvik/logging.folder=" + orvik::utf16_to_utf8(log_folder_) +
                 "\norvik/logging.info=3\nzvzph.dll/logging.info=4\norvik/logging.warning=\n"
                 "orvik/logging.error=7\n");
    zvtest::give_consent();
    const std::vector<std::wstring> runs = {
        L"--type=zph --name=m_feature_opened --feature=scan --subfeature=quick",
        L"--type=zph --name=nope",
    };
    std::vector<run_record> gcc;
    std::vector<run_record> msvc;
    ASSERT_NO_FATAL_FAILURE(install(peers::gcc));
    for (const std::wstring& arguments : runs) gcc.push_back(record(arguments));
    ASSERT_NO_FATAL_FAILURE(install(peers::msvc));
    for (const std::wstring& arguments : runs) msvc.push_back(record(arguments));

    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(orvik::utf16_to_utf8(runs[i]));
        EXPECT_EQ(msvc[i].exit_code, gcc[i].exit_code) << msvc[i].described;
        EXPECT_EQ(msvc[i].output, gcc[i].output) << msvc[i].described;
        EXPECT_EQ(msvc[i].log_file_name, gcc[i].log_file_name);
        EXPECT_EQ(msvc[i].log_file, gcc[i].log_file);
        EXPECT_EQ(msvc[i].spool, gcc[i].spool);
    }

    // The runs compared above did what they are for.
    EXPECT_EQ(gcc[0].exit_code, 0U) << gcc[0].described;
    EXPECT_EQ(gcc[1].exit_code, 120U) << gcc[1].described;
    ASSERT_EQ(gcc[0].spool.size(), 1U);
    EXPECT_NE(gcc[0].spool[0].find("\"m_feature_opened\""), std::string::npos) << gcc[0].spool[0];
    EXPECT_TRUE(gcc[1].spool.empty());
    EXPECT_EQ(gcc[1].log_file_name, "zvhost.exe@zvzph.dll---<pid>---.log");
    const std::string failure = "app::run|  app::run failed. error=120. 'nope'";
    EXPECT_TRUE(has_line_ending(gcc[1].log_file, failure)) << gcc[1].described;
    EXPECT_TRUE(has_line_starting(gcc[1].output, "<pid>* <tid>* host.exe -err- ")) << gcc[1].described;
    EXPECT_TRUE(has_line_starting(gcc[1].output, "e<tid>* -err- ")) << gcc[1].described;
}

INSTANTIATE_TEST_SUITE_P(ConfigurationSource, AbiRun, ::testing::Values(L"host", L"zvorvik"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& test) {
                             return orvik::utf16_to_utf8(test.param);
                         });

// The module's own istring, made by its compiler and used through every slot,
// slot 0's destroy included, from the Microsoft ABI.
TEST(MsvcIstring, EveryOperationAnswersAsTheContractSays) {
    const zvtest::process_result process = zvtest::run_process(e2e::quoted(abi_folder() + L"\\istring_check.exe"));
    EXPECT_EQ(process.exit_code, 0U) << outcome(process.exit_code) << "; output:\n" << process.output;
    EXPECT_EQ(process.output, "istring_check: all checks passed.\n");
}

// A module whose strings break the contract: the MSVC-ABI configuration
// service names the wrong answer, and a crash in a call through a short table
// still says where it happened.
struct fault_case {
    const char* name;
    const wchar_t* kind;
    bool under_debugger;
    DWORD exit_code;
    const char* report;
};

void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }

const char short_table_report[] =
    "zvhost: unhandled exception 0xC0000005 at 0x0000000000000000 in no module while calling istring::assign for "
    "'orvik/logging.info'.";

class FaultyModule : public e2e::HostRun, public ::testing::WithParamInterface<fault_case> {};

TEST_P(FaultyModule, TheHostReportsTheBrokenString) {
    const std::wstring folder = scratch_.file(L"host");
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_NO_FATAL_FAILURE(copy_file(abi_folder() + L"\\zvhost.exe", folder + L"\\zvhost.exe"));
    ASSERT_NO_FATAL_FAILURE(copy_file(abi_folder() + L"\\faulty_module.dll", folder + L"\\zvzph.dll"));
    write_config("orvik/logging.info=7\n");

    e2e::run_options options;
    options.host = folder + L"\\zvhost.exe";
    options.under_debugger = GetParam().under_debugger;
    const host_result result = run_host(std::wstring(L"--istring=") + GetParam().kind, options);
    EXPECT_EQ(result.exit_code, GetParam().exit_code) << explain(result);
    EXPECT_EQ(result.output, std::string(GetParam().report) + "\n") << explain(result);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, FaultyModule,
    ::testing::Values(fault_case{"forgetful", L"forgetful", false, contract_violation,
                                 "zvhost: contract violation: the module's istring holds '' after assign('7') for "
                                 "'orvik/logging.info'."},
                      fault_case{"empty_liar", L"empty-liar", false, contract_violation,
                                 "zvhost: contract violation: the module's istring answers empty() true after "
                                 "assign('7') for 'orvik/logging.info'."},
                      fault_case{"short_table", L"short-table", false, access_violation, short_table_report},
                      // A debugger would take the unhandled exception without a word.
                      fault_case{"short_table_under_debugger", L"short-table", true, access_violation,
                                 short_table_report}),
    [](const ::testing::TestParamInfo<fault_case>& test) { return test.param.name; });

} // namespace
