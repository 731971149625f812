// Runs zvcheck.exe from the build's bin folder and reads its findings.
#pragma once

#include "test_processes.h"

#include <string>
#include <utility>
#include <vector>

namespace zvtest {

struct check_result {
    DWORD exit_code = 0;
    std::string output; // UTF-8, one finding a line, each ending in LF
    // The first line that starts with `start`; empty when there is none.
    std::string line(const std::string& start) const;
};

// zvcheck.exe with `arguments` (quoted as needed) and extra environment entries.
check_result run_zvcheck(const std::wstring& arguments,
                         const std::vector<std::pair<std::wstring, std::wstring>>& environment = {});

} // namespace zvtest
