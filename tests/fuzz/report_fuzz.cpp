// The fuzzer of the scan-report readers and the scan handlers.
//
// Each iteration makes one report file from (seed, iteration), reads it with
// both readers and runs the scan handler of its family against the collector
// test double, and checks every answer against the oracle: acceptance, the
// report's content, the handler's code and everything it submitted. A
// watchdog fails the run when one input takes too long; handles and
// committed private memory must stay flat over the run.
//
//   report_fuzz [--seed S] [--count N] [--first I] [--step D] [--hang-seconds T]
//                  [--failures DIR] [--progress N] [--memory-slack-kb K]
//                  [--handle-slack H]
//   report_fuzz --seed S --replay I [--write FILE]
//
// The run takes the iterations first, first + D, ... (D: 1 by default), N
// of them, so that runs with the same step and the first iterations 0 to
// D - 1 together take every iteration below their end once.
// A failing input is written to DIR (default: fuzz-failures beside the
// program) as fuzz-<seed>-<iteration>.json, to be kept in the readers'
// corpus. Exit code 0 when every input passed.
#include "report_mutator.h"
#include "report_oracle.h"

#include "common/scan_helpers.h"
#include "common/scan_reports.h"
#include "common/text_utils.h"
#include "orvik/win/win_resource.h"
#include "collector_double.h"
#include "test_registry.h"
#include "test_files.h"
#include "zephal/zvzph.dll/application.h"
#include "zephal/zvzph.dll/ihandler.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using zvfuzz::expected_reports;
using zvfuzz::report_input;

// The command line's options with their defaults. The fuzzer keeps a reference to this object, so
// it must outlive the run.
struct settings {
    std::uint64_t seed = 1;
    std::uint64_t first = 0;
    std::uint64_t count = 1000;
    // Never 0 after parsing; a step of 0 would check the same iteration again and again.
    std::uint64_t step = 1;
    bool replay = false;
    std::uint64_t replay_iteration = 0;
    // Used only with --replay; an empty path writes nothing.
    std::wstring write_path;
    std::wstring failures;
    unsigned hang_seconds = 30;
    // Number of inputs between two progress lines; 0 prints none.
    std::uint64_t progress = 0;
    // Growth allowed between the measurement after the warm-up and the one at the end, as is the
    // handle slack below.
    std::uint64_t memory_slack_kb = 4096;
    std::uint64_t handle_slack = 4;
};

// ---------------------------------------------------------------------------
// What the watchdog and the crash filter need to name the input.

std::atomic<std::uint64_t> current_iteration{0};
std::atomic<std::uint64_t> input_started_ms{0}; // 0: no input under way
// Set at the start of run(), before the watchdog thread exists, and not changed after that.
std::uint64_t run_seed = 0;
// Borrowed, not owned: run() points it at its local input before the check and sets it back to
// null once the check has returned. Null means that there is no input to keep, and the failure
// paths test for it.
const report_input* current_input = nullptr;
std::wstring failure_folder;

// Milliseconds since the system started, in 64 bits, so the value does not wrap during a run as
// the 32-bit tick count could.
std::uint64_t now_ms() { return ::GetTickCount64(); }

// The seed and the iteration are all that is needed to make the input again, so they form the
// name: seed 1, iteration 42 gives fuzz-1-42.json.
std::wstring failure_file(std::uint64_t iteration) {
    return failure_folder + L"\\fuzz-" + std::to_wstring(run_seed) + L"-" + std::to_wstring(iteration) + L".json";
}

// Writes the failing input with plain Win32 calls, safe in a crash filter.
void keep_input(const report_input& input, std::uint64_t iteration) {
    ::CreateDirectoryW(failure_folder.c_str(), nullptr);
    const std::wstring path = failure_file(iteration);
    // CREATE_ALWAYS replaces a file kept by an earlier run of the same seed and iteration, so
    // repeated failures do not pile up.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    // Giving up silently loses only the copy: each caller has already printed the seed and
    // iteration, from which the input can be replayed.
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, input.bytes.data(), static_cast<DWORD>(input.bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    std::fprintf(stderr, "kept as %s\n", orvik::utf16_to_utf8(path).c_str());
}

// Last stop for a structured exception that nothing handled. It names the input, keeps it and ends
// the process with code 4, so no later input is run in a damaged process.
LONG WINAPI on_crash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "CRASH: seed %llu iteration %llu, exception 0x%08lx\n",
                 static_cast<unsigned long long>(run_seed), static_cast<unsigned long long>(current_iteration.load()),
                 info != nullptr ? static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode) : 0ul);
    if (current_input != nullptr) keep_input(*current_input, current_iteration.load());
    // TerminateProcess runs no exit handlers and flushes no C streams, so this has to come first.
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), 4);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Reached when an exception can't get to the handler in wmain, for instance one leaving a noexcept
// function. It ends with the same code 4 as a crash.
void on_terminate() {
    std::fprintf(stderr, "UNCAUGHT EXCEPTION: seed %llu iteration %llu\n", static_cast<unsigned long long>(run_seed),
                 static_cast<unsigned long long>(current_iteration.load()));
    if (current_input != nullptr) keep_input(*current_input, current_iteration.load());
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), 4);
}

// Shared by run() and the watchdog thread. hang_seconds is set before the thread starts and only
// read afterwards; done is atomic because it is written while the thread runs.
struct watchdog_state {
    unsigned hang_seconds = 0;
    std::atomic<bool> done{false};
};

// Looks at the clock every 200 ms, so with the default of 30 s a hang is noticed shortly after 30
// s. A stuck input can't be interrupted in place, so the whole process is ended, with code 5.
DWORD WINAPI watchdog(void* parameter) {
    const watchdog_state& state = *static_cast<const watchdog_state*>(parameter);
    const unsigned hang_seconds = state.hang_seconds;
    while (!state.done.load()) {
        ::Sleep(200);
        const std::uint64_t started = input_started_ms.load();
        // The start time is read before the clock, so the unsigned difference can't go below zero.
        // The factor 1000ull makes the product 64 bits wide.
        if (started != 0 && now_ms() - started > hang_seconds * 1000ull) {
            std::fprintf(stderr, "HANG: seed %llu iteration %llu took more than %u s\n",
                         static_cast<unsigned long long>(run_seed),
                         static_cast<unsigned long long>(current_iteration.load()), hang_seconds);
            if (current_input != nullptr) keep_input(*current_input, current_iteration.load());
            std::fflush(stderr);
            ::TerminateProcess(::GetCurrentProcess(), 5);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// What the handlers must submit for an expected report (consent given,
// personalised tips off, no product values in the registry).

std::string text(const std::u16string& wide) { return zvfuzz::utf8_of(wide); }

// Builds the text that the collector double's journal must equal, character for character. The
// constructor writes the calls that open an event and finish() those that complete and submit it;
// the code in between adds the event's own fields.
class journal_builder {
public:
    explicit journal_builder(const char* event) {
        line("Init() -> 0");
        line(std::string("CreateEcEventW(size=32, version=1.0, name=") + event + ", reserved=0) -> #1");
    }
    // Handles are numbered in order of creation and #1 is the event itself, so the first call
    // gives #2. Call it in the same order in which the handler creates its objects, or all later
    // numbers differ.
    std::string handle() { return "#" + std::to_string(++handles_); }
    void line(const std::string& text) {
        out_ += text;
        out_ += '\n';
    }
    // The fixed end of each journal. It moves the text out, so a builder can be used for one
    // journal only.
    std::string finish() {
        line("AddKeyValueEventW(#1, cproducts, no_cproducts)");
        line("AddKeyValueEventW(#1, sensor_name, com.zentravo.orvik)");
        line("AddKeyValueEventW(#1, anon_id, )");
        line("AddKeyValueEventW(#1, zv_display_name, Zentravo Tavrin)");
        line("AddKeyValueEventW(#1, zv_product_version, )");
        line("SubmitEvent(#1, 16, 0) -> 0");
        line("DestroyEvent(#1)");
        line("Uninit()");
        return std::move(out_);
    }

private:
    std::string out_;
    unsigned handles_ = 1;
};

// Mirrors the ioc handler call by call. With one result that has one indicator the numbers are:
// event #1, results array #2, child #3, its indicators #4 and the threat names #5.
std::string expected_ioc_journal(const expected_reports& expected) {
    journal_builder journal("m_ioc_scan_ran");
    journal.line("AddKeyValueEventW(#1, ctc_version, " + text(expected.ctc_version) + ")");
    journal.line("AddKeyValueEventW(#1, feature, vulnerability)");
    journal.line("AddKeyValueEventW(#1, source, orvik)");
    journal.line("AddKeyValueEventW(#1, status, success)");
    journal.line("AddKeyValueEventW(#1, subfeature, ioc)");
    const std::string results = journal.handle();
    journal.line("CreateArrayOfEvents() -> " + results);
    // Kept as a vector rather than a set, because the names must come out in the order of their
    // first appearance.
    std::vector<std::u16string> threats;
    for (const zvfuzz::expected_result& result : expected.results) {
        // A number is not used again after its DestroyEvent line, so the second result goes on
        // counting where the first one stopped.
        const std::string child = journal.handle();
        journal.line("CreateChildEvent() -> " + child);
        journal.line("AddKeyValueEventW(" + child + ", threat_name, " + text(result.threat_name) + ")");
        const std::string iocs = journal.handle();
        journal.line("CreateArrayOfEvents() -> " + iocs);
        for (const std::string& value : result.iocs)
            journal.line("AppendStringToArrayW(" + iocs + ", " + text(zvfuzz::utf16_of(value)) + ")");
        // The order is part of the check: the indicators go into the child, the child goes into
        // the results array, and only then are both handles released.
        journal.line("AppendValueToParentW(" + child + ", iocs, " + iocs + ")");
        journal.line("AppendEventToArray(" + results + ", " + child + ")");
        journal.line("DestroyEvent(" + iocs + ")");
        journal.line("DestroyEvent(" + child + ")");
        // A threat counts as found only with at least one indicator, and its name is added once:
        // Alpha, Beta without indicators, Alpha gives just Alpha.
        if (!result.iocs.empty() && std::find(threats.begin(), threats.end(), result.threat_name) == threats.end())
            threats.push_back(result.threat_name);
    }
    journal.line("AppendValueToParentW(#1, results, " + results + ")");
    journal.line("DestroyEvent(" + results + ")");
    // The array of names is created and attached even when no threat was found, so an empty list
    // still adds three lines.
    const std::string names = journal.handle();
    journal.line("CreateArrayOfStrings() -> " + names);
    for (const std::u16string& name : threats) journal.line("AppendStringToArrayW(" + names + ", " + text(name) + ")");
    journal.line("AppendValueToParentW(#1, threats_found, " + names + ")");
    journal.line("DestroyEvent(" + names + ")");
    return journal.finish();
}

// Mirrors the ior handler. Two routines give the issues array #2 and the children #3 and #4, with
// a count of 2. The only DestroyEvent line in this journal is the one for #1 from finish().
std::string expected_ior_journal(const expected_reports& expected) {
    journal_builder journal("m_ior_scan_ran");
    journal.line("AddKeyValueEventW(#1, ctc_version, " + text(expected.ctc_version) + ")");
    journal.line("AddKeyValueEventW(#1, feature, vulnerability)");
    journal.line("AddKeyValueEventW(#1, source, orvik)");
    journal.line("AddKeyValueEventW(#1, subfeature, ior)");
    journal.line("AddKeyValueEventInt64W(#1, count, " + std::to_string(expected.routines.size()) + ")");
    const std::string issues = journal.handle();
    journal.line("CreateArrayOfEvents() -> " + issues);
    for (const zvfuzz::expected_routine& routine : expected.routines) {
        const std::string child = journal.handle();
        journal.line("CreateChildEvent() -> " + child);
        journal.line("AddKeyValueEventInt64W(" + child + ", routine_id, " + std::to_string(routine.routine_id) + ")");
        // -1 marks a category or level that the report did not have; the handler then leaves the
        // field out instead of sending -1.
        if (routine.category != -1)
            journal.line("AddKeyValueEventInt64W(" + child + ", category, " + std::to_string(routine.category) + ")");
        if (routine.level != -1)
            journal.line("AddKeyValueEventInt64W(" + child + ", level, " + std::to_string(routine.level) + ")");
        journal.line("AppendEventToArray(" + issues + ", " + child + ")");
    }
    journal.line("AppendValueToParentW(#1, issues, " + issues + ")");
    return journal.finish();
}

// ---------------------------------------------------------------------------
// Checking one input.

std::u16string as_u16(std::wstring_view wide) { return std::u16string(wide.begin(), wide.end()); }

// Differences between what a reader returned and what the oracle expects;
// empty when they agree.
std::string compare_ioc(const orvik::ioc_report& got, const expected_reports& expected) {
    // The checks stop at the first difference, which becomes the message. Sizes are compared
    // before the loops, so that the indexing below stays in range on both sides.
    if (as_u16(got.ctc_version) != expected.ctc_version) return "ctc_version differs";
    if (got.results().size() != expected.results.size())
        return "results: " + std::to_string(got.results().size()) + " instead of " +
               std::to_string(expected.results.size());
    for (std::size_t i = 0; i < got.results().size(); ++i) {
        const orvik::ioc_result& result = got.results()[i];
        const zvfuzz::expected_result& want = expected.results[i];
        const std::string at = "result " + std::to_string(i) + ": ";
        if (as_u16(result.threat_name) != want.threat_name)
            return at + "threat name '" + orvik::utf16_to_utf8(result.threat_name) + "' instead of '" +
                   text(want.threat_name) + "'";
        if (result.score != want.score)
            return at + "score " + std::to_string(result.score) + " instead of " + std::to_string(want.score);
        if (result.iocs.size() != want.iocs.size()) return at + "indicator count differs";
        for (std::size_t j = 0; j < want.iocs.size(); ++j)
            if (result.iocs[j].value != want.iocs[j]) return at + "indicator " + std::to_string(j) + " differs";
    }
    return {};
}

// Works like compare_ioc, with an additional check of the routine's name.
std::string compare_ior(const orvik::ior_report& got, const expected_reports& expected) {
    if (as_u16(got.ctc_version) != expected.ctc_version) return "ctc_version differs";
    if (got.routines.size() != expected.routines.size())
        return "routines: " + std::to_string(got.routines.size()) + " instead of " +
               std::to_string(expected.routines.size());
    for (std::size_t i = 0; i < got.routines.size(); ++i) {
        const orvik::ior_routine& routine = got.routines[i];
        const zvfuzz::expected_routine& want = expected.routines[i];
        const std::string at = "routine " + std::to_string(i) + ": ";
        if (routine.routine_id != want.routine_id) return at + "identifier differs";
        if (routine.category != want.category) return at + "category differs";
        if (routine.level != want.level) return at + "level differs";
        // The oracle has no names, so the name is checked against the project's own lookup. The
        // test for an empty name is separate because two empty names would compare equal.
        if (routine.routine_name.empty() || routine.routine_name != orvik::routine_name(routine.routine_id))
            return at + "name differs";
    }
    return {};
}

// An unknown name is an error in the fuzzer's setup and not a wrong answer, so it throws and ends
// the run in wmain instead of being counted.
const ihandler& handler(const wchar_t* name) {
    const ihandler* found = find_handler(name);
    if (found == nullptr) throw std::logic_error("no handler");
    return *found;
}

// Totals over the run, for the summary. Inputs are counted whether they pass or fail. The maps are
// sorted by name, so the printed order does not depend on which kind came up first.
struct figures {
    std::map<std::string, std::uint64_t> inputs;   // by family and kind
    std::map<std::string, std::uint64_t> readers;  // reader answers
    std::map<std::string, std::uint64_t> handlers; // handler codes
    std::uint64_t wrong = 0;
    std::uint64_t bytes = 0;
    std::size_t largest = 0;
};

// Holds what all inputs share: the registry redirection, the collector double, the application
// object and one report file that each input overwrites. The members are constructed in the order
// of their declaration and destroyed in reverse, so the redirection is in place first and goes
// last.
class fuzzer final {
public:
    // Consent is written here, after the hklm_ member has been constructed. The lookup then turns
    // the identifier into report_path_, the file that both the readers and the handlers use.
    fuzzer(const settings& options) : options_(options) {
        zvtest::give_consent(false);
        application_ = std::make_unique<app>();
        if (!scan::ScanGetResultFileName(report_path_, id_)) throw std::runtime_error("no scan results folder");
    }
    ~fuzzer() { ::DeleteFileW(report_path_.c_str()); }

    // Runs one input; false (after a message) when any answer is wrong.
    bool run(std::uint64_t iteration, const report_input& input) {
        zvtest::write_file_bytes(report_path_, input.bytes);
        // The oracle is given the bytes read back from the disk, so it judges the same content
        // that the readers see.
        const expected_reports expected = zvfuzz::expected_from_file(zvtest::read_file_bytes(report_path_));
        std::string wrong;

        // Both readers get each input whatever its family, so a report made for one is also tried
        // on the other.
        orvik::ioc_report ioc;
        const bool ioc_read = orvik::read_ioc_report(ioc, report_path_.c_str());
        orvik::ior_report ior;
        const bool ior_read = orvik::read_ior_report(ior, report_path_.c_str());
        ++figures_.readers[std::string("ioc ") + (ioc_read ? "true" : "false")];
        ++figures_.readers[std::string("ior ") + (ior_read ? "true" : "false")];
        // Whether the report was accepted is compared first; content is compared only where reader
        // and oracle both accepted it, because a refused report has none to check.
        if (ioc_read != expected.ioc_read)
            wrong = std::string("read_ioc_report answered ") + (ioc_read ? "true" : "false");
        else if (ior_read != expected.ior_read)
            wrong = std::string("read_ior_report answered ") + (ior_read ? "true" : "false");
        else if (ioc_read)
            wrong = compare_ioc(ioc, expected);
        // Outside the chain above, so that a report accepted by both readers has both contents
        // compared.
        if (wrong.empty() && ior_read) wrong = compare_ior(ior, expected);

        // The handlers run only after the readers agreed with the oracle, so a reader's fault is
        // reported as such. An input whose family is neither ioc nor ior goes through both
        // handlers. The expected journal is passed as a function and built only if it is needed.
        if (wrong.empty() && input.family != zvfuzz::report_family::ior)
            wrong = run_handler(L"m_ioc_scan_ran", expected.ioc_read, [&] { return expected_ioc_journal(expected); });
        if (wrong.empty() && input.family != zvfuzz::report_family::ioc)
            wrong = run_handler(L"m_ior_scan_ran", expected.ior_read, [&] { return expected_ior_journal(expected); });

        ++figures_.inputs[std::string(zvfuzz::family_name(input.family)) + " " + zvfuzz::kind_name(input.kind)];
        figures_.bytes += input.bytes.size();
        figures_.largest = std::max(figures_.largest, input.bytes.size());
        if (wrong.empty()) return true;
        ++figures_.wrong;
        std::fprintf(stderr, "WRONG: seed %llu iteration %llu (%s, %zu bytes): %s\n",
                     static_cast<unsigned long long>(options_.seed), static_cast<unsigned long long>(iteration),
                     input.recipe.c_str(), input.bytes.size(), wrong.c_str());
        // Comes after the message, so the seed and iteration are known even if the file can't be
        // written.
        keep_input(input, iteration);
        return false;
    }

    const figures& totals() const noexcept { return figures_; }

private:
    // Runs one handler on the current report and returns what was wrong, or an empty string. A
    // readable report needs code 0 and an equal journal; an unreadable one needs -22 and no call
    // to the collector, not even Init.
    template <typename Journal>
    std::string run_handler(const wchar_t* name, bool readable, Journal expected_journal) {
        // Without this the journal would still hold the calls of the handler that ran before.
        collector_.reset();
        const std::uint32_t code = handler(name).run({L"--id=" + id_});
        // The code is shown as signed, so the summary says -22 and not 4294967274.
        const std::string key = orvik::utf16_to_utf8(name) + " " + std::to_string(static_cast<std::int32_t>(code));
        ++figures_.handlers[key];
        const std::uint32_t want = readable ? 0u : static_cast<std::uint32_t>(-22);
        if (code != want)
            return orvik::utf16_to_utf8(name) + " returned " + std::to_string(static_cast<std::int32_t>(code));
        const std::string journal = collector_.journal_text();
        if (!readable) return journal.empty() ? std::string() : orvik::utf16_to_utf8(name) + " reached the collector";
        const std::string want_journal = expected_journal();
        if (journal == want_journal) return {};
        // Finds the first character that differs, or the end of the shorter text if one journal is
        // the beginning of the other.
        std::size_t at = 0;
        while (at < journal.size() && at < want_journal.size() && journal[at] == want_journal[at]) ++at;
        // Shows 120 characters with up to 60 before the difference: for position 200 the excerpt
        // starts at 140, for position 25 at 0. The start never lies past the end of either text,
        // which substr would answer with an exception.
        const std::size_t from = at > 60 ? at - 60 : 0;
        return orvik::utf16_to_utf8(name) + " submitted other content near: '" + journal.substr(from, 120) +
               "' expected '" + want_journal.substr(from, 120) + "'";
    }

    const settings& options_;
    zvtest::scoped_hklm_override hklm_;
    // Loaded once, so that its journal outlives each event.
    zvtest::collector_double collector_{L"qelvo.dll"};
    std::unique_ptr<app> application_;
    // The process identifier keeps runs that go on side by side from writing to the same report
    // file.
    std::wstring id_ = L"fuzz-" + std::to_wstring(::GetCurrentProcessId()) + L".json";
    std::wstring report_path_;
    figures figures_;
};

struct resources {
    DWORD handles = 0;
    SIZE_T private_bytes = 0;
};

// Open handles and committed private memory of this process, counted
// directly: Wine answers 0 to GetProcessHandleCount and to the private usage
// of GetProcessMemoryInfo.
resources measure() {
    resources now;
    // Handle values are multiples of 4; a value past the last one in use
    // answers no information.
    DWORD misses = 0;
    // The end of the handle table is not known, so the scan stops after 256 misses in a row, a
    // span of 1,024 handle values. Each hit starts the count again, so smaller gaps do not end it.
    for (std::uintptr_t value = 4; misses < 256; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++now.handles;
            misses = 0;
        } else {
            ++misses;
        }
    }
    MEMORY_BASIC_INFORMATION region{};
    const char* address = nullptr;
    // Steps from region to region through the address space; VirtualQuery returns 0 past the last
    // address a process can use, which ends the loop.
    while (::VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) now.private_bytes += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        // Ends the walk if adding the region's size does not move the address forward, which would
        // otherwise loop for ever.
        if (next <= address) break;
        address = next;
    }
    return now;
}

// Accepts the text only if it has digits and nothing after them: "12" passes, "12x" and an empty
// text do not. The output is written even on failure, so callers pass a local and copy it on
// success.
bool parse_number(const wchar_t* text, std::uint64_t& out) {
    wchar_t* end = nullptr;
    out = std::wcstoull(text, &end, 10);
    return end != text && *end == L'\0';
}

// Returns false for an unknown option, a missing value or a bad number, and wmain then prints the
// usage. Options parsed before that point stay set.
bool parse_settings(int argc, wchar_t** argv, settings& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        std::uint64_t number = 0;
        // The name is tested first, so the index moves on only for the option that matches. If its
        // value is bad, arg matches none of the later names either and the chain ends in the
        // return false.
        if (arg == L"--seed" && has_value && parse_number(argv[++i], number))
            options.seed = number;
        else if (arg == L"--count" && has_value && parse_number(argv[++i], number))
            options.count = number;
        else if (arg == L"--first" && has_value && parse_number(argv[++i], number))
            options.first = number;
        else if (arg == L"--step" && has_value && parse_number(argv[++i], number) && number != 0)
            options.step = number;
        else if (arg == L"--replay" && has_value && parse_number(argv[++i], number)) {
            options.replay = true;
            options.replay_iteration = number;
        } else if (arg == L"--write" && has_value)
            options.write_path = argv[++i];
        else if (arg == L"--failures" && has_value)
            options.failures = argv[++i];
        else if (arg == L"--hang-seconds" && has_value && parse_number(argv[++i], number))
            options.hang_seconds = static_cast<unsigned>(number);
        else if (arg == L"--progress" && has_value && parse_number(argv[++i], number))
            options.progress = number;
        else if (arg == L"--memory-slack-kb" && has_value && parse_number(argv[++i], number))
            options.memory_slack_kb = number;
        else if (arg == L"--handle-slack" && has_value && parse_number(argv[++i], number))
            options.handle_slack = number;
        else
            return false;
    }
    return true;
}

void print_figures(const figures& totals, std::uint64_t done, double seconds) {
    // The rate is given as 0 if no time was measured, which avoids a division by zero.
    std::printf("inputs: %llu in %.1f s (%.0f a second), %llu bytes in all, largest %zu\n",
                static_cast<unsigned long long>(done), seconds, seconds > 0 ? static_cast<double>(done) / seconds : 0.0,
                static_cast<unsigned long long>(totals.bytes), totals.largest);
    for (const auto& [name, count] : totals.inputs)
        std::printf("  input %-16s %llu\n", name.c_str(), static_cast<unsigned long long>(count));
    for (const auto& [name, count] : totals.readers)
        std::printf("  reader %-15s %llu\n", name.c_str(), static_cast<unsigned long long>(count));
    for (const auto& [name, count] : totals.handlers)
        std::printf("  handler %-22s %llu\n", name.c_str(), static_cast<unsigned long long>(count));
    std::printf("wrong results: %llu\n", static_cast<unsigned long long>(totals.wrong));
}

// Returns 0 if all inputs passed, or 1 for a wrong answer or, in a full run, for handles or memory
// beyond their slack. Crashes and hangs do not return here, as they end the process themselves.
int run(const settings& options) {
    run_seed = options.seed;
    failure_folder = options.failures.empty() ? zvtest::program_folder() + L"\\fuzz-failures" : options.failures;

    // A replay makes the input again from its two numbers and checks it once, with no watchdog and
    // no resource measurement.
    if (options.replay) {
        const report_input input = zvfuzz::make_report_input(options.seed, options.replay_iteration);
        std::printf("seed %llu iteration %llu: %s, %zu bytes\n", static_cast<unsigned long long>(options.seed),
                    static_cast<unsigned long long>(options.replay_iteration), input.recipe.c_str(),
                    input.bytes.size());
        // Written before the check, so the file is there even if the input crashes the process.
        if (!options.write_path.empty()) zvtest::write_file_bytes(options.write_path, input.bytes);
        fuzzer check(options);
        current_input = &input;
        current_iteration = options.replay_iteration;
        const bool passed = check.run(options.replay_iteration, input);
        current_input = nullptr;
        std::printf("%s\n", passed ? "passed" : "FAILED");
        return passed ? 0 : 1;
    }

    // Filled in completely before the thread that reads it is started.
    watchdog_state guard_state;
    guard_state.hang_seconds = options.hang_seconds;
    const orvik::win::unique_handle guard(::CreateThread(nullptr, 0, watchdog, &guard_state, 0, nullptr));
    if (!guard) throw std::runtime_error("cannot start the watchdog");
    int exit_code = 0;
    {
        // Lives in this inner block, so the report file is deleted and the redirection ended
        // before the watchdog is stopped below.
        fuzzer check(options);
        const auto started = std::chrono::steady_clock::now();
        // The first inputs warm the heap, the loader and the registry
        // redirection; the resources are measured from there on.
        const std::uint64_t warm_up = std::min<std::uint64_t>(options.count / 10, 2000);
        // Gives at most about 64 samples in a long run: 1,000,000 inputs are sampled every 15,625.
        // A run of up to 1,024 inputs takes none between the warm-up and the end.
        const std::uint64_t sample_every = std::max<std::uint64_t>(options.count / 64, 1024);
        resources baseline{};
        resources peak{};
        for (std::uint64_t n = 0; n < options.count; ++n) {
            // With first 2 and step 4 the run takes the iterations 2, 6, 10 and so on.
            const std::uint64_t iteration = options.first + n * options.step;
            // Taken before this input is made, so the input's own bytes are not in the baseline.
            // With fewer than 10 inputs the warm-up is 0 and the baseline is taken before the
            // first one.
            if (n == warm_up) baseline = peak = measure();
            current_iteration = iteration;
            const report_input input = zvfuzz::make_report_input(options.seed, iteration);
            current_input = &input;
            // Set last, after the iteration and the input, because a value other than 0 lets the
            // watchdog act on them. For the same reason it is the first to be cleared after the
            // check. Making the input is not timed.
            input_started_ms = now_ms();
            const bool passed = check.run(iteration, input);
            input_started_ms = 0;
            current_input = nullptr;
            // The loop goes on after a wrong answer, so one run reports and keeps all the inputs
            // that fail.
            if (!passed) exit_code = 1;
            if (n > warm_up && n % sample_every == 0) {
                const resources now = measure();
                peak.handles = std::max(peak.handles, now.handles);
                peak.private_bytes = std::max(peak.private_bytes, now.private_bytes);
            }
            if (options.progress != 0 && (n + 1) % options.progress == 0) {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                std::printf("progress: %llu inputs, %.0f s, %llu wrong\n", static_cast<unsigned long long>(n + 1),
                            seconds, static_cast<unsigned long long>(check.totals().wrong));
                std::fflush(stdout);
            }
        }
        // Measured while the fuzzer still exists, as for the baseline, so its own handles and
        // memory cancel out.
        const resources end = measure();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("seed %llu, iterations %llu to %llu, step %llu\n", static_cast<unsigned long long>(options.seed),
                    static_cast<unsigned long long>(options.first),
                    static_cast<unsigned long long>(options.first + (options.count - 1) * options.step),
                    static_cast<unsigned long long>(options.step));
        print_figures(check.totals(), options.count, seconds);
        // Constant because a crash or a hang ends the process before this line is reached.
        std::printf("crashes: 0, hangs: 0\n");
        std::printf("handles: %lu after warm-up, %lu at the end, %lu at most\n", baseline.handles, end.handles,
                    peak.handles);
        std::printf("private bytes: %zu KB after warm-up, %zu KB at the end, %zu KB at most\n",
                    baseline.private_bytes / 1024, end.private_bytes / 1024, peak.private_bytes / 1024);
        // The slack is added to the baseline instead of subtracting the two counts, which are
        // unsigned and would wrap if the process now held fewer. With 60 handles at the baseline
        // and the default slack, 64 pass and 65 fail.
        if (end.handles > baseline.handles + options.handle_slack) {
            std::fprintf(stderr, "FAILED: the process holds %lu more handles than after warm-up\n",
                         end.handles - baseline.handles);
            exit_code = 1;
        }
        if (end.private_bytes > baseline.private_bytes + options.memory_slack_kb * 1024) {
            std::fprintf(stderr, "FAILED: committed private memory grew by %zu KB\n",
                         (end.private_bytes - baseline.private_bytes) / 1024);
            exit_code = 1;
        }
    }
    // The watchdog reads guard_state, a local of this function, so the thread must have ended
    // before the function returns. It sees the flag after its current sleep of 200 ms at the
    // latest.
    guard_state.done = true;
    ::WaitForSingleObject(guard.get(), INFINITE);
    std::printf("%s\n", exit_code == 0 ? "passed" : "FAILED");
    return exit_code;
}

} // namespace

// Exit codes: 0 passed, 1 a wrong answer or growth, 2 bad arguments, 4 a crash or an uncaught
// exception, 5 a hang.
int wmain(int argc, wchar_t** argv) {
    settings options;
    if (!parse_settings(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: report_fuzz [--seed S] [--count N] [--first I] [--step D] [--hang-seconds T]\n"
                     "                      [--failures DIR] [--progress N] [--memory-slack-kb K] [--handle-slack H]\n"
                     "       report_fuzz --seed S --replay I [--write FILE]\n");
        return 2;
    }
    ::SetUnhandledExceptionFilter(on_crash);
    // Both hooks are installed before run(), so they also cover the setup of the fuzzer, when
    // there is no current input yet.
    std::set_terminate(on_terminate);
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "UNCAUGHT EXCEPTION: seed %llu iteration %llu: %s\n",
                     static_cast<unsigned long long>(run_seed),
                     static_cast<unsigned long long>(current_iteration.load()), error.what());
        if (current_input != nullptr) keep_input(*current_input, current_iteration.load());
        return 4;
    }
}
