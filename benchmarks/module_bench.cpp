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
#include "qelvo/entry_points.h"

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

bool read_dword(const wchar_t* subkey, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    return ::RegGetValueW(HKEY_LOCAL_MACHINE, subkey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
}

bool read_text(const wchar_t* name, wchar_t (&buffer)[256]) {
    DWORD size = sizeof buffer;
    return ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zentravo Tavrin", name, RRF_RT_REG_SZ, nullptr, buffer,
                          &size) == ERROR_SUCCESS;
}

struct collector_calls {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a declaration from a name, a type and a parameter list
#define BENCH_FIELD(name, result, parameters) result(*name) parameters = nullptr;
    QELVO_ENTRY_POINTS(BENCH_FIELD)
#undef BENCH_FIELD
};

// What one m_feature_opened event cannot do without, written as plainly as
// the calls allow.
bool obliged_event(const std::wstring& collector) {
    constexpr wchar_t prefs[] = L"SOFTWARE\\Zentravo Tavrin\\prefs";
    if (!read_dword(prefs, L"eula") || !read_dword(prefs, L"product_reports") ||
        !read_dword(prefs, L"personalized_security_tips"))
        return false;
    // Logging's configuration: the sibling library, when loaded.
    if (::GetModuleHandleW(L"zvorvik.dll") != nullptr) return false;

    const HMODULE module = ::LoadLibraryW(collector.c_str());
    if (module == nullptr) return false;
    collector_calls calls;
    int missing = 0;
// NOLINTBEGIN(bugprone-macro-parentheses): a cast to a function type from a type and a parameter list
#define BENCH_RESOLVE(name, result, parameters)                                                         \
    calls.name = reinterpret_cast<result(*) parameters>(reinterpret_cast<void*>(::GetProcAddress(module, #name))); \
    missing += calls.name == nullptr;
    QELVO_ENTRY_POINTS(BENCH_RESOLVE)
#undef BENCH_RESOLVE
// NOLINTEND(bugprone-macro-parentheses)
    bool ok = missing == 0 && calls.Init() == 0;
    if (ok) {
        const qelvo::event_descriptor descriptor{sizeof(qelvo::event_descriptor), L"1.0", L"m_feature_opened", 0};
        const qelvo::handle event = calls.CreateEcEventW(&descriptor);
        ok = event != nullptr;
        if (ok) {
            wchar_t sensor[256];
            wchar_t anon[256];
            wchar_t version[256];
            ok = read_text(L"sensor_name", sensor) && read_text(L"anon_id", anon) &&
                 read_text(L"product_version", version);
            calls.AddKeyValueEventW(event, L"feature", L"vulnerability");
            calls.AddKeyValueEventW(event, L"source", L"orvik");
            calls.AddKeyValueEventW(event, L"subfeature", L"ioc");
            calls.AddKeyValueEventW(event, L"sensor_name", sensor);
            calls.AddKeyValueEventW(event, L"anon_id", anon);
            calls.AddKeyValueEventW(event, L"zv_display_name", L"Zentravo Tavrin");
            calls.AddKeyValueEventW(event, L"zv_product_version", version);
            ok = calls.SubmitEvent(event, qelvo::submit_flags, qelvo::submit_reserved) == 0 && ok;
            calls.DestroyEvent(event);
        }
        calls.Uninit();
    }
    ::FreeLibrary(module);
    return ok;
}

bool time_event() {
    const bench::private_machine_key machine;
    const bench::module_host host(bench::program_folder() + L"\\zvzph.dll");
    const std::wstring collector = bench::program_folder() + L"\\qelvo.dll";
    const std::vector<std::wstring> options{L"--feature=vulnerability", L"--subfeature=ioc"};
    return bench::compare(
        "m_feature_opened, one event (times of " + std::to_string(events_per_sample) + " events)", 25,
        {"run_",
         [&] {
             for (int i = 0; i < events_per_sample; ++i)
                 if (host.run(L"m_feature_opened", options) != 0) return false;
             return true;
         }},
        {{"obliged floor",
          [&] {
              for (int i = 0; i < events_per_sample; ++i)
                  if (!obliged_event(collector)) return false;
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
            ok = bench::compare(
                "file log line (times of " + std::to_string(lines_per_sample) + " lines)", 11,
                {"log line",
                 [] {
                     for (int i = 0; i < lines_per_sample; ++i)
                         ORVIK_LOG_INFO(L"bench::file_line", L"line %d of the benchmark, '%s'", i, L"C:\\bench\\a.json");
                     return true;
                 }},
                {{"bare formatted write + flush",
                  [&bare, thread] {
                      wchar_t line[512];
                      for (int i = 0; i < lines_per_sample; ++i) {
                          const int length = ::_snwprintf(line, 511, L"I%-6ld*       %-9s] %25s|  line %d of the benchmark, '%s'\n",
                                                          static_cast<long>(thread), L"bench.exe", L"bench::file_line",
                                                          i, L"C:\\bench\\a.json");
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
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ::DeleteFileW((folder + L"\\" + data.cFileName).c_str());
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
