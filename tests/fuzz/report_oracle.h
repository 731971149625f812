// What the scan-report readers must make of a report file, worked out from the
// file's bytes alone with none of the readers' code: the text that the C
// runtime's text mode delivers, picojson's grammar (its null_parse_context,
// with its nesting bound of 100), the refusal of numbers beyond the range of a
// double, the root and list rules, and the rules that keep or skip each
// element. Wide texts are decoded from UTF-8 here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvfuzz {

// The text that a text-mode read of a file holding `raw` delivers, cut at the
// first NUL: each CR LF becomes LF, any other CR stays, and a Ctrl-Z ends the
// text. `delivered` is false when the read delivers no byte at all (an empty
// file, or one that starts with Ctrl-Z).
struct delivered_text {
    bool delivered = false;
    std::string text;
};
[[nodiscard]] delivered_text text_mode_read(const std::string& raw);

struct expected_result {
    std::u16string threat_name;
    std::int32_t score = 0;
    std::vector<std::string> iocs; // UTF-8 bytes, escapes decoded
};

struct expected_routine {
    std::int32_t routine_id = 0;
    std::int32_t category = -1;
    std::int32_t level = -1;
};

// What each reader must answer for one file.
struct expected_reports {
    bool parsed = false;        // the text is one JSON value, within the bounds
    bool ioc_read = false;      // read_ioc_report answers true
    bool ior_read = false;      // read_ior_report answers true
    std::u16string ctc_version; // the same for both readers
    std::vector<expected_result> results;
    std::vector<expected_routine> routines;
};
[[nodiscard]] expected_reports expected_from_file(const std::string& raw);

// UTF-8 to UTF-16 as the product's conversion does it, ending at a U+0000.
// Well-formed text is decoded here; for ill-formed text the replacement of
// bad sequences is the platform's (MultiByteToWideChar).
[[nodiscard]] std::u16string utf16_of(const std::string& utf8);

// UTF-16 (well formed) to UTF-8.
[[nodiscard]] std::string utf8_of(const std::u16string& utf16);

} // namespace zvfuzz
