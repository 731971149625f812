// What another local account can plant where the module writes its log and
// reads its reports: links at the log file's names for a range of process
// ids, a linked log folder, a linked or second-named report, a linked results
// or product folder, and a product folder linked to a stand-in for System32
// (the tests that replace those folders run alone: SERIAL in CMakeLists.txt).
// The links are made from the Linux side; each
// run must leave the link's target as it was and keep its content away from
// the collector, and say which rule refused.
#include "e2e_support.h"
#include "file_links.h"
#include "test_files.h"
#include "test_registry.h"
#include "test_text.h"

#include "common/text_utils.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using e2e::host_result;
using e2e::HostRun;

constexpr wchar_t feature_run[] = L"--type=zph --name=m_feature_opened --feature=scan --subfeature=quick";

// Process ids as Wine hands them out (multiples of 4), well past those a test run reaches.
constexpr unsigned first_planted_pid = 4;
constexpr unsigned last_planted_pid = 8192;

const std::string forged_report = R"({"ctc_version":"1","Results":[{"Score":9,"ThreatName":"Forged.Threat",)"
                                  R"("IOCs":[{"Value":"from-elsewhere"}]}]})";

// The lines of `letter` whose message holds `text`.
std::vector<std::string> lines_with(const host_result& result, char letter, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& message : e2e::messages_at(result.lines, letter))
        if (message.find(text) != std::string::npos) found.push_back(message);
    return found;
}

std::string log_path(const std::wstring& folder, const std::string& pid) {
    return orvik::utf16_to_utf8(folder) + "\\zvhost.exe@zvzph.dll---" + pid + "---.log";
}

// A run whose log file was refused has exactly two error lines: "<log file>
// refused: <rule>", then the runtime's failure line for that same file.
struct log_refusal {
    std::string path;
    std::string rule;
};

log_refusal log_refusal_of(const host_result& result) {
    const std::vector<std::string> errors = e2e::messages_at(result.lines, 'e');
    if (errors.size() != 2) {
        ADD_FAILURE() << "expected the refusal and the failure line, got " << errors.size() << " error lines";
        return {};
    }
    const std::string marker = "---.log refused: ";
    const std::size_t at = errors[0].find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "not a log file's refusal: " << errors[0];
        return {};
    }
    log_refusal refusal{errors[0].substr(0, at + 7), errors[0].substr(at + marker.size())}; // path up to "---.log"
    EXPECT_EQ(errors[1], "'_wfsopen' failed. '" + refusal.path + "'");
    return refusal;
}

class PlantedLog : public HostRun {
protected:
    // Switches error lines to the console (or the debugger) and the file; the log folder as given.
    void log_config(const std::wstring& folder, bool debugger) const {
        write_config("orvik/logging.folder=" + orvik::utf16_to_utf8(folder) + "\norvik/logging.info=4\n" +
                     (debugger ? "orvik/logging.error=6\n" : "orvik/logging.error=5\n"));
    }

    // Runs the feature event once on the console and once under the debugger:
    // each returns 0 as a run without logging does, and shows the refusal,
    // naming `rule`, and today's failure line for the log file of its process.
    void expect_refused_runs(const std::wstring& log_folder, const std::string& rule) {
        for (const bool debugger : {false, true}) {
            SCOPED_TRACE(debugger ? "debugger" : "console");
            log_config(log_folder, debugger);
            e2e::run_options options;
            options.under_debugger = debugger;
            const host_result result = run_host(feature_run, options);
            EXPECT_EQ(result.exit_code, 0U) << e2e::describe(result);

            const log_refusal refusal = log_refusal_of(result);
            EXPECT_EQ(refusal.rule, rule) << e2e::describe(result);
            if (debugger) {
                ASSERT_FALSE(result.lines.empty());
                EXPECT_EQ(refusal.path, log_path(log_folder, result.lines.front().process_id));
            }
        }
        EXPECT_EQ(spooled_events().size(), 2U) << "each run still sends its event";
    }
};

struct planted_file_case {
    const char* name;
    bool target_exists;
    const char* rule;
};

void PrintTo(const planted_file_case& c, std::ostream* os) { *os << c.name; }

class PlantedLogFile : public PlantedLog, public ::testing::WithParamInterface<planted_file_case> {};

TEST_P(PlantedLogFile, LinksForEveryProcessIdLeaveTheTargetAsItWas) {
    zvtest::give_consent();
    const std::wstring log_folder = scratch_.file(L"logs");
    ASSERT_TRUE(::CreateDirectoryW(log_folder.c_str(), nullptr));
    const std::wstring outside = scratch_.file(L"system32");
    ASSERT_TRUE(::CreateDirectoryW(outside.c_str(), nullptr));
    const std::wstring target = outside + (GetParam().target_exists ? L"\\victim.ini" : L"\\planted.dll");
    const std::string victim_bytes = "[victim]\r\nkeep=1\r\n";
    if (GetParam().target_exists) zvtest::write_file_bytes(target, victim_bytes);

    std::vector<std::pair<std::wstring, std::wstring>> links;
    for (unsigned pid = first_planted_pid; pid <= last_planted_pid; pid += 4)
        links.emplace_back(orvik::utf8_to_utf16(log_path(log_folder, std::to_string(pid))), target);
    zvtest::make_symbolic_links(links);

    expect_refused_runs(log_folder, GetParam().rule);
    if (GetParam().target_exists)
        EXPECT_EQ(zvtest::read_file_bytes(target), victim_bytes);
    else
        EXPECT_FALSE(zvtest::file_exists(target));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PlantedLogFile,
    ::testing::Values(planted_file_case{"existing_file", true,
                                        "the file's final path is not its folder's final path and its name"},
                      planted_file_case{"absent_file", false, "the name exists but opens no file"}),
    [](const ::testing::TestParamInfo<planted_file_case>& test) { return zvtest::case_name(test.param.name); });

TEST_F(PlantedLog, LinkedLogFolderGetsNoFile) {
    zvtest::give_consent();
    const std::wstring outside = scratch_.file(L"system32");
    ASSERT_TRUE(::CreateDirectoryW(outside.c_str(), nullptr));
    const std::wstring log_folder = scratch_.file(L"logs");
    zvtest::make_symbolic_link(log_folder, outside);

    expect_refused_runs(log_folder, "the folder is a reparse point");
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((outside + L"\\*.log").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "a log file appeared in the link's target";
}

// Runs the IoC event for `id` with info lines on the console: the run ends with
// `code`, one info line names the refusal, and the collector gets nothing of
// the forged report.
class PlantedReport : public HostRun {
protected:
    void expect_refused(const std::wstring& id, DWORD code, const std::string& refusal) {
        console_config();
        zvtest::give_consent();
        const host_result result = run_host(L"--type=zph --name=m_ioc_scan_ran --id=" + id);
        EXPECT_EQ(result.exit_code, code) << e2e::describe(result);
        EXPECT_EQ(lines_with(result, ' ', " refused: "), std::vector<std::string>{refusal}) << e2e::describe(result);
        EXPECT_EQ(result.output.find("Forged.Threat"), std::string::npos) << "the report's content was logged";
        for (const picojson::value& event : spooled_events())
            EXPECT_EQ(event.serialize().find("Forged.Threat"), std::string::npos) << event.serialize();
    }

    std::wstring write_forged(const std::wstring& path) const {
        zvtest::write_file_bytes(path, forged_report);
        return path;
    }
};

TEST_F(PlantedReport, LinkedReportGivesMinus22) {
    const std::wstring target = write_forged(scratch_.file(L"protected.json"));
    const std::wstring id = e2e::scoped_result_file::fresh_id();
    const std::wstring link = e2e::results_folder() + L"\\" + id;
    zvtest::make_symbolic_link(link, target);
    expect_refused(id, 0xFFFFFFEA,
                   orvik::utf16_to_utf8(link) +
                       " refused: the file's final path is not its folder's final path and its name");
    zvtest::remove_link(link);
    EXPECT_EQ(zvtest::read_file_bytes(target), forged_report);
}

TEST_F(PlantedReport, SecondNameOfAFileGivesMinus22) {
    const std::wstring target = write_forged(scratch_.file(L"protected.json"));
    const std::wstring id = e2e::scoped_result_file::fresh_id();
    const std::wstring link = e2e::results_folder() + L"\\" + id;
    zvtest::make_hard_link(link, target);
    expect_refused(id, 0xFFFFFFEA, orvik::utf16_to_utf8(link) + " refused: the file has more than one link");
    ::DeleteFileW(link.c_str());
}

// Moves a folder aside for the length of a scope and puts it back, after
// removing whatever link the test put in its place.
class folder_aside final {
public:
    explicit folder_aside(std::wstring path) : path_(std::move(path)), aside_(path_ + L".aside") {
        zvtest::delete_tree(aside_);
        moved_ = ::MoveFileW(path_.c_str(), aside_.c_str()) != FALSE;
        if (!moved_) throw std::runtime_error("cannot move " + orvik::utf16_to_utf8(path_) + " aside");
    }
    ~folder_aside() {
        try {
            zvtest::remove_link(path_);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        if (moved_ && !::MoveFileW(aside_.c_str(), path_.c_str())) ADD_FAILURE() << "cannot put the folder back";
    }
    folder_aside(const folder_aside&) = delete;
    folder_aside& operator=(const folder_aside&) = delete;

private:
    std::wstring path_;
    std::wstring aside_;
    bool moved_ = false;
};

std::wstring product_folder() {
    const std::wstring results = e2e::results_folder();
    return results.substr(0, results.rfind(L'\\'));
}

// The names in a folder, "." and ".." left out.
std::vector<std::wstring> names_in(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

// A folder under C:\windows of the prefix that stands in for System32,
// removed at the end of the scope.
class system_folder final {
public:
    system_folder() {
        wchar_t windows[MAX_PATH + 1] = {};
        if (::GetWindowsDirectoryW(windows, MAX_PATH + 1) == 0) throw std::runtime_error("no Windows folder");
        path_ = std::wstring(windows) + L"\\zvtest-system32-" + std::to_wstring(::GetCurrentProcessId());
        zvtest::delete_tree(path_);
        if (!::CreateDirectoryW(path_.c_str(), nullptr)) throw std::runtime_error("cannot create the stand-in");
    }
    ~system_folder() { zvtest::delete_tree(path_); }
    system_folder(const system_folder&) = delete;
    system_folder& operator=(const system_folder&) = delete;
    const std::wstring& path() const noexcept { return path_; }

private:
    std::wstring path_;
};

// The product folder replaced by a link, as an ordinary user can do while the
// folder does not exist yet.
class LinkedProductFolder : public PlantedReport {
protected:
    const std::wstring product_ = product_folder();
};

TEST_F(LinkedProductFolder, ToSystem32AFeatureEventWritesNothingThereAndStillSendsItsEvent) {
    zvtest::give_consent();
    const system_folder system32;
    const folder_aside aside(product_);
    zvtest::make_symbolic_link(product_, system32.path());
    const std::wstring log_folder = product_ + L"\\logs";
    write_config("orvik/logging.folder=" + orvik::utf16_to_utf8(log_folder) +
                 "\norvik/logging.info=4\norvik/logging.error=5\n");

    const host_result result = run_host(L"--type=zph --name=m_feature_opened --feature=scan --subfeature=quick");
    EXPECT_EQ(result.exit_code, 0U) << e2e::describe(result);
    const log_refusal refusal = log_refusal_of(result);
    EXPECT_EQ(refusal.path.rfind(orvik::utf16_to_utf8(log_folder) + "\\zvhost.exe@zvzph.dll---", 0), 0U)
        << refusal.path;
    EXPECT_EQ(refusal.rule, "a folder above it is a reparse point") << e2e::describe(result);
    EXPECT_EQ(spooled_events().size(), 1U) << "the run still sends its event";
    EXPECT_TRUE(names_in(system32.path()).empty()) << "something was written through the link";
}

TEST_F(LinkedProductFolder, ToSystem32AScanEventGivesMinus120) {
    const system_folder system32;
    const folder_aside aside(product_);
    zvtest::make_symbolic_link(product_, system32.path());
    expect_refused(e2e::scoped_result_file::fresh_id(), 0xFFFFFF88,
                   orvik::utf16_to_utf8(product_) + " refused: the folder is a reparse point");
    EXPECT_TRUE(names_in(system32.path()).empty()) << "something was created through the link";
}

struct linked_folder_case {
    const char* name;
    bool product; // the product folder itself, or its results folder
};

void PrintTo(const linked_folder_case& c, std::ostream* os) { *os << c.name; }

class LinkedScanFolder : public PlantedReport, public ::testing::WithParamInterface<linked_folder_case> {};

TEST_P(LinkedScanFolder, GivesMinus120AndCreatesNothingInTheTarget) {
    const std::wstring results = e2e::results_folder();
    const std::wstring product = results.substr(0, results.rfind(L'\\'));
    const std::wstring linked = GetParam().product ? product : results;

    // The link's target holds a complete forged tree, so that only the
    // folder rule stands between it and the collector.
    const std::wstring target = scratch_.file(L"elsewhere");
    const std::wstring target_results = GetParam().product ? target + L"\\.results" : target;
    ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
    if (GetParam().product) {
        ASSERT_TRUE(::CreateDirectoryW(target_results.c_str(), nullptr));
    }
    const std::wstring id = e2e::scoped_result_file::fresh_id();
    write_forged(target_results + L"\\" + id);

    const folder_aside aside(linked);
    zvtest::make_symbolic_link(linked, target);
    expect_refused(id, 0xFFFFFF88, orvik::utf16_to_utf8(linked) + " refused: the folder is a reparse point");
    EXPECT_EQ(zvtest::read_file_bytes(target_results + L"\\" + id), forged_report);
}

INSTANTIATE_TEST_SUITE_P(Folders, LinkedScanFolder,
                         ::testing::Values(linked_folder_case{"results_folder", false},
                                           linked_folder_case{"product_folder", true}),
                         [](const ::testing::TestParamInfo<linked_folder_case>& test) {
                             return zvtest::case_name(test.param.name);
                         });

} // namespace
