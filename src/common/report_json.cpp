// The number rule and the string scanning of the scan-report readers.
#include "common/report_json.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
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

void parse_state::note_skipped(std::size_t start, const char* list, std::size_t index, const std::string& why) const {
    diagnostic->notes.push_back({std::string(list) + "[" + std::to_string(index) + "]", {start, 0, 0}, why});
}

void parse_state::note_skipped(std::size_t start, const char* list, std::size_t index, const char* inner,
                               std::size_t inner_index, const std::string& why) const {
    diagnostic->notes.push_back(
        {std::string(list) + "[" + std::to_string(index) + "]." + inner + "[" + std::to_string(inner_index) + "]",
         {start, 0, 0},
         why});
}

namespace {

bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past the white space from `offset` on: where the value there starts.
std::size_t value_start(std::string_view text, std::size_t offset) noexcept {
    while (offset < text.size() && is_json_space(text[offset])) ++offset;
    return offset;
}

// Back over the characters of a number literal that ends at `offset`.
std::size_t number_start(std::string_view text, std::size_t offset) noexcept {
    while (offset > 0) {
        const char c = text[offset - 1];
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) break;
        --offset;
    }
    return offset;
}

// Lines and columns for offsets met mostly in increasing order.
class line_counter final {
public:
    explicit line_counter(std::string_view text) noexcept : text_(text) {}

    report_position at(std::size_t offset) noexcept {
        if (offset > text_.size()) offset = text_.size();
        if (offset < offset_) *this = line_counter(text_);
        for (; offset_ < offset; ++offset_) {
            if (text_[offset_] == '\n') {
                ++line_;
                line_start_ = offset_ + 1;
            }
        }
        return {offset, line_, offset - line_start_ + 1};
    }

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
};

} // namespace

void finish_diagnostic(report_diagnostic& diagnostic, std::string_view text, const parse_state& state,
                       const parse_outcome& outcome, std::string_view list_key) {
    line_counter lines(text);
    if (outcome.parsed && outcome.root_is_object && outcome.list_is_array) {
        diagnostic.failure = report_failure::none;
        std::stable_sort(diagnostic.notes.begin(), diagnostic.notes.end(),
                         [](const report_note& a, const report_note& b) {
                             return a.position.offset < b.position.offset;
                         });
        for (report_note& note : diagnostic.notes) note.position = lines.at(value_start(text, note.position.offset));
        return;
    }
    // Notes of a report that is not read tell nothing.
    diagnostic.notes.clear();
    std::size_t at = 0;
    if (!outcome.parsed) {
        diagnostic.failure = state.noted;
        if (state.noted == report_failure::too_deep) {
            at = state.failed_at > 0 ? state.failed_at - 1 : 0; // the bracket that went too deep
        } else if (state.noted == report_failure::number_out_of_range) {
            at = number_start(text, state.failed_at);
        } else {
            at = state.failed_at;
            // The text ended inside a value; text of white space alone holds none.
            const bool at_end = at >= text.size();
            diagnostic.failure = at_end && value_start(text, 0) < text.size() ? report_failure::cut_short
                                                                              : report_failure::not_json;
        }
    } else {
        diagnostic.failure = report_failure::wrong_root;
        const std::string key = "\"" + std::string(list_key) + "\"";
        if (!outcome.root_is_object) {
            diagnostic.detail = "the root is not an object";
            at = value_start(text, 0);
        } else if (!outcome.list_present) {
            diagnostic.detail = "the root has no " + key;
            at = value_start(text, 0);
        } else {
            diagnostic.detail = key + " is not an array";
            at = value_start(text, outcome.list_at);
        }
    }
    diagnostic.position = lines.at(at);
}

} // namespace orvik::report_json
