// log_probe: logs a fixed set of lines through the module's logger, so that a
// test can see what the debugger, console and file sinks of a real process get.
//
//   log_probe.exe <info-word> <warning-word> <error-word> [<log-folder>]
//
// The words are the levels' switch words (1 console, 2 debugger, 4 file).
// With a folder the run has a log file in it, named as the module names it.
// Exit code 0; 87 when the command line is not understood.
#include "orvik/logging/logging.h"

#include <cstdio>
#include <cwchar>

namespace {

constexpr wchar_t log_source[] = L"tests/tools/log_probe/log_probe";

bool read_word(const wchar_t* text, std::uint32_t& word) {
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(text, &end, 10);
    if (end == text || *end != L'\0') return false;
    word = static_cast<std::uint32_t>(value) & orvik::logging::sink_mask;
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    namespace logging = orvik::logging;
    std::uint32_t words[logging::level_count] = {};
    if (argc < 4 || argc > 5 || !read_word(argv[1], words[0]) || !read_word(argv[2], words[1]) ||
        !read_word(argv[3], words[2])) {
        std::fputs("usage: log_probe.exe <info-word> <warning-word> <error-word> [<log-folder>]\n", stderr);
        return 87;
    }

    logging::logger log;
    if (argc == 5) logging::set_log_file(&log, argv[4]);
    for (int level = 0; level < logging::level_count; ++level) logging::log_switches[level] = words[level];

    ORVIK_LOG_INFO(L"probe::run", L"process %lu thread %lu", ::GetCurrentProcessId(), ::GetCurrentThreadId());
    ORVIK_TRACE(L"probe::run");
    ORVIK_LOG_INFO(L"scan::ScanGetResultFileName", L"caf\u00e9 \u20ac %s", L"scanID is empty");
    ORVIK_LOG_AT(logging::warning, L"probe::run", L"warning %d", 1);
    ORVIK_LOG_FAILURE(L"probe::run", L"probe::run failed.", 120, L"m_none");
    ORVIK_LOG_FAILURE(L"probe::run", L"probe::run failed.", 1639, nullptr);
    return 0;
}
