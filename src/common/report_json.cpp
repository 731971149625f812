// JSON helpers of the scan-report readers.
#include "common/report_json.h"

#include "common/scan_reports.h"
#include "common/text_utils.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvik::report_json {

namespace {

// True when the first value of `text` nests arrays and objects no deeper than
// max_nesting. Brackets inside strings do not count; the scan stops where the
// first value closes, since the parser ignores what follows it. Up to the first
// syntax error the parser meets, it sees the same strings and brackets as this
// scan, so the parser never recurses deeper than the bound checked here.
bool nesting_within_bound(const std::string& text) noexcept {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > max_nesting) return false;
            break;
        case ']':
        case '}':
            if (depth == 0) return true;  // a stray closer: the parser fails here
            if (--depth == 0) return true;
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace

bool parse_document(const std::string& text, picojson::value& root) {
    if (!nesting_within_bound(text)) return false;
    std::string error;
    try {
        picojson::parse(root, text.begin(), text.end(), &error);
    } catch (const std::overflow_error&) {
        // picojson refuses a number literal beyond the range of a double by
        // throwing; such a document is treated like one with a syntax error.
        return false;
    }
    return error.empty();
}

const picojson::value* find_member(const picojson::object& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() ? &found->second : nullptr;
}

const std::string* find_string(const picojson::object& object, const char* key) {
    const picojson::value* member = find_member(object, key);
    return member != nullptr && member->is<std::string>() ? &member->get<std::string>() : nullptr;
}

const picojson::array* find_array(const picojson::object& object, const char* key) {
    const picojson::value* member = find_member(object, key);
    return member != nullptr && member->is<picojson::array>() ? &member->get<picojson::array>() : nullptr;
}

const picojson::object* find_object(const picojson::value& value) noexcept {
    return value.is<picojson::object>() ? &value.get<picojson::object>() : nullptr;
}

bool is_number(const picojson::value& value) noexcept {
    // is<double>() answers true for both kinds of number.
    return value.is<double>();
}

std::int32_t to_int32(const picojson::value& value) noexcept {
    constexpr std::int32_t out_of_range = std::numeric_limits<std::int32_t>::min();
    double number = 0.0;
    if (value.is<std::int64_t>())
        number = static_cast<double>(value.get<std::int64_t>());
    else if (value.is<double>())
        number = value.get<double>();
    else
        return out_of_range;
    if (std::isnan(number)) return out_of_range;
    const double truncated = std::trunc(number);
    if (truncated < -2147483648.0 || truncated > 2147483647.0) return out_of_range;
    return static_cast<std::int32_t>(truncated);
}

bool find_int32(const picojson::object& object, const char* key, std::int32_t& out) {
    const picojson::value* member = find_member(object, key);
    if (member == nullptr || !is_number(*member)) return false;
    out = to_int32(*member);
    return true;
}

const picojson::array* load_report(const wchar_t* path, const char* list_key, picojson::value& document,
                                   std::wstring& ctc_version) {
    std::string text;
    if (!read_text_file(path, text)) return nullptr;
    if (!parse_document(text, document)) return nullptr;
    const picojson::object* root = find_object(document);
    if (root == nullptr) return nullptr;
    if (const std::string* version = find_string(*root, "ctc_version")) ctc_version = utf8_to_utf16(*version);
    return find_array(*root, list_key);
}

} // namespace orvik::report_json
