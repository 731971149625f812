// zvcheck report: a scan report read by the module's own reader, with the
// reason when the module would refuse it (-22) and otherwise what the event
// would carry.
#pragma once

#include <string>

namespace zvcheck {

enum class report_kind : unsigned char { ioc, ior };

// Prints the outcome, one line each, and answers true when the module would
// read the report.
[[nodiscard]] bool check_report(report_kind kind, const std::wstring& path);

} // namespace zvcheck
