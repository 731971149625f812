// One event and the logger against their floors:
//   - run_ of m_feature_opened against the least the event obliges: the consent
//     and product registry reads, the zvorvik.dll look-up, loading the
//     collector, its 34 names, Init, the event with its fields, Submit, Uninit
//     and the unload;
//   - a log call at a level that is off against an empty loop;
//   - a file log line against a bare formatted write with a flush.
// Prints times and ratios with their spread; judges nothing.
#include "bench_support.h"
#include "orvik/logging/logging.h"

#include <io.h>
#include <share.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <stdexcept>
#include <string>

BENCH_HOST_EXPORTS

namespace {

constexpr wchar_t log_source[] = L"benchmarks/module_bench";

// ---------------------------------------------------------------------------
// One event

constexpr int events_per_sample = 20;

bool time_event() {
    const bench::private_machine_key machine;
    const bench::module_host host(bench::program_folder() + L"\\zvzph.dll");
    const std::wstring collector = bench::program_folder() + L"\\qelvo.dll";
    const std::vector<std::wstring> options{L"--feature=vulnerability", L"--subfeature=ioc"};
    return bench::compare("m_feature_opened, one event (times of " + std::to_string(events_per_sample) + " events)", 25,
                          {"run_",
                           [&] {
                               for (int i = 0; i < events_per_sample; ++i)
                                   if (host.run(L"m_feature_opened", options) != 0) return false;
                               return true;
                           }},
                          {{"obliged floor",
                            [&] {
                                for (int i = 0; i < events_per_sample; ++i)
                                    if (!bench::obliged_feature_event(collector)) return false;
                                return true;
                            }}},
                          {1.10});
}

// ---------------------------------------------------------------------------
// Logging

constexpr std::size_t loop_count = 200'000'000;

// Never called while the level is off: the macro evaluates no argument then.
__attribute__((noinline)) int costly_argument(std::size_t i) {
    std::printf("argument evaluated with the level off\n");
    return static_cast<int>(i);
}

// The compiler barrier makes the macro read the switch word on every turn,
// as a call site in real code does; it costs no instruction itself.
__attribute__((noinline)) bool disabled_level_loop() {
    for (std::size_t i = 0; i < loop_count; ++i) {
        asm volatile("" ::: "memory");
        ORVIK_LOG_INFO(L"bench::disabled", L"%d of %s", costly_argument(i), L"the loop");
    }
    return true;
}

__attribute__((noinline)) bool empty_loop() {
    for (std::size_t i = 0; i < loop_count; ++i) asm volatile("" ::: "memory");
    return true;
}

constexpr int lines_per_sample = 2000;

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

bool time_logging() {
    orvik::logging::log_switches[orvik::logging::info] = 0;
    if (!bench::compare("log call at a level that is off (" + std::to_string(loop_count) + " calls)", 11,
                        {"disabled level", disabled_level_loop}, {{"empty loop", empty_loop}}, {1.05}))
        return false;

    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring folder = std::wstring(temp) + L"zvzph-bench-log-" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(folder.c_str(), nullptr);
    bool ok = false;
    {
        orvik::logging::logger log;
        orvik::logging::set_log_file(&log, folder);
        orvik::logging::log_switches[orvik::logging::info] = orvik::logging::sink_file;
        const std::wstring bare_path = folder + L"\\bare.log";
        std::unique_ptr<std::FILE, file_closer> bare(::_wfsopen(bare_path.c_str(), L"at+,ccs=UTF-8", _SH_DENYWR));
        if (bare) {
            const unsigned long thread = ::GetCurrentThreadId();
            ok = bench::compare("file log line (times of " + std::to_string(lines_per_sample) + " lines)", 11,
                                {"log line",
                                 [] {
                                     for (int i = 0; i < lines_per_sample; ++i)
                                         ORVIK_LOG_INFO(L"bench::file_line", L"line %d of the benchmark, '%s'", i,
                                                        L"C:\\bench\\a.json");
                                     return true;
                                 }},
                                {{"bare formatted write + flush",
                                  [&bare, thread] {
                                      wchar_t line[512];
                                      for (int i = 0; i < lines_per_sample; ++i) {
                                          const int length = ::_snwprintf(
                                              line, 511, L"I%-6ld*       %-9s] %25s|  line %d of the benchmark, '%s'\n",
                                              static_cast<long>(thread), L"bench.exe", L"bench::file_line", i,
                                              L"C:\\bench\\a.json");
                                          if (length < 0) return false;
                                          line[length] = L'\0';
                                          std::fputws(line, bare.get());
                                          std::fflush(bare.get());
                                      }
                                      return true;
                                  }}},
                                {2.0});
        }
        orvik::logging::log_switches[orvik::logging::info] = 0;
    }
    // Remove what the two wrote.
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ::DeleteFileW((folder + L"\\" + data.cFileName).c_str());
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(folder.c_str());
    return ok;
}

} // namespace

int main() {
    try {
        std::printf("One event and the logger; a collector that does nothing\n\n");
        if (!time_event()) return 1;
        if (!time_logging()) return 1;
        return 0;
    } catch (const std::exception& failure) {
        std::printf("benchmark failed: %s\n", failure.what());
        return 1;
    }
}
