// The report check: the readers with a diagnostic, and what they read.
#include "report_check.h"

#include "check_output.h"

#include "common/report_diagnostic.h"
#include "common/scan_reports.h"
#include "common/text_utils.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zvcheck {

namespace {

std::wstring quoted(std::wstring_view text) { return L"\"" + printable(text) + L"\""; }

std::wstring position_text(const orvik::report_position& at) {
    return L"offset " + std::to_wstring(at.offset) + L", line " + std::to_wstring(at.line) + L", column " +
           std::to_wstring(at.column);
}

// Why the reader refused the report, in words, with where in its text.
std::wstring failure_text(const orvik::report_diagnostic& diagnostic) {
    using orvik::report_failure;
    // Built up front, but used only for failures that have a place in the text; a missing or empty
    // file has none.
    const std::wstring at = L" at " + position_text(diagnostic.position);
    switch (diagnostic.failure) {
    // Leaves the switch for the general answer at the end, as would a value with no case here.
    case report_failure::none: break;
    case report_failure::missing: return L"missing: the file cannot be opened";
    case report_failure::empty: return L"empty: the file holds no bytes";
    case report_failure::too_large: return L"larger than the reader's cap of 1 GiB";
    case report_failure::unreadable: return L"unreadable: its size, its stream or memory for its text failed";
    // Here the broken rule is the explanation, so its text replaces a position.
    case report_failure::refused: return std::wstring(L"refused: ") + orvik::win::rule_text(diagnostic.rule);
    case report_failure::not_json: return L"not JSON" + at;
    case report_failure::too_deep: return L"arrays and objects nested deeper than 100" + at;
    case report_failure::number_out_of_range: return L"a number beyond the range of a double" + at;
    case report_failure::cut_short: return L"cut short: the text ends inside a value" + at;
    case report_failure::wrong_root: return L"wrong root: " + orvik::utf8_to_utf16(diagnostic.detail) + at;
    }
    return L"not read";
}

void print_notes(findings& out, const orvik::report_diagnostic& diagnostic) {
    for (const orvik::report_note& note : diagnostic.notes)
        out.note(orvik::utf8_to_utf16(note.path) + L" (" + position_text(note.position) + L"): " +
                 orvik::utf8_to_utf16(note.text));
}

void print_ioc(findings& out, const orvik::ioc_report& report) {
    out.ok(L"\"ctc_version\" = " + quoted(report.ctc_version));
    // These are views, not copies: the text behind each threat_name must outlive the loop, because
    // the names are read again below.
    std::vector<std::wstring_view> with_indicators;
    for (const orvik::ioc_result& result : report.results()) {
        std::wstring text = L"threat " + quoted(result.threat_name) + L", score " + std::to_wstring(result.score) +
                            L", " + std::to_wstring(result.iocs.size()) + L" indicator(s)";
        for (const orvik::ioc_indicator& indicator : result.iocs)
            text += L" " + quoted(orvik::utf8_to_utf16(indicator.value));
        out.ok(text);
        // A threat without indicators still gets its own line above but is left out of
        // "threats_found".
        if (!result.iocs.empty()) with_indicators.push_back(result.threat_name);
    }
    std::wstring found;
    // first_occurrences yields indexes into with_indicators, so a repeated threat name is listed
    // once, at its first place. The separator goes before every name but the first.
    for (const std::size_t first : orvik::first_occurrences(with_indicators))
        found += (found.empty() ? L"" : L", ") + quoted(with_indicators[first]);
    out.ok(L"\"threats_found\": " + (found.empty() ? std::wstring(L"none") : found));
}

// The value -1 stands for an absent number and prints as "none"; 3 prints as "3".
std::wstring optional_number(std::int32_t value) { return value == -1 ? L"none" : std::to_wstring(value); }

void print_ior(findings& out, const orvik::ior_report& report) {
    out.ok(L"\"ctc_version\" = " + quoted(report.ctc_version));
    // The count is taken from the routines held in the report, not from a number stored beside
    // them.
    out.ok(L"\"count\" = " + std::to_wstring(report.routines.size()));
    for (const orvik::ior_routine& routine : report.routines)
        out.ok(L"issue " + std::to_wstring(routine.routine_id) + L" " + std::wstring(routine.routine_name) +
               L", category " + optional_number(routine.category) + L", level " + optional_number(routine.level));
}

} // namespace

// Runs the reader for the given kind, prints the outcome, then the content, then the reader's
// notes. The answer is the reader's own result, so notes do not change it.
bool check_report(report_kind kind, const std::wstring& path) {
    findings out;
    orvik::report_diagnostic diagnostic;
    // The event that a refused report stops; it must match the kind of reader chosen below.
    const event blocks = kind == report_kind::ioc ? ioc_scan_ran : ior_scan_ran;
    const std::wstring subject = L"report " + printable(path) + L": ";
    orvik::ioc_report ioc;
    orvik::ior_report ior;
    // Only the report of the chosen kind is filled; the other stays as constructed and is not
    // printed. The diagnostic serves both outcomes: its failure explains a refusal, its notes
    // accompany a successful read.
    const bool read = kind == report_kind::ioc ? orvik::diagnose_ioc_report(ioc, path.c_str(), diagnostic)
                                               : orvik::diagnose_ior_report(ior, path.c_str(), diagnostic);
    if (!read) {
        // Returns before any content is printed, so a refused report yields this one line and its
        // notes are not shown.
        out.fail(subject + failure_text(diagnostic) + L" (the event gives -22)", blocks);
        return false;
    }
    out.ok(subject + (kind == report_kind::ioc ? L"read as an IoC report" : L"read as an IoR report"));
    if (kind == report_kind::ioc)
        print_ioc(out, ioc);
    else
        print_ior(out, ior);
    print_notes(out, diagnostic);
    return true;
}

} // namespace zvcheck
