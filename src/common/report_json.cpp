// The number rule and the string scanning of the scan-report readers.
#include "common/report_json.h"

#include <emmintrin.h>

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

} // namespace

bool input::skip_plain_bytes(const char*& start, const char*& stop) noexcept {
    start = cur(); // past what the parser has read: the opening quote
    stop = start;
    // Sixteen bytes at a time while none of them ends the run (reading on
    // past the string's end is fine: the text goes on), then byte by byte.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    while (end_ - stop >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stop));
        // A control character is its own minimum with 0x1F.
        const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                          _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes));
        const int mask = _mm_movemask_epi8(ends);
        if (mask != 0) {
            stop += __builtin_ctz(static_cast<unsigned>(mask));
            break;
        }
        stop += 16;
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
