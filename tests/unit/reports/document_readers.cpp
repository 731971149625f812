// Document-based report readers: picojson's default_parse_context builds the
// whole document, with the nesting checked first by a scan of the text and a
// number beyond a double's range refused by catching the parser's exception.
#include "document_readers.h"

#include "common/text_utils.h"

#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace document_readers {

namespace {

// The bound is inclusive: the hundredth open bracket passes and the hundred and first is refused.
constexpr std::size_t max_nesting = 100;

// True when the first value of `text` nests arrays and objects no deeper than
// max_nesting. Brackets inside strings do not count; the scan stops where the
// first value closes, since the parser ignores what follows it.
bool nesting_within_bound(std::string_view text) noexcept {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"': in_string = true; break;
        case '[':
        case '{':
            if (++depth > max_nesting) return false;
            break;
        case ']':
        case '}':
            // A closing bracket with nothing open is left to the parser; decrementing the unsigned
            // depth here would wrap it round.
            if (depth == 0) return true;
            if (--depth == 0) return true;
            break;
        default: break;
        }
    }
    // The text ended with no value closed: a bare scalar, or brackets left open. Depth was within
    // bounds, and the parser judges the syntax.
    return true;
}

bool parse_document(std::string_view text, picojson::value& root) {
    if (!nesting_within_bound(text)) return false;
    std::string error;
    // A number such as 1e400 becomes infinity, which picojson refuses by throwing; caught here, it
    // gives the same false as a syntax error.
    try {
        picojson::parse(root, text.begin(), text.end(), &error);
    } catch (const std::overflow_error&) {
        return false;
    }
    // picojson fills `error` only on failure and stops after the first value, so `{} ]]` still
    // counts as parsed.
    return error.empty();
}

// The result points into `object`, so it is good only while the document lives and is unchanged.
// The typed finders below build on it and give null both for a missing key and for a value of
// another kind.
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

const picojson::object* find_object(const picojson::value& value) {
    return value.is<picojson::object>() ? &value.get<picojson::object>() : nullptr;
}

std::int32_t to_int32(const picojson::value& value) {
    constexpr std::int32_t out_of_range = std::numeric_limits<std::int32_t>::min();
    double number = 0.0;
    if (value.is<std::int64_t>())
        number = static_cast<double>(value.get<std::int64_t>());
    else if (value.is<double>())
        number = value.get<double>();
    else
        return out_of_range;
    // NaN compares false with both limits, so the range test below would let it through to a cast
    // that is undefined for it.
    if (std::isnan(number)) return out_of_range;
    const double truncated = std::trunc(number);
    // Tested after truncation, so 2147483647.9 is still in range and gives 2147483647.
    if (truncated < -2147483648.0 || truncated > 2147483647.0) return out_of_range;
    return static_cast<std::int32_t>(truncated);
}

// On false `out` keeps its value, which lets read_routine preset its defaults. A number out of
// range still answers true, with the marker from to_int32.
bool find_int32(const picojson::object& object, const char* key, std::int32_t& out) {
    const picojson::value* member = find_member(object, key);
    if (member == nullptr || !member->is<double>()) return false; // is<double>: either kind of number
    out = to_int32(*member);
    return true;
}

// The caller owns `document` because the returned array lies inside it. `ctc_version` is set
// before the list is looked up, so it may be filled even when the result is null.
const picojson::array* load_report(std::string_view text, const char* list_key, picojson::value& document,
                                   std::wstring& ctc_version) {
    if (!parse_document(text, document)) return nullptr;
    const picojson::object* root = find_object(document);
    if (root == nullptr) return nullptr;
    if (const std::string* version = find_string(*root, "ctc_version")) ctc_version = orvik::utf8_to_utf16(*version);
    return find_array(*root, list_key);
}

// The threat of one element of "Results", added to the report when the
// element is one.
void read_result(const picojson::value& element, orvik::ioc_report& report) {
    const picojson::object* fields = find_object(element);
    if (fields == nullptr) return;
    std::int32_t score = 0;
    // A Score of 3000000000 arrives as the negative marker and is dropped here along with real
    // negatives.
    if (!find_int32(*fields, "Score", score) || score < 0) return;
    const std::string* threat_name = find_string(*fields, "ThreatName");
    if (threat_name == nullptr) return;
    const std::wstring name = orvik::utf8_to_utf16(*threat_name);
    if (name.empty()) return;
    // The views point at strings inside the document, which outlives the add_result call below.
    std::vector<std::string_view> values;
    if (const picojson::array* iocs = find_array(*fields, "IOCs")) {
        for (const picojson::value& ioc : *iocs) {
            const picojson::object* ioc_fields = find_object(ioc);
            if (ioc_fields == nullptr) continue;
            const std::string* value = find_string(*ioc_fields, "Value");
            // An object without a string "Value" still counts, as an empty indicator, while an
            // element that is no object is skipped: `["x", {}, {"Value":"a"}]` gives an empty one
            // and "a".
            values.push_back(value != nullptr ? std::string_view(*value) : std::string_view());
        }
    }
    // Reached without an "IOCs" array too, so such a threat is added with no indicators.
    report.add_result(name, score, values.data(), values.size());
}

bool read_routine(const picojson::value& element, orvik::ior_routine& routine) {
    const picojson::object* fields = find_object(element);
    if (fields == nullptr) return false;
    std::int32_t routine_id = 0;
    if (!find_int32(*fields, "routineId", routine_id) || routine_id < 1) return false;
    const std::wstring_view name = orvik::routine_name(routine_id);
    if (name.empty()) return false;
    const std::string* status = find_string(*fields, "status");
    if (status == nullptr || *status != "ok") return false;
    const picojson::value* triggered = find_member(*fields, "triggered");
    if (triggered == nullptr || !triggered->is<bool>() || !triggered->get<bool>()) return false;
    // Written only once every check has passed, so a refused element leaves `routine` untouched.
    routine.routine_id = routine_id;
    routine.routine_name = name;
    // -1 stays when the member is missing or is no number.
    routine.category = -1;
    routine.level = -1;
    (void)find_int32(*fields, "category", routine.category);
    (void)find_int32(*fields, "level", routine.level);
    return true;
}

} // namespace

bool read_ioc(orvik::ioc_report& report, std::string_view text) {
    picojson::value document;
    const picojson::array* results = load_report(text, "Results", document, report.ctc_version);
    if (results == nullptr) return false;
    // An element that breaks a rule is left out; it does not make the report fail.
    for (const picojson::value& element : *results) read_result(element, report);
    return true;
}

bool read_ior(orvik::ior_report& report, std::string_view text) {
    picojson::value document;
    const picojson::array* routines = load_report(text, "routines", document, report.ctc_version);
    if (routines == nullptr) return false;
    for (const picojson::value& element : *routines) {
        orvik::ior_routine routine;
        if (read_routine(element, routine)) report.routines.push_back(routine);
    }
    return true;
}

} // namespace document_readers
