// The number rule and the string scanning of the scan-report readers.
#include "common/report_json.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace orvik::report_json {

std::int32_t to_int32(double number) noexcept {
    constexpr std::int32_t out_of_range = std::numeric_limits<std::int32_t>::min();
    if (std::isnan(number)) return out_of_range;
    const double truncated = std::trunc(number);
    if (truncated < -2147483648.0 || truncated > 2147483647.0) return out_of_range;
    return static_cast<std::int32_t>(truncated);
}

namespace {

// What picojson's string rules do with a byte other than an escape, a quote or
// a control character (the end of the text included): it belongs to the
// string as it is.
inline bool is_plain(char c) noexcept { return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\'; }

// Where picojson writes a string it decodes: over the string's own bytes in
// the text, never ahead of what it has read (an escape decodes to fewer
// bytes than it takes, a plain byte to itself).
struct in_place_text {
    char* end;
    void push_back(char c) noexcept { *end++ = c; }
};

// True when one of the eight bytes of `word` is a quote, a backslash or a
// control character: each test sets the high bit of a byte that matches
// (a byte of 0x80 or more never does).
inline bool has_special_byte(std::uint64_t word) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t high = 0x8080808080808080u;
    const auto is_zero = [](std::uint64_t x) { return (x - ones) & ~x & high; };
    const std::uint64_t below_space = (word - 0x20 * ones) & ~word & high;
    return (is_zero(word ^ ('"' * ones)) | is_zero(word ^ ('\\' * ones)) | below_space) != 0;
}

} // namespace

bool input::skip_plain_bytes(const char*& start, const char*& stop) noexcept {
    start = cur();  // past what the parser has read: the opening quote
    stop = start;
    // Eight bytes at a time while none of them ends the run, then byte by byte.
    while (end_ - stop >= 8) {
        std::uint64_t word;
        std::memcpy(&word, stop, sizeof word);
        if (has_special_byte(word)) break;
        stop += 8;
    }
    while (stop != end_ && is_plain(*stop)) ++stop;
    cur_ = stop;
    consumed_ = false;
    if (stop == end_ || *stop != '"') return false;
    ++cur_;
    return true;
}

bool input::take_string(std::string_view& text) {
    const char* start = nullptr;
    const char* stop = nullptr;
    if (!skip_plain_bytes(start, stop)) {
        // An escape, a control character or the end: picojson goes on from
        // there by its own rules.
        in_place_text decoded{first_ + (stop - first_)};
        if (!picojson::_parse_string(decoded, *this)) return false;
        stop = decoded.end;
    }
    text = std::string_view(start, static_cast<std::size_t>(stop - start));
    return true;
}

bool input::skip_string() {
    const char* start = nullptr;
    const char* stop = nullptr;
    if (skip_plain_bytes(start, stop)) return true;
    picojson::null_parse_context::dummy_str ignored;
    return picojson::_parse_string(ignored, *this);
}

} // namespace orvik::report_json
