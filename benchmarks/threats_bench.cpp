// How the cost of the IoC results form grows with the number of distinct
// threat names: app::send_to_zephal("m_ioc_scan_ran", ...) against a
// collector that does nothing, for reports of 25k, 50k and 100k results with
// one indicator each and a name of their own. Prints the best time of a few
// repetitions per size and the per-name time ratios of successive sizes:
// about 2.0 when the form is linear in the number of names, about 4 when it
// is quadratic. Timings are printed, never judged.
#include "zephal/zvzph.dll/application.h"
#include "common/scan_reports.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int repetitions = 5;
constexpr std::size_t sizes[] = {25000, 50000, 100000};

orvik::ioc_report distinct_threats(std::size_t count) {
    orvik::ioc_report report;
    report.ctc_version = L"bench";
    report.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        report.add_result(L"Threat." + std::to_wstring(i), 1, {"C:\\bench\\indicator-" + std::to_string(i) + ".exe"});
    return report;
}

// Best wall time of `repetitions` submissions, in seconds; negative when a
// submission failed.
double best_time(const orvik::ioc_report& report, const event_fields& fields) {
    double best = -1.0;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint32_t result = app::send_to_zephal(L"m_ioc_scan_ran", fields, report);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (result != 0) {
            std::printf("send_to_zephal failed with %lu\n", static_cast<unsigned long>(result));
            return -1.0;
        }
        if (best < 0 || elapsed.count() < best) best = elapsed.count();
    }
    return best;
}

} // namespace

int main() {
    // The forms need a live application object, nothing more: this program
    // is no host, so there is no configuration and nothing is logged.
    const app application;

    event_fields fields;
    fields[L"ctc_version"] = L"bench";
    fields[L"source"] = L"orvik";
    fields[L"feature"] = L"vulnerability";
    fields[L"subfeature"] = L"ioc";
    fields[L"status"] = L"success";

    std::printf("IoC results form, distinct threat names, one indicator each; best of %d\n", repetitions);
    double per_name[sizeof sizes / sizeof sizes[0]] = {};
    for (std::size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        const orvik::ioc_report report = distinct_threats(sizes[i]);
        const double seconds = best_time(report, fields);
        if (seconds < 0) return 1;
        per_name[i] = seconds / static_cast<double>(sizes[i]);
        std::printf("%7zu names: %9.3f ms, %8.1f ns per name\n", sizes[i], seconds * 1e3, per_name[i] * 1e9);
    }
    // Twice the names in twice the time is linear growth: per name the same.
    for (std::size_t i = 1; i < sizeof sizes / sizeof sizes[0]; ++i) {
        const double per_name_ratio = per_name[i] / per_name[i - 1];
        const double size_ratio = static_cast<double>(sizes[i]) / static_cast<double>(sizes[i - 1]);
        std::printf("%zuk/%zuk: time ratio %.2f (2.0 linear, 4.0 quadratic), per-name ratio %.2f (1.0 linear)\n",
                    sizes[i] / 1000, sizes[i - 1] / 1000, per_name_ratio * size_ratio, per_name_ratio);
    }
    return 0;
}
