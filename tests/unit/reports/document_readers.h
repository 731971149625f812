// The report readers as they were first written: the whole text parsed into a
// picojson document, which is then walked. They serve the tests as the oracle
// of the one-pass readers of the product, which must answer exactly as these
// do for every input.
#pragma once

#include "common/scan_reports.h"

#include <string_view>

namespace document_readers {

// Both parse `text` (as read_text_file gives it) into a document and read the
// report from it; false when the document is no report. On false, `report`
// may be partly filled.
[[nodiscard]] bool read_ioc(orvik::ioc_report& report, std::string_view text);
[[nodiscard]] bool read_ior(orvik::ior_report& report, std::string_view text);

} // namespace document_readers
