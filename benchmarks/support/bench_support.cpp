// Timing, hosting and fixtures of the benchmark programs.
#include "bench_support.h"

#include "common/scan_helpers.h"

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace bench {

namespace {

// The registration callback has no context argument, so it hands the run entry to module_host's
// constructor through this process-wide slot. The value belongs to whichever module registered
// last.
std::atomic<void*> registered_run{nullptr};

void register_function(std::uint64_t key, void* function) noexcept {
    // Registrations under other keys are dropped, and a second one under this key replaces the
    // first.
    if (key == orvik::host_keys::run_entry) registered_run.store(function);
}

// Every service the module asks for is answered with null, so a measured run gets nothing from
// this host through a query.
void* no_services(std::uint64_t) noexcept { return nullptr; }

// Windows fixes the counter's frequency at boot, so now() can read it once and keep it.
double frequency() noexcept {
    LARGE_INTEGER value;
    ::QueryPerformanceFrequency(&value);
    return static_cast<double>(value.QuadPart);
}

std::string format_seconds(double seconds) {
    char text[32];
    // The unit is chosen before rounding: 0.0123 prints as "12.30 ms", while 0.999999 stays below
    // the first limit and prints as "1000.00 ms". Zero falls through to nanoseconds.
    if (seconds >= 1.0)
        std::snprintf(text, sizeof text, "%.3f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f ns", seconds * 1e9);
    return text;
}

LONG set_string(HKEY root, const wchar_t* subkey, const wchar_t* name, const wchar_t* value) {
    // The registry wants the size in bytes with the terminator counted: "bench-sensor" has 12
    // characters, so 13 * 2 = 26 bytes.
    return ::RegSetKeyValueW(root, subkey, name, REG_SZ, value,
                             static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t)));
}

LONG set_dword(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD value) {
    return ::RegSetKeyValueW(root, subkey, name, REG_DWORD, &value, sizeof value);
}

} // namespace

double now() noexcept {
    // Set on the first call only, which therefore also pays for the frequency query. The result
    // counts from an arbitrary origin, so only the difference of two calls means anything.
    static const double ticks_per_second = frequency();
    LARGE_INTEGER value;
    ::QueryPerformanceCounter(&value);
    return static_cast<double>(value.QuadPart) / ticks_per_second;
}

// Takes its own copy because it sorts; compare still needs its times in round order after calling
// this. An empty list gives a default spread.
spread spread_of(std::vector<double> values) {
    spread result;
    if (values.empty()) return result;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An even count takes the mean of the two middle values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3. An
    // odd count takes the middle one.
    result.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    result.min = values.front();
    result.max = values.back();
    return result;
}

// Times the subject and its floors in turn, then prints each one's spread and the subject's ratio
// to each floor. targets[i] belongs to floors[i]; a zero or a missing entry means no target. False
// means that some work failed, whereas a missed target is only printed and still returns true.
bool compare(const std::string& title, int rounds, const contender& subject, const std::vector<contender>& floors,
             const std::vector<double>& targets) {
    // Index 0 is the subject and index k is floors[k - 1]. The pointers refer to the caller's
    // objects, which outlive this call.
    std::vector<const contender*> all{&subject};
    for (const contender& floor : floors) all.push_back(&floor);
    std::vector<std::vector<double>> times(all.size());
    for (std::size_t round = 0; round < static_cast<std::size_t>(rounds); ++round) {
        for (std::size_t k = 0; k < all.size(); ++k) {
            // A B C, then C B A: drift of the machine falls on both sides.
            const std::size_t which = round % 2 == 0 ? k : all.size() - 1 - k;
            const double start = now();
            // One failure ends the whole comparison before any time is printed, since a run that
            // broke off early would look fast.
            if (!all[which]->work()) {
                std::printf("%s: %s failed\n", title.c_str(), all[which]->name.c_str());
                return false;
            }
            // Stored by contender, not by position in the round, so times[k][round] is from the
            // same round for every k even when the order was reversed.
            times[which].push_back(now() - start);
        }
    }
    std::printf("%s (%d rounds, alternating)\n", title.c_str(), rounds);
    for (std::size_t k = 0; k < all.size(); ++k) {
        const spread s = spread_of(times[k]);
        std::printf("  %-44s median %10s  [%s - %s]\n", all[k]->name.c_str(), format_seconds(s.median).c_str(),
                    format_seconds(s.min).c_str(), format_seconds(s.max).c_str());
    }
    for (std::size_t k = 1; k < all.size(); ++k) {
        // Ratios are taken round by round, so a slow spell that hits both sides of a round cancels
        // out. With subject times 2, 4, 3 and floor times 4, 8, 3 the ratios are 0.5, 0.5, 1 and
        // their median is 0.5, whereas the ratio of the medians would be 3 / 4.
        std::vector<double> ratios;
        for (std::size_t round = 0; round < times[0].size(); ++round)
            ratios.push_back(times[0][round] / times[k][round]);
        const spread s = spread_of(ratios);
        char target[48] = "";
        if (k - 1 < targets.size() && targets[k - 1] > 0) {
            std::snprintf(target, sizeof target, "  target <= %.2f: %s", targets[k - 1],
                          s.median <= targets[k - 1] ? "met" : "MISSED");
        }
        std::printf("  ratio %s / %s: %.3f  [%.3f - %.3f]%s\n", subject.name.c_str(), all[k]->name.c_str(), s.median,
                    s.min, s.max, target);
    }
    // Output to a pipe or file is buffered, so flushing shows a finished comparison while the next
    // long one runs.
    std::fflush(stdout);
    return true;
}

// Answers the module's lookups of the host by key: one key leads to register_function, one to
// no_services, and any other gets null.
void* cradle(std::uint64_t key) noexcept {
    if (key == orvik::host_keys::registration) {
        // The typed local makes the compiler check the signature against the module's expected
        // type before the cast to void* erases it.
        const orvik::registration_fn function = &register_function;
        return reinterpret_cast<void*>(function);
    }
    if (key == orvik::host_keys::query) {
        const orvik::query_fn function = &no_services;
        return reinterpret_cast<void*>(function);
    }
    return nullptr;
}

// Registration has to happen while LoadLibraryW runs, because the slot is read right after it
// returns. Loading a library that is still loaded does not run its process attach again, so keep
// one host at a time.
module_host::module_host(const std::wstring& path) {
    // Cleared first, so that an entry left by an earlier host cannot pass for this module's own.
    registered_run.store(nullptr);
    module_.reset(::LoadLibraryW(path.c_str()));
    if (!module_) throw std::runtime_error("cannot load zvzph.dll");
    run_ = reinterpret_cast<orvik::run_fn>(registered_run.load());
    if (run_ == nullptr) throw std::runtime_error("zvzph.dll registered no run entry");
}

// Calls the module as if from a command line: program name, type, event name, then the options.
// One option gives a count of 4 and a null in argv[4].
std::uint32_t module_host::run(const std::wstring& name, const std::vector<std::wstring>& options) const {
    std::vector<std::wstring> arguments{L"zvhost.exe", L"--type=zph", L"--name=" + name};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<const wchar_t*> argv;
    argv.reserve(arguments.size() + 1);
    // These pointers lead into the strings of arguments, so that vector must not change from here
    // until run_ returns.
    for (const std::wstring& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return run_(static_cast<int>(arguments.size()), argv.data());
}

// Fills the key held by hklm_ with the values a run is to find. Each write happens only if the one
// before succeeded, so status keeps the first error and a half-filled key ends in an exception.
private_machine_key::private_machine_key() {
    const HKEY key = hklm_.key();
    constexpr wchar_t product[] = L"SOFTWARE\\Zentravo Tavrin";
    constexpr wchar_t prefs[] = L"SOFTWARE\\Zentravo Tavrin\\prefs";
    LONG status = set_string(key, product, L"sensor_name", L"bench-sensor");
    if (status == ERROR_SUCCESS) status = set_string(key, product, L"anon_id", L"5f0c2a9e-7d41-4b8e-9a63-0d2c11e4b7aa");
    if (status == ERROR_SUCCESS) status = set_string(key, product, L"product_version", L"2.0.0.20");
    if (status == ERROR_SUCCESS) status = set_string(key, product, L"s_products", L"tavrin-vault,tavrin-vpn");
    if (status == ERROR_SUCCESS) status = set_dword(key, prefs, L"eula", 1);
    if (status == ERROR_SUCCESS) status = set_dword(key, prefs, L"product_reports", 1);
    if (status == ERROR_SUCCESS) status = set_dword(key, prefs, L"personalized_security_tips", 1);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot prepare the scratch key");
}

// The path comes from the id through ScanGetResultFileName, the same lookup a peak child makes, so
// another process finds the file by id alone. Two objects with one id share one file: the later
// replaces the text and either destructor deletes it, so their lifetimes must not overlap.
result_file::result_file(const std::wstring& id, const std::string& text) : id_(id), size_(text.size()) {
    if (!scan::ScanGetResultFileName(path_, id)) throw std::runtime_error("no result file path");
    orvik::win::unique_hfile file(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) throw std::runtime_error("cannot create the result file");
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        // WriteFile takes a 32-bit count, so the text goes out in pieces of at most 16 MiB. A text
        // of 50,000,000 bytes takes three writes, the last of 16,445,568 bytes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 24));
        DWORD wrote = 0;
        // A short write counts as a failure, which is why done can advance by the whole chunk.
        ok = ::WriteFile(file.get(), text.data() + done, chunk, &wrote, nullptr) && wrote == chunk;
        done += chunk;
    }
    if (!ok) throw std::runtime_error("cannot write the result file");
}

result_file::~result_file() { ::DeleteFileW(path_.c_str()); }

namespace {

// The index drives the paths, score and address while name drives only the threat name, so results
// that share a name still differ in their indicators. Scores run from 40 to 99.
void append_result(std::string& text, std::size_t index, std::size_t name) {
    const std::string n = std::to_string(index);
    // Four backslashes here are two in the report, which JSON reads as one.
    const std::string path = "C:\\\\Users\\\\Public\\\\AppData\\\\Roaming\\\\bench\\\\dropper-" + n;
    text += "    {\"ThreatName\": \"Trojan.Generic.Bench." + std::to_string(name) +
            "\", \"Score\": " + std::to_string(40 + index % 60) + ", \"Family\": \"bench\", \"IOCs\": [\n";
    text += "        {\"IOCType\": 1, \"IOCValue\": \"" + path + ".exe\", \"Type\": 2, \"Value\": \"" + path +
            ".exe\"},\n";
    text += "        {\"IOCType\": 4, \"IOCValue\": \"185.220." + std::to_string(index % 250) +
            ".7\", \"Type\": 3, "
            "\"Value\": \"185.220." +
            std::to_string(index % 250) + ".7\"}]}";
}

// One result dense in indicators, about 380 bytes: 2 to 6 indicators of
// several kinds, short as real ones are; one name in seven and one indicator
// in five not ASCII (raw UTF-8 and \u escapes in turn).
void append_dense_result(std::string& text, std::size_t index, std::size_t& indicator) {
    const std::string n = std::to_string(index);
    // A fixed scramble of the index, so that the counts do not run in a cycle.
    const std::size_t mix = (index * 2654435761u) >> 7;
    const std::string name = index % 7 == 3 ? (index % 2 ? "Троян.Агент.Bench." : "Trojan.G\\u00e9n\\u00e9rique.") + n
                                            : "Trojan.Generic.Bench." + n;
    text += "    {\"ThreatName\": \"" + name + "\", \"Score\": " + std::to_string(40 + index % 60) + ", \"IOCs\": [\n";
    const std::size_t count = 2 + mix % 5;
    // The indicator counter belongs to the caller and runs on across results, so the one-in-five
    // pattern does not restart with each result.
    for (std::size_t i = 0; i < count; ++i, ++indicator) {
        const bool wide = indicator % 5 == 2;
        const std::string k = std::to_string(indicator % 997);
        std::string value;
        int type = 0;
        // Adding i moves on one kind per indicator, so a result with four or more holds all four
        // kinds.
        switch ((mix + i) % 4) {
        case 0:
            type = 2;
            value = wide ? "C:\\\\Users\\\\J\\u00fcrgen\\\\AppData\\\\t" + k + ".exe"
                         : "C:\\\\Users\\\\Public\\\\AppData\\\\t" + k + ".exe";
            break;
        case 1:
            type = 3;
            value = wide ? "сервер-" + k + ".пример.рф" : "185.220." + std::to_string(indicator % 250) + "." + k;
            break;
        case 2:
            type = 5;
            value = wide ? "HKCU\\\\Software\\\\Größe\\\\Run\\\\v" + k
                         : "HKCU\\\\Software\\\\Microsoft\\\\Run\\\\v" + k;
            break;
        default:
            type = 4;
            value = wide ? "ca-" + k + ".beispiel-straße.de" : "cdn-" + k + ".bench-example.net";
            break;
        }
        text += std::string(i ? ",\n" : "") + "        {\"IOCType\": " + std::to_string(type - 1) +
                ", \"Type\": " + std::to_string(type) + ", \"Value\": \"" + value + "\"}";
    }
    text += "]}";
}
// A name of the pool of 500 threat names of the compact shape: one in ten
// not ASCII, written as \u escapes.
std::string compact_threat_name(std::size_t pool_index) {
    const std::string n = std::to_string(pool_index);
    // Indexes ending in 3 or 7 carry escapes, the rest are plain ASCII. The index at the end keeps
    // the names of the pool distinct.
    switch (pool_index % 10) {
    case 3: return "\\u0422\\u0440\\u043e\\u044f\\u043d.Win32.\\u0410\\u0433\\u0435\\u043d\\u0442." + n;
    case 7: return "Trojan.G\\u00e9n\\u00e9rique.Downloader." + n;
    default: return "Trojan.Win32.Agent.Generic." + n;
    }
}

// One result of the compact shape, about 385 bytes: no white space, 2 to 6
// indicators of five kinds (a SHA-256, a ProgramData path, a domain, a
// registry key, a user path with non-ASCII letters as \u escapes), one in
// three with the extra keys IOCType, Type and IOCValue.
void append_compact_result(std::string& text, std::size_t index, std::size_t& indicator) {
    const std::size_t mix = (index * 2654435761u) >> 7;
    // Names are drawn from 500, so unlike the dense shape this one repeats them, and a reader
    // meets the same name in results far apart.
    text += "{\"ThreatName\":\"" + compact_threat_name(mix % 500) + "\",\"Score\":" + std::to_string(40 + index % 60) +
            ",\"IOCs\":[";
    const std::size_t count = 2 + mix % 5;
    for (std::size_t i = 0; i < count; ++i, ++indicator) {
        const std::string k = std::to_string(indicator % 9973);
        std::string value;
        const std::size_t kind = (mix + i) % 5;
        switch (kind) {
        case 0: {
            static constexpr char hex[] = "0123456789abcdef";
            // Seeded from the indicator's number, so the same report comes out on each run. The
            // shift by 60 needs a 64-bit std::size_t and leaves 0 to 15, an index into hex. The
            // high bits are used because the low bits of such a generator repeat quickly.
            // Indicator 0 starts at 1, giving digit 0, then steps to 7806831264735756412, giving
            // digit 6.
            std::size_t bits = indicator * 0x9E3779B97F4A7C15u + 1;
            for (int d = 0; d < 64; ++d) {
                value += hex[bits >> 60];
                bits = bits * 6364136223846793005u + 1442695040888963407u;
            }
            break;
        }
        case 1: value = "C:\\\\ProgramData\\\\Svc" + k + "\\\\cache\\\\upd.dll"; break;
        case 2: value = "c" + k + ".example-cdn.net"; break;
        case 3: value = "HKCU\\\\Software\\\\Run\\\\v" + k; break;
        default: value = "C:\\\\Users\\\\J\\u00fcrgen\\\\T\\u00e9l\\\\x" + k + ".exe"; break;
        }
        text += i ? ",{" : "{";
        // The extra keys come before Value, so a reader has to get past them to reach it; Value
        // itself is written for every indicator.
        if (indicator % 3 == 1)
            text += "\"IOCType\":" + std::to_string(kind + 1) + ",\"Type\":" + std::to_string(kind) +
                    ",\"IOCValue\":\"" + value + "\",";
        text += "\"Value\":\"" + value + "\"}";
    }
    text += "]}";
}
} // namespace

// Fixes the number of results rather than the size. With distinct_names 3 the names run 0, 1, 2,
// 0, 1; with 0 each result has a name of its own.
std::string ioc_report_with(std::size_t results, std::size_t distinct_names) {
    std::string text = "{\n  \"ctc_version\": \"4.12.0.1187\",\n  \"scan_started\": \"2024-03-18T09:41:07Z\",\n"
                       "  \"Results\": [\n";
    for (std::size_t i = 0; i < results; ++i) {
        if (i) text += ",\n";
        append_result(text, i, distinct_names ? i % distinct_names : i);
    }
    return text + "\n  ]\n}\n";
}

std::string ioc_report_text(std::size_t bytes, std::size_t distinct_names) {
    std::string text = "{\n  \"ctc_version\": \"4.12.0.1187\",\n  \"scan_started\": \"2024-03-18T09:41:07Z\",\n"
                       "  \"Results\": [\n";
    // The size is tested before each result, so the text ends at or above the size asked for, by
    // at most about one result and the closing brackets. For 0 bytes the loop never runs and the
    // list stays empty, which gives the empty report of the scan timings.
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i) text += ",\n";
        append_result(text, i, distinct_names ? i % distinct_names : i);
    }
    return text + "\n  ]\n}\n";
}

std::string ioc_dense_report_text(std::size_t bytes) {
    std::string text = "{\n  \"ctc_version\": \"4.12.0.1187\",\n  \"Results\": [\n";
    std::size_t indicator = 0;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i) text += ",\n";
        append_dense_result(text, i, indicator);
    }
    return text + "\n  ]\n}\n";
}

// No piece appended here or in append_compact_result holds white space, so a parser finds none to
// skip between tokens.
std::string ioc_compact_report_text(std::size_t bytes) {
    std::string text = "{\"ctc_version\":\"4.12.0.1187\",\"Results\":[";
    std::size_t indicator = 0;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i) text += ",";
        append_compact_result(text, i, indicator);
    }
    return text + "]}";
}

std::string ior_report_text(std::size_t bytes) {
    std::string text = "{\n  \"ctc_version\": \"4.12.0.1187\",\n  \"routines\": [\n";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i) text += ",\n";
        const bool kept = i % 2 == 0;
        // Ids cycle through 1 to 310. As 310 is even, an id has the same triggered flag each time
        // it returns: entries 0 and 310 are both id 1 and both triggered. The details carry the
        // entry's own number, so repeated ids still differ in text.
        text += "    {\"routineId\": " + std::to_string(i % 310 + 1) + ", \"status\": \"" + (i % 7 ? "ok" : "error") +
                "\", \"triggered\": " + (kept ? "true" : "false") + ", \"category\": " + std::to_string(i % 5) +
                ", \"level\": " + std::to_string(i % 4 + 1) + ", \"score\": " + std::to_string(i % 10) +
                ".5, \"fixable\": true, \"details\": \"Checked the setting of routine " + std::to_string(i) +
                " under HKLM\\\\SOFTWARE\\\\Policies\\\\Bench and found it as the baseline expects\"}";
    }
    return text + "\n  ]\n}\n";
}

std::wstring program_folder() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    std::wstring path(buffer, length);
    // Cuts before the last separator, so the folder has no trailing backslash and callers add
    // their own.
    return path.substr(0, path.find_last_of(L"\\/"));
}

// The peak covers the whole life of the process, including work done before the first call. If the
// query fails, the result keeps its default values.
working_set process_working_set() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    working_set result;
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        result.current = counters.WorkingSetSize;
        result.peak = counters.PeakWorkingSetSize;
    }
    return result;
}

} // namespace bench
