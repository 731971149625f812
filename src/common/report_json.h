// JSON conventions shared by the scan-report readers: parsing one document from
// untrusted text, exact key lookup with a kind check, and the product's rule for
// turning a JSON number into a 32-bit integer. Nothing here logs or throws,
// except the standard allocation failure.
#pragma once

#include <picojson.h>

#include <cstdint>
#include <string>

namespace orvik::report_json {

// Deepest nesting of arrays and objects that a report may use. Real reports
// nest three or four levels; the bound keeps the recursive parser (and the
// recursive release of the parsed value) far from the end of the stack.
inline constexpr std::size_t max_nesting = 100;

// Parses the first JSON value of `text` (leading whitespace skipped, anything
// after the value ignored) into `root`. False for a syntax error, a number
// beyond the range of a double, or nesting deeper than max_nesting.
[[nodiscard]] bool parse_document(const std::string& text, picojson::value& root);

// The member `key` (exact bytes, case-sensitive) of `object`, or null. The
// lookups allocate nothing for keys of up to 15 bytes, but are not promised
// to be free of the standard allocation failure.
[[nodiscard]] const picojson::value* find_member(const picojson::object& object, const char* key);

// The member `key` when it is of the asked kind, or null.
[[nodiscard]] const std::string* find_string(const picojson::object& object, const char* key);
[[nodiscard]] const picojson::array* find_array(const picojson::object& object, const char* key);
[[nodiscard]] const picojson::object* find_object(const picojson::value& value) noexcept;

// True when `value` is a number, integer or real.
[[nodiscard]] bool is_number(const picojson::value& value) noexcept;

// The number rule: an integer is taken as a double, the double is truncated
// toward zero; a result outside the signed 32-bit range (or a NaN) gives
// -2147483648. `value` must be a number (see is_number).
[[nodiscard]] std::int32_t to_int32(const picojson::value& value) noexcept;

// The member `key` by the number rule into `out`; false (and `out`
// unchanged) when the member is missing or not a number.
[[nodiscard]] bool find_int32(const picojson::object& object, const char* key, std::int32_t& out);

// Loads and parses the report file at `path` into `document` and gives its
// root's array `list_key`; null when the file cannot be read, is not JSON, has
// no object root or lacks that array. `ctc_version` receives the root's
// "ctc_version" when that is a string.
[[nodiscard]] const picojson::array* load_report(const wchar_t* path, const char* list_key,
                                                 picojson::value& document, std::wstring& ctc_version);

} // namespace orvik::report_json
