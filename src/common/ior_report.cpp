// The IoR report reader: the security routines of an indicator-of-risk scan
// that ran successfully and found an issue, read from the scan's JSON result
// file and named from the routine table.
#include "common/scan_reports.h"

#include "common/report_json.h"
#include "common/text_utils.h"

namespace orvik {

namespace {

// One element of "routines" as a routine, or false when the element is skipped.
bool read_routine(const picojson::value& element, ior_routine& routine) {
    const picojson::object* fields = report_json::find_object(element);
    if (fields == nullptr) return false;

    std::int32_t routine_id = 0;
    if (!report_json::find_int32(*fields, "routineId", routine_id) || routine_id < 1) return false;
    const std::wstring_view name = routine_name(routine_id);
    if (name.empty()) return false;

    const std::string* status = report_json::find_string(*fields, "status");
    if (status == nullptr || *status != "ok") return false;

    const picojson::value* triggered = report_json::find_member(*fields, "triggered");
    if (triggered == nullptr || !triggered->is<bool>() || !triggered->get<bool>()) return false;

    routine.routine_id = routine_id;
    routine.routine_name.assign(name);
    routine.category = -1;
    routine.level = -1;
    (void)report_json::find_int32(*fields, "category", routine.category);
    (void)report_json::find_int32(*fields, "level", routine.level);
    return true;
}

} // namespace

bool read_ior_report(ior_report& report, const wchar_t* path) {
    picojson::value document;
    const picojson::array* routines = report_json::load_report(path, "routines", document, report.ctc_version);
    if (routines == nullptr) return false;

    for (const picojson::value& element : *routines) {
        ior_routine routine;
        if (read_routine(element, routine)) report.routines.push_back(std::move(routine));
    }
    return true;
}

} // namespace orvik
