// The run shared by the two scan handlers: find the scan's result file, read
// its report, and submit the event with the report's content.
#pragma once

#include "application.h"
#include "handler_steps.h"
#include "common/scan_helpers.h"
#include "common/scan_reports.h"

struct scan_event_traits {
    const wchar_t* log_source;       // the handler's source unit
    const wchar_t* function;         // "<handler>::run"
    const wchar_t* failed_message;   // "<handler>::run failed."
    const wchar_t* subfeature;       // "ioc" or "ior"
    bool with_status;                // the IoC event also says "status" = "success"
};

template <typename Report>
std::uint32_t run_scan_event(const ihandler& handler, const option_list& options, const scan_event_traits& traits,
                             bool (*read_report)(Report&, const wchar_t*)) {
    if (!consent_given(true, traits.log_source, traits.function)) return zv_result::consent_missing;

    static constexpr const wchar_t* keys[] = {L"id"};
    std::wstring scan_id[1];
    if (!read_options(options, keys, scan_id, 1))
        return options_failed(handler, traits.log_source, traits.function, traits.failed_message);

    std::wstring path;
    if (!scan::ScanGetResultFileName(path, scan_id[0])) return zv_result::no_result_file;

    Report report;
    if (!read_report(report, path.c_str())) return zv_result::report_unreadable;

    event_fields fields;
    fields[L"ctc_version"] = report.ctc_version;
    fields[L"source"] = L"orvik";
    fields[L"feature"] = L"vulnerability";
    fields[L"subfeature"] = traits.subfeature;
    if (traits.with_status) fields[L"status"] = L"success";
    return app::send_to_zephal(handler.name(), fields, report);
}
