// The scan events and the report readers against what reading a report must
// cost, on IoC reports of three shapes (the ordinary one, one dense in
// indicators and a compact one without white space) and on IoR reports:
// run_ of m_ioc_scan_ran and m_ior_scan_ran, and read_ioc_report and
// read_ior_report, each timed in turn with two floors over the same file,
//   - reading the file and building picojson's document (default_parse_context),
//   - reading the file and checking it with picojson's null_parse_context (the
//     least this parser can do),
// and, for run_, a third floor: the parser's limit plus the cost of an event
// whatever its report (run_ on a report with an empty list), at 1, 10 and
// 50 MB; the peak working set of a 50 MB run against the file's
// size (each run in a child process of its own); and the time of a scan event
// at n and 2n distinct threat names or routines. Prints times and ratios with
// their spread; judges nothing.
//
// Usage: zvzph_scan_bench.exe [--quick | --pieces [MB] | --profile EVENT MB COUNT [floor]]
//   --quick: 1 and 10 MB, fewer rounds; --pieces: only the reader's pieces
//   (on a report of 10 MB unless given); --profile: COUNT runs of one event
//   ("m_ioc_scan_ran", "m_ioc_scan_ran dense", "m_ioc_scan_ran compact",
//   "m_ior_scan_ran") on a report
//   of MB, untimed, for a profiler to sample ("floor": the same report read
//   with null_parse_context instead).
#include "bench_support.h"
#include "common/scan_helpers.h"
#include "common/report_file.h"
#include "common/scan_reports.h"
#include "common/text_utils.h"

#include <picojson.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>

BENCH_HOST_EXPORTS

namespace {

constexpr std::size_t megabyte = std::size_t{1000} * 1000;

bool read_and_document(const std::wstring& path) {
    std::string text;
    if (!orvik::read_text_file(path.c_str(), text)) return false;
    picojson::value document;
    std::string error;
    picojson::parse(document, text.begin(), text.end(), &error);
    return error.empty();
}

bool read_and_null_context(const std::wstring& path) {
    std::string text;
    if (!orvik::read_text_file(path.c_str(), text)) return false;
    picojson::null_parse_context context;
    picojson::input<const char*> in(text.data(), text.data() + text.size());
    return picojson::_parse(context, in);
}

struct scan_kind {
    const wchar_t* event;
    const char* label;
    const char* reader;
    std::string (*make)(std::size_t bytes);
    bool (*read)(const std::wstring& path);
    bool variant = false; // another IoC shape; its empty report is the first one's
};

std::string make_ioc(std::size_t bytes) { return bench::ioc_report_text(bytes); }
std::string make_ioc_dense(std::size_t bytes) { return bench::ioc_dense_report_text(bytes); }
std::string make_ioc_compact(std::size_t bytes) { return bench::ioc_compact_report_text(bytes); }
std::string make_ior(std::size_t bytes) { return bench::ior_report_text(bytes); }

bool read_ioc(const std::wstring& path) {
    orvik::ioc_report report;
    return orvik::read_ioc_report(report, path.c_str()) && !report.results().empty();
}
bool read_ior(const std::wstring& path) {
    orvik::ior_report report;
    return orvik::read_ior_report(report, path.c_str()) && !report.routines.empty();
}

const scan_kind kinds[] = {
    {L"m_ioc_scan_ran", "m_ioc_scan_ran", "read_ioc_report", make_ioc, read_ioc},
    {L"m_ioc_scan_ran", "m_ioc_scan_ran dense", "read_ioc_report dense", make_ioc_dense, read_ioc, true},
    {L"m_ioc_scan_ran", "m_ioc_scan_ran compact", "read_ioc_report compact", make_ioc_compact, read_ioc, true},
    {L"m_ior_scan_ran", "m_ior_scan_ran", "read_ior_report", make_ior, read_ior},
};

std::wstring module_path() { return bench::program_folder() + L"\\zvzph.dll"; }

bench::contender run_of(const bench::module_host& host, const scan_kind& kind, const bench::result_file& file) {
    return {"run_", [&host, &kind, &file] { return host.run(kind.event, {L"--id=" + file.id()}) == 0; }};
}

std::vector<bench::contender> floors_of(const bench::result_file& file) {
    return {{"read + document", [&file] { return read_and_document(file.path()); }},
            {"read + null_parse_context", [&file] { return read_and_null_context(file.path()); }}};
}

bool time_scans(const bench::module_host& host, bool quick) {
    // What a scan event costs whatever its report: the same run on a report
    // with an empty list (consent, the result file's path, the collector).
    for (const scan_kind& kind : kinds) {
        if (kind.variant) continue;
        const bench::result_file file(L"bench-empty.json", kind.make(0));
        if (!bench::compare(std::string(kind.label) + " run_, report with an empty list (" +
                                std::to_string(file.size()) + " bytes)",
                            quick ? 3 : 21, run_of(host, kind, file), floors_of(file)))
            return false;
    }
    const std::size_t sizes[] = {1, 10, 50};
    for (const std::size_t mb : sizes) {
        if (quick && mb > 10) break;
        const int rounds = mb == 1 ? 21 : mb == 10 ? 11 : 7;
        for (const scan_kind& kind : kinds) {
            const bench::result_file empty(L"bench-empty.json", kind.make(0));
            const bench::result_file file(L"bench-" + std::to_wstring(mb) + L"mb.json", kind.make(mb * megabyte));
            const std::string size = std::to_string(mb) + " MB (" + std::to_string(file.size()) + " bytes)";
            // A third floor adds what every event costs (the same run on a
            // report with an empty list) to the parser's limit: the ratio to
            // it is that of the report's own part of the run.
            std::vector<bench::contender> floors = floors_of(file);
            floors.push_back({"read + null_parse_context + empty run_", [&host, &kind, &empty, &file] {
                                  return host.run(kind.event, {L"--id=" + empty.id()}) == 0 &&
                                         read_and_null_context(file.path());
                              }});
            // At 1 MB the fixed cost of an event outweighs the report: there
            // the target is on the third floor, which holds that cost.
            const std::vector<double> targets = mb == 1 ? std::vector<double>{0, 0, 1.6}
                                                        : std::vector<double>{0.50, 1.6};
            if (!bench::compare(std::string(kind.label) + " run_, " + size, quick ? 3 : rounds,
                                run_of(host, kind, file), floors, targets))
                return false;
            const bench::contender reader{kind.reader, [&kind, &file] { return kind.read(file.path()); }};
            if (!bench::compare(std::string(kind.reader) + ", " + size, quick ? 3 : rounds, reader, floors_of(file),
                                {0, 1.4}))
                return false;
        }
    }
    return true;
}

// The pieces of a reader, on text already in memory: where the time goes.
bool time_pieces(bool quick, std::size_t mb = 10) {
    for (const scan_kind& kind : kinds) {
        const bench::result_file file(L"bench-pieces.json", kind.make(mb * megabyte));
        std::string text;
        if (!orvik::read_text_file(file.path().c_str(), text)) return false;
        const bool ioc = kind.read == read_ioc;
        // The reader decodes the strings it keeps in place, so it works on a
        // copy of the text, which its time includes.
        const bench::contender parse{std::string(kind.reader) + " on a copy of the text", [&] {
                                         if (ioc) {
                                             orvik::ioc_report report;
                                             return orvik::parse_ioc_report(report, text);
                                         }
                                         orvik::ior_report report;
                                         return orvik::parse_ior_report(report, text);
                                     }};
        const std::vector<bench::contender> floors{{"read_text_file",
                                                    [&] {
                                                        std::string again;
                                                        return orvik::read_text_file(file.path().c_str(), again);
                                                    }},
                                                   {"null_parse_context on the text",
                                                    [&] {
                                                        picojson::null_parse_context context;
                                                        picojson::input<const char*> in(text.data(),
                                                                                        text.data() + text.size());
                                                        return picojson::_parse(context, in);
                                                    }},
                                                   {"document on the text", [&] {
                                                        picojson::value document;
                                                        std::string error;
                                                        picojson::parse(document, text.begin(), text.end(), &error);
                                                        return error.empty();
                                                    }}};
        if (!bench::compare("pieces, " + std::to_string(mb) + " MB " + kind.label + " report", quick ? 3 : 7, parse,
                            floors))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Peak working set: each measurement in a child process of its own, since
// the peak of a process never comes down.

constexpr wchar_t peak_switch[] = L"--peak";

// In the child: the growth of the peak working set over the working set
// before the work, in bytes; printed as one number.
int peak_child(const std::wstring& what, const std::wstring& id) {
    const bench::private_machine_key machine;
    const bench::module_host host(module_path());
    std::wstring path;
    if (!scan::ScanGetResultFileName(path, id)) return 2;
    const bench::working_set before = bench::process_working_set();
    bool ok = false;
    if (what == L"m_ioc_scan_ran" || what == L"m_ior_scan_ran") {
        const auto answer = host.run(what, {L"--id=" + id});
        ok = answer == 0;
        if (!ok) std::fprintf(stderr, "run_ answered %ld\n", static_cast<long>(static_cast<std::int32_t>(answer)));
    } else if (what == L"document")
        ok = read_and_document(path);
    else if (what == L"null")
        ok = read_and_null_context(path);
    const bench::working_set after = bench::process_working_set();
    if (!ok) return 3;
    const std::size_t base = before.current;
    std::printf("%zu\n", after.peak > base ? after.peak - base : 0);
    return 0;
}

// Runs this program as a peak child and reads its number; negative on
// failure, with the child's exit code in `code` (0 when it never started).
double child_growth(const std::wstring& what, const std::wstring& id, DWORD& code) {
    code = 0;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return -1;
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    wchar_t self[MAX_PATH * 4];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + peak_switch + L" " + what + L" " + id;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                          &startup, &process);
    ::CloseHandle(write_end);
    if (!started) {
        ::CloseHandle(read_end);
        return -1;
    }
    std::string output;
    char chunk[256];
    DWORD got = 0;
    while (::ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0) output.append(chunk, got);
    ::CloseHandle(read_end);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    if (!::GetExitCodeProcess(process.hProcess, &code)) code = 1;
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    if (code != 0 || output.empty()) return -1;
    return std::strtod(output.c_str(), nullptr);
}

bool measure_peaks(bool quick) {
    const std::size_t mb = quick ? 10 : 50;
    const int rounds = 3;
    for (const scan_kind& kind : kinds) {
        const std::wstring id = L"bench-peak.json";
        const bench::result_file file(id, kind.make(mb * megabyte));
        const std::wstring subjects[] = {kind.event, L"document", L"null"};
        const char* names[] = {"run_", "read + document", "read + null_parse_context"};
        std::vector<double> growth[3];
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t which = round % 2 == 0 ? k : 2 - k;
                DWORD code = 0;
                const double bytes = child_growth(subjects[which], id, code);
                if (bytes < 0) {
                    std::printf("peak working set: %s failed (child's exit code %lu)\n", names[which],
                                static_cast<unsigned long>(code));
                    return false;
                }
                growth[which].push_back(bytes);
            }
        }
        std::printf("%s peak working set growth, %zu MB report (%zu bytes), %d child processes each\n", kind.label, mb,
                    file.size(), rounds);
        for (std::size_t k = 0; k < 3; ++k) {
            const bench::spread s = bench::spread_of(growth[k]);
            const double size = static_cast<double>(file.size());
            char target[40] = "";
            if (k == 0)
                std::snprintf(target, sizeof target, "  target <= 2.50: %s", s.median / size <= 2.5 ? "met" : "MISSED");
            std::printf("  %-28s +%8.1f MiB  = %.2f x the file  [%.2f - %.2f]%s\n", names[k], s.median / 1048576.0,
                        s.median / size, s.min / size, s.max / size, target);
        }
        std::fflush(stdout);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Growth with the number of distinct names: twice the names, twice the time.

bool time_scaling(const bench::module_host& host, bool quick) {
    const std::size_t n = quick ? 20000 : 50000;
    {
        const bench::result_file small(L"bench-names-n.json", bench::ioc_report_with(n, 0));
        const bench::result_file large(L"bench-names-2n.json", bench::ioc_report_with(2 * n, 0));
        if (!bench::compare("m_ioc_scan_ran run_, " + std::to_string(2 * n) + " against " + std::to_string(n) +
                                " distinct threat names",
                            quick ? 3 : 7,
                            {"run_ 2n", [&] { return host.run(L"m_ioc_scan_ran", {L"--id=" + large.id()}) == 0; }},
                            {{"run_ n", [&] { return host.run(L"m_ioc_scan_ran", {L"--id=" + small.id()}) == 0; }}},
                            {2.2}))
            return false;
    }
    // The same for routines: a report twice the size with twice the issues.
    const std::string small_text = bench::ior_report_text(n * 300);
    const std::string large_text = bench::ior_report_text(2 * n * 300);
    const bench::result_file small(L"bench-routines-n.json", small_text);
    const bench::result_file large(L"bench-routines-2n.json", large_text);
    return bench::compare("m_ior_scan_ran run_, report of " + std::to_string(large.size()) + " against " +
                              std::to_string(small.size()) + " bytes",
                          quick ? 3 : 7,
                          {"run_ 2n", [&] { return host.run(L"m_ior_scan_ran", {L"--id=" + large.id()}) == 0; }},
                          {{"run_ n", [&] { return host.run(L"m_ior_scan_ran", {L"--id=" + small.id()}) == 0; }}},
                          {2.2});
}

// Runs one event `count` times on a report of `mb` MB (or, with `floor`, reads
// it with null_parse_context as often), timing nothing: work for a profiler
// to sample.
int profile_runs(const bench::module_host& host, const std::wstring& label, std::size_t mb, unsigned long count,
                 bool floor) {
    for (const scan_kind& kind : kinds) {
        if (orvik::utf8_to_utf16(kind.label) != label) continue;
        const bench::result_file file(L"bench-profile.json", kind.make(mb * megabyte));
        const double start = bench::now();
        for (unsigned long i = 0; i < count; ++i) {
            if (!(floor ? read_and_null_context(file.path()) : host.run(kind.event, {L"--id=" + file.id()}) == 0))
                return 1;
        }
        std::printf("%lu runs of %s on %zu bytes: %.3f s\n", count, kind.label, file.size(), bench::now() - start);
        return 0;
    }
    std::printf("no report shape of that name\n");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        if (argc == 4 && std::wcscmp(argv[1], peak_switch) == 0) return peak_child(argv[2], argv[3]);
        const bool quick = argc > 1 && std::wcscmp(argv[1], L"--quick") == 0;
        const bench::private_machine_key machine;
        const bench::module_host host(module_path());
        std::printf("Scan events and report readers; logging off, a collector that does nothing\n\n");
        if ((argc == 5 || argc == 6) && std::wcscmp(argv[1], L"--profile") == 0)
            return profile_runs(host, argv[2], std::wcstoul(argv[3], nullptr, 10), std::wcstoul(argv[4], nullptr, 10),
                                argc == 6 && std::wcscmp(argv[5], L"floor") == 0);
        if (argc > 1 && std::wcscmp(argv[1], L"--pieces") == 0)
            return time_pieces(false, argc > 2 ? std::wcstoul(argv[2], nullptr, 10) : 10) ? 0 : 1;
        if (!time_scans(host, quick)) return 1;
        if (!time_pieces(quick)) return 1;
        if (!measure_peaks(quick)) return 1;
        if (!time_scaling(host, quick)) return 1;
        return 0;
    } catch (const std::exception& failure) {
        std::printf("benchmark failed: %s\n", failure.what());
        return 1;
    }
}
