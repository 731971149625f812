// Running the checker as a child process.
#include "zvcheck_run.h"

#include "e2e_support.h"

#include <sstream>

namespace zvtest {

std::string check_result::line(const std::string& start) const {
    std::istringstream lines(output);
    std::string text;
    while (std::getline(lines, text)) {
        if (text.compare(0, start.size(), start) == 0) return text;
    }
    return {};
}

check_result run_zvcheck(const std::wstring& arguments,
                         const std::vector<std::pair<std::wstring, std::wstring>>& environment) {
    const process_result run = run_process(e2e::quoted(e2e::bin_folder() + L"\\zvcheck.exe") + L" " + arguments,
                                           environment);
    // Lines end in CR LF on the console's text stream; the findings are what
    // stands between.
    std::string output;
    for (const char c : run.output)
        if (c != '\r') output += c;
    return {run.exit_code, output};
}

} // namespace zvtest
