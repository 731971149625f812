// What the benchmark programs share: paired timing that prints ratios, the
// program as a host of zvzph.dll, a private HKEY_LOCAL_MACHINE with consent
// given, and report files where the scan handlers look for them.
#pragma once

#include "orvik/host_contract.h"
#include "orvik/win/win_resource.h"
#include "scoped_hklm_override.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Seconds on the performance counter.
double now() noexcept;

// One timed piece of work; false when it failed (the benchmark then stops).
struct contender {
    std::string name;
    std::function<bool()> work;
};

// Times `subject` and each floor in turn, `rounds` times, in an order that
// alternates between rounds (A B C, then C B A, ...), and prints the median
// and the min-max of each time and of each per-round ratio subject / floor,
// with the target of each ratio when one is given (0: none). False when a
// piece of work failed.
bool compare(const std::string& title, int rounds, const contender& subject, const std::vector<contender>& floors,
             const std::vector<double>& targets = {});

// Median, minimum and maximum of a sample.
struct spread {
    double median = 0;
    double min = 0;
    double max = 0;
};
spread spread_of(std::vector<double> values);

// The program as the module's host: exports zvcradle (in the program, see
// BENCH_HOST_EXPORTS), keeps the run entry the module registers, and offers
// no configuration, so nothing is logged.
class module_host final {
public:
    // Loads zvzph.dll from `path`; throws std::runtime_error when it cannot.
    explicit module_host(const std::wstring& path);
    module_host(const module_host&) = delete;
    module_host& operator=(const module_host&) = delete;

    // The module's run_ with "--type=zph", "--name=<name>" and the options.
    std::uint32_t run(const std::wstring& name, const std::vector<std::wstring>& options) const;

    HMODULE module() const noexcept { return module_.get(); }

private:
    orvik::win::unique_hmodule module_;
    orvik::run_fn run_ = nullptr;
};

// The host's zvcradle; the program exports it with BENCH_HOST_EXPORTS.
void* cradle(std::uint64_t key) noexcept;

// HKEY_LOCAL_MACHINE of this process redirected to a scratch key holding the
// product's values and consent given; removed at the end.
class private_machine_key final {
public:
    private_machine_key();

private:
    zvstandin::scoped_hklm_override hklm_;
};

// A report written where the scan handlers look for the scan `id`; deleted
// at the end.
class result_file final {
public:
    result_file(const std::wstring& id, const std::string& text);
    ~result_file();
    result_file(const result_file&) = delete;
    result_file& operator=(const result_file&) = delete;
    const std::wstring& id() const noexcept { return id_; }
    const std::wstring& path() const noexcept { return path_; }
    std::size_t size() const noexcept { return size_; }

private:
    std::wstring id_;
    std::wstring path_;
    std::size_t size_ = 0;
};

// Reports shaped like real ones, of about `bytes` bytes. IoC: results with a
// threat name out of `distinct_names` (0: one per result), a score and two
// indicators with their other fields. IoR: routines with status, triggered,
// category, level, score, fixable and a details text, about half of them kept.
std::string ioc_report_text(std::size_t bytes, std::size_t distinct_names = 0);
// An IoC report dense in indicators: results of about 380 bytes with 2 to 6
// short indicators each (about 10 per KB); one threat name in seven and one
// indicator in five are not ASCII.
std::string ioc_dense_report_text(std::size_t bytes);
// An IoC report as a script writes it compactly: no white space between
// tokens, every non-ASCII character a \u escape, results of about 385 bytes
// with 2 to 6 indicators of five kinds, some with the extra keys IOCType,
// Type and IOCValue, and threat names out of a pool of 500.
std::string ioc_compact_report_text(std::size_t bytes);
std::string ior_report_text(std::size_t bytes);
// The same with exactly `results` elements.
std::string ioc_report_with(std::size_t results, std::size_t distinct_names);

// What one m_feature_opened event cannot do without, written as plainly as
// the calls allow: the consent and product registry reads, the zvorvik.dll
// look-up, loading the collector at `collector`, its 34 names, Init, the
// event with its fields, Submit, Uninit and the unload. False on a failure.
bool obliged_feature_event(const std::wstring& collector);

// Folder of this program, and the file name beside it.
std::wstring program_folder();

// Current and peak working set of this process, in bytes.
struct working_set {
    std::size_t current = 0;
    std::size_t peak = 0;
};
working_set process_working_set();

} // namespace bench

// The host's export, defined once in each benchmark program that hosts the module.
// NOLINTBEGIN(bugprone-macro-parentheses): the macro is a definition, not an expression
#define BENCH_HOST_EXPORTS \
    extern "C" __declspec(dllexport) void* zvcradle(std::uint64_t key) { return ::bench::cradle(key); }
// NOLINTEND(bugprone-macro-parentheses)
