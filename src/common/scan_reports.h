// Scan reports as the scan events carry them: the IoC report (threats and their
// indicators) and the IoR report (security routines that found an issue), the
// readers that load them from their JSON result files (through
// common/report_file.h), and the routine names.
//
// The readers treat the file as untrusted input: whatever it holds, they answer
// true or false and never crash; only an allocation failure leaves them as an
// exception. They log one line only when a result file's checks refuse it.
#pragma once

#include "common/report_storage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

struct report_diagnostic;

// One indicator of a threat: the text of its "Value", UTF-8 with escapes
// decoded (empty when the indicator has no string "Value"), kept in the
// report that holds the threat.
struct ioc_indicator {
    std::string_view value;
};

// A threat's indicators in document order: a view of its report's storage.
class ioc_indicators {
public:
    constexpr ioc_indicators() noexcept = default;
    constexpr ioc_indicators(const ioc_indicator* first, std::size_t count) noexcept : first_(first), count_(count) {}

    const ioc_indicator* begin() const noexcept { return first_; }
    const ioc_indicator* end() const noexcept { return first_ + count_; }
    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    const ioc_indicator& operator[](std::size_t index) const noexcept { return first_[index]; }

private:
    const ioc_indicator* first_ = nullptr;
    std::size_t count_ = 0;
};

struct ioc_result {
    // Kept in the report, with a NUL after its last character, so that data()
    // can be handed on as C text. Never empty, and without a NUL, in a
    // finished report.
    std::wstring_view threat_name;
    std::int32_t score = 0; // 0 or more in a finished report
    ioc_indicators iocs;
};

// An IoC report owns the texts its results view: the names in a few blocks of
// memory rather than allocations of their own, and the indicator values where
// they stand in the report's text, which it keeps. It can be moved, and the
// views stay valid; it is never copied.
class ioc_report {
public:
    ioc_report() = default;
    ioc_report(ioc_report&&) noexcept = default;
    ioc_report& operator=(ioc_report&&) noexcept = default;
    ioc_report(const ioc_report&) = delete;
    ioc_report& operator=(const ioc_report&) = delete;

    std::wstring ctc_version; // empty when the document has none

    // The threats in document order.
    const std::vector<ioc_result>& results() const noexcept { return results_; }

    // Appends a threat. Its name and the texts of its `count` indicators are
    // copied into the report, which owns them from then on.
    void add_result(std::wstring_view threat_name, std::int32_t score, const std::string_view* values,
                    std::size_t count);
    void add_result(std::wstring_view threat_name, std::int32_t score,
                    std::initializer_list<std::string_view> values = {}) {
        add_result(threat_name, score, values.begin(), values.size());
    }
    // The same for indicator values that already live as long as the report
    // (in the text it keeps, see keep_text): only the name is copied.
    void add_result_viewing(std::wstring_view threat_name, std::int32_t score, const std::string_view* values,
                            std::size_t count);
    // The same for a threat of the same name as the result at `named` (an
    // index into results()): the two share the stored name.
    void add_result_named_as(std::size_t named, std::int32_t score, const std::string_view* values, std::size_t count);
    // Keeps `text` for as long as the report: the reader's results view it.
    void keep_text(std::unique_ptr<std::string> text);
    // Room for `count` results in all, so that adding them moves none.
    void reserve(std::size_t count) { results_.reserve(count); }

private:
    // The indicators of `count` values that live as long as the report.
    const ioc_indicator* viewing_indicators(const std::string_view* values, std::size_t count);
    void push_result(std::wstring_view threat_name, std::int32_t score, const ioc_indicator* iocs, std::size_t count);

    std::vector<ioc_result> results_;
    report_storage storage_;
    std::unique_ptr<std::string> text_;
};

struct ior_routine {
    std::int32_t routine_id = 0;    // 1 to 310 in a finished report
    std::wstring_view routine_name; // an entry of routine_names; never empty
    std::int32_t category = -1;     // -1: the element had none
    std::int32_t level = -1;        // -1: the element had none
};

struct ior_report {
    std::wstring ctc_version;
    std::vector<ior_routine> routines; // in document order; identifiers may repeat
};

// Fill a freshly created report from the result file at `path`. True when the
// file parsed as JSON with an object root holding "Results" (IoC) or
// "routines" (IoR) as an array; false otherwise, and the report is left as it
// was (the caller discards it).
// A document with a number beyond the range of a double, or with arrays and
// objects nested more than 100 levels deep, counts as one that did not parse.
// Elements of unexpected shape are skipped; a finished IoC report holds only
// named threats with a score of 0 or more, a finished IoR report only routines
// with a name (identifiers 1 to 310) that ran ("ok") and were triggered.
[[nodiscard]] bool read_ioc_report(ioc_report& report, const wchar_t* path);
[[nodiscard]] bool read_ior_report(ior_report& report, const wchar_t* path);

// The same readings for the SDK's checker: `diagnostic` receives why the
// answer is false, or else the elements the reader skipped. The module never
// calls these.
[[nodiscard]] bool diagnose_ioc_report(ioc_report& report, const wchar_t* path, report_diagnostic& diagnostic);
[[nodiscard]] bool diagnose_ior_report(ior_report& report, const wchar_t* path, report_diagnostic& diagnostic);

// The same rules applied to a report's text already loaded (as
// orvik::read_text_file gives it; the reader works on a copy of it). The report is written only when
// the answer is true.
[[nodiscard]] bool parse_ioc_report(ioc_report& report, std::string_view text);
[[nodiscard]] bool parse_ior_report(ior_report& report, std::string_view text);

// Names of the IoR routines by identifier; entry 0 is empty.
inline constexpr std::size_t routine_name_count = 311;
extern const std::array<std::wstring_view, routine_name_count> routine_names;

// The routine's name, or empty text for an identifier without one.
std::wstring_view routine_name(std::int32_t routine_id) noexcept;

} // namespace orvik
