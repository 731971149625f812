// Test helper: composes the result file path for the identifier given as the
// only argument, with info lines on the console, and exits with 0 when a path
// was composed, 1 when not, 2 on a bad command line.
#include "common/scan_helpers.h"

#include "orvik/logging/logging.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {
struct local_closer {
    void operator()(LPWSTR* memory) const noexcept { ::LocalFree(memory); }
};
} // namespace

int main() {
    int argc = 0;
    const std::unique_ptr<LPWSTR, local_closer> argv(::CommandLineToArgvW(::GetCommandLineW(), &argc));
    if (!argv || argc != 2) return 2;

    orvik::logging::log_switches[orvik::logging::info] = orvik::logging::sink_console;
    std::wstring result;
    const bool composed = scan::ScanGetResultFileName(result, argv.get()[1]);
    std::fflush(stdout);
    return composed ? 0 : 1;
}
