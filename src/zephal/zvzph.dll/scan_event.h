// The run shared by the two scan handlers: find the scan's result file, read
// its report, and submit the event with the report's content.
#pragma once

#include "application.h"
#include "handler_steps.h"
#include "common/scan_helpers.h"
#include "common/scan_reports.h"

// `add_fields(fields)` adds the fields that only this handler's event carries
// to those of every scan event.
template <typename Report, typename AddFields>
std::uint32_t run_scan_event(const ihandler& handler, const handler_site& site, const option_list& options,
                             bool (*read_report)(Report&, const wchar_t*), AddFields&& add_fields) {
    if (!consent_given(site, true)) return zv_result::consent_missing;

    static constexpr const wchar_t* keys[] = {L"id"};
    std::wstring scan_id[1];
    if (!read_options(options, keys, scan_id, 1)) return options_failed(handler, site);

    std::wstring path;
    if (!scan::ScanGetResultFileName(path, scan_id[0])) return zv_result::no_result_file;

    Report report;
    if (!read_report(report, path.c_str())) return zv_result::report_unreadable;

    event_fields fields;
    fields[L"ctc_version"] = report.ctc_version;
    fields[L"source"] = L"orvik";
    fields[L"feature"] = L"vulnerability";
    add_fields(fields);
    return app::send_to_zephal(handler.name(), fields, report);
}
