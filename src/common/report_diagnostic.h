// Why a scan report was not read, and which of its elements the reader
// skipped: what the SDK's checker shows. A reader given no diagnostic (the
// module's case) records nothing and costs nothing for it; the module's
// logging is the same either way.
#pragma once

#include "common/checked_files.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orvik {

// The reason a reader answered false.
enum class report_failure : unsigned char {
    none,                // the report was read
    missing,             // no path, or the file cannot be opened
    empty,               // the file is empty or yields no bytes
    too_large,           // larger than the reader's cap (1 GiB)
    unreadable,          // its size could not be read, no stream could be made, or no memory was left
    refused,             // a rule of the checked open refused it (`rule`)
    not_json,            // a syntax error (`position`)
    too_deep,            // arrays and objects nested deeper than 100 (`position`)
    number_out_of_range, // a number beyond the range of a double (`position`)
    cut_short,           // the text ends inside a value (`position`: its end)
    wrong_root,          // the root is no object, or lacks the list as an array (`position`)
};

// A place in the report's text as the reader reads it (CR LF already LF): a
// byte offset from 0, and the line and the byte column, both from 1.
struct report_position {
    std::size_t offset = 0;
    std::size_t line = 1;
    std::size_t column = 1;
};

// One element the reader skipped, or a value it read otherwise than it
// stands: its JSON path ("Results[3].IOCs[0]"), where it starts, and why.
struct report_note {
    std::string path;
    report_position position;
    std::string text;
};

struct report_diagnostic {
    report_failure failure = report_failure::none;
    win::path_check rule = win::path_check::passed; // with `refused`
    report_position position;                       // with a failure of the text
    std::string detail;                             // with `wrong_root`: what the root lacks
    std::vector<report_note> notes;                 // in document order
};

} // namespace orvik
