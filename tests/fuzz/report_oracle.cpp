// The fuzzer's oracle: expected reader results from a report file's bytes.
#include "report_oracle.h"

#include <picojson.h>

#include <windows.h>

#include <cmath>
#include <limits>
#include <utility>

namespace zvfuzz {

namespace {

// A parsed value as the rules look at it; members keep document order, and
// a lookup takes a name's last occurrence, as the parser keeps it.
struct json_node {
    enum class type : std::uint8_t { null, boolean, integer, real, string, array, object };
    type kind = type::null;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text;
    std::vector<std::pair<std::string, json_node>> members; // array: names empty

    // With {"a":1,"a":"x"} the scan goes on past the first match and returns the string, so a
    // later duplicate of the wrong type hides an earlier good one. Null means that the name is
    // absent.
    const json_node* find(const char* name) const {
        const json_node* found = nullptr;
        for (const auto& member : members)
            if (member.first == name) found = &member.second;
        return found;
    }
    bool is_number() const { return kind == type::integer || kind == type::real; }
};

// Builds a json_node through picojson's parse-context interface; notes a
// number that does not fit a double, and stops at nesting too deep.
// The readers' bound on nesting, counted here on every array and object
// (picojson's own contexts count objects differently).
constexpr std::size_t max_nesting = 100;

class tree_context {
public:
    // The root has depth 0 and an item gets its parent's depth plus one. The contexts of one parse
    // share the caller's flag, so a number deep in the tree can refuse the whole report.
    tree_context(json_node& out, bool& beyond_bounds, std::size_t depth = 0)
        : out_(out), beyond_bounds_(beyond_bounds), depth_(depth) {}
    tree_context(const tree_context&) = delete;
    tree_context& operator=(const tree_context&) = delete;

    bool set_null() {
        out_ = json_node{};
        return true;
    }
    bool set_bool(bool value) {
        out_ = json_node{};
        out_.kind = json_node::type::boolean;
        out_.boolean = value;
        return true;
    }
    bool set_int64(std::int64_t value) {
        out_ = json_node{};
        out_.kind = json_node::type::integer;
        out_.integer = value;
        return true;
    }
    bool set_number(double value) {
        // An infinity, as from 1e999, only raises the flag and parsing goes on, so the error text
        // can stay empty; expected_from_file has to test both.
        if (!std::isfinite(value)) beyond_bounds_ = true;
        out_ = json_node{};
        out_.kind = json_node::type::real;
        out_.real = value;
        return true;
    }
    template <typename Iter>
    bool parse_string(picojson::input<Iter>& in) {
        out_ = json_node{};
        out_.kind = json_node::type::string;
        return picojson::_parse_string(out_.text, in);
    }
    bool parse_array_start() {
        if (!deeper()) return false;
        out_ = json_node{};
        out_.kind = json_node::type::array;
        return true;
    }
    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, std::size_t) {
        // The item's context holds a reference into this vector. It stays valid because the next
        // item is appended only after this one has been parsed to its end.
        out_.members.emplace_back();
        tree_context item(out_.members.back().second, beyond_bounds_, depth_ + 1);
        return picojson::_parse(item, in);
    }
    bool parse_array_stop(std::size_t) { return true; }
    bool parse_object_start() {
        if (!deeper()) return false;
        out_ = json_node{};
        out_.kind = json_node::type::object;
        return true;
    }
    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& name) {
        // Duplicate names are appended as well; find settles which one counts.
        out_.members.emplace_back(name, json_node{});
        tree_context item(out_.members.back().second, beyond_bounds_, depth_ + 1);
        return picojson::_parse(item, in);
    }
    bool parse_object_stop() { return true; }

private:
    bool deeper() {
        // The outermost container asks at depth 0 and counts as level 1. The hundredth has depth
        // 99 and passes; one more has depth 100 and is refused. Scalars do not ask, so they may
        // sit inside the hundredth.
        if (depth_ + 1 <= max_nesting) return true;
        beyond_bounds_ = true;
        return false;
    }

    json_node& out_;
    bool& beyond_bounds_;
    std::size_t depth_;
};

// The number rule: an integer taken as a double, truncated toward zero;
// outside the signed 32-bit range it gives INT32_MIN.
std::int32_t number_rule(const json_node& number) {
    const double value = number.kind == json_node::type::integer ? static_cast<double>(number.integer) : number.real;
    const double truncated = std::trunc(value);
    // The test is negated so that a NaN would fail it too. 2147483647.9 truncates to 2147483647
    // and is kept, 2147483648 gives INT32_MIN, and -0.5 gives 0.
    if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(truncated);
}

// On false `out` is left untouched, so the caller's default survives: a routine without a numeric
// category keeps -1.
bool number_member(const json_node& element, const char* name, std::int32_t& out) {
    const json_node* member = element.find(name);
    if (member == nullptr || !member->is_number()) return false;
    out = number_rule(*member);
    return true;
}

const json_node* string_member(const json_node& element, const char* name) {
    const json_node* member = element.find(name);
    return member != nullptr && member->kind == json_node::type::string ? member : nullptr;
}

void expect_results(const json_node& list, std::vector<expected_result>& results) {
    for (const auto& item : list.members) {
        const json_node& element = item.second;
        if (element.kind != json_node::type::object) continue;
        expected_result result;
        // The sign is tested after truncation, so -0.5 counts as 0 and stays, while 4294967296 has
        // become INT32_MIN and drops the element as negative.
        if (!number_member(element, "Score", result.score) || result.score < 0) continue;
        const json_node* name = string_member(element, "ThreatName");
        if (name == nullptr) continue;
        result.threat_name = utf16_of(name->text);
        // Tested on the converted name, which ends at U+0000: a name that starts with an escaped
        // NUL is empty here and drops the element.
        if (result.threat_name.empty()) continue;
        const json_node* iocs = element.find("IOCs");
        // A missing or mistyped list leaves iocs empty but keeps the result. [{"Value":"a"},5,{}]
        // gives "a" and "": a non-object adds nothing, an object without a string Value adds an
        // empty entry.
        if (iocs != nullptr && iocs->kind == json_node::type::array) {
            for (const auto& entry : iocs->members) {
                if (entry.second.kind != json_node::type::object) continue;
                const json_node* value = string_member(entry.second, "Value");
                result.iocs.push_back(value != nullptr ? value->text : std::string());
            }
        }
        results.push_back(std::move(result));
    }
}

void expect_routines(const json_node& list, std::vector<expected_routine>& routines) {
    for (const auto& item : list.members) {
        const json_node& element = item.second;
        if (element.kind != json_node::type::object) continue;
        expected_routine routine;
        // Identifiers 1 to 310 are the ones the routine table names.
        if (!number_member(element, "routineId", routine.routine_id)) continue;
        // 310.9 was truncated to 310 and is kept, 0.9 became 0 and is dropped. A number beyond 32
        // bits arrives as INT32_MIN and fails the lower bound.
        if (routine.routine_id < 1 || routine.routine_id > 310) continue;
        const json_node* status = string_member(element, "status");
        if (status == nullptr || status->text != "ok") continue;
        const json_node* triggered = element.find("triggered");
        // Only the JSON literal true will do; the number 1 or the string "true" drops the element.
        if (triggered == nullptr || triggered->kind != json_node::type::boolean || !triggered->boolean) continue;
        (void)number_member(element, "category", routine.category);
        (void)number_member(element, "level", routine.level);
        routines.push_back(routine);
    }
}

} // namespace

delivered_text text_mode_read(const std::string& raw) {
    delivered_text read;
    std::string& text = read.text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\x1a') break;
        // Only the CR directly before an LF goes: CR CR LF is delivered as CR LF, and a CR at the
        // very end stays.
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue; // the LF follows
        text += c;
    }
    // Taken before the cut at the NUL, so a file that starts with NUL counts as delivered although
    // its text ends up empty.
    read.delivered = !text.empty();
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return read;
}

expected_reports expected_from_file(const std::string& raw) {
    expected_reports expected;
    const delivered_text read = text_mode_read(raw);
    if (!read.delivered) return expected;

    // The grammar and the nesting bound: picojson's own checking context.
    {
        picojson::null_parse_context checker;
        std::string error;
        picojson::_parse(checker, read.text.begin(), read.text.end(), &error);
        if (!error.empty()) return expected;
    }
    json_node root;
    bool beyond_bounds = false;
    {
        tree_context builder(root, beyond_bounds);
        std::string error;
        picojson::_parse(builder, read.text.begin(), read.text.end(), &error);
        if (!error.empty() || beyond_bounds) return expected;
    }
    // Set before the root's type is looked at: a file holding just 5 is parsed, yet neither list
    // counts as read.
    expected.parsed = true;
    if (root.kind != json_node::type::object) return expected;

    if (const json_node* version = string_member(root, "ctc_version")) expected.ctc_version = utf16_of(version->text);
    const json_node* results = root.find("Results");
    if (results != nullptr && results->kind == json_node::type::array) {
        // An empty array is enough. The two lists are looked up independently, so a document with
        // both sets both flags.
        expected.ioc_read = true;
        expect_results(*results, expected.results);
    }
    const json_node* routines = root.find("routines");
    if (routines != nullptr && routines->kind == json_node::type::array) {
        expected.ior_read = true;
        expect_routines(*routines, expected.routines);
    }
    return expected;
}

namespace {

// Well-formed UTF-8 decoded here; false at the first ill-formed sequence.
bool decode_well_formed(const std::string& utf8, std::u16string& out) {
    out.reserve(utf8.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const auto continuation = [&](std::size_t i) { return i < utf8.size() && (byte(i) & 0xc0) == 0x80; };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = byte(i);
        char32_t code = 0;
        std::size_t length = 0;
        // Bounds of the second byte, which rule out overlong forms, surrogates
        // and code points above U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            code = lead & 0x1f;
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            code = lead & 0x0f;
            length = 3;
            // These four bounds act on the second byte alone: E0 80 would start an overlong form,
            // ED A0 a surrogate, F0 80 an overlong form, and F4 90 a code point above U+10FFFF.
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            code = lead & 0x07;
            length = 4;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        } else {
            return false;
        }
        std::size_t used = 1;
        bool complete = true;
        for (; used < length; ++used) {
            const std::size_t at = i + used;
            // continuation checks the index before the byte, so a sequence cut off by the end of
            // the text is ill-formed and nothing past the end is read.
            if (!continuation(at) || (used == 1 && (byte(at) < low || byte(at) > high))) {
                complete = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (byte(at) & 0x3f);
        }
        if (!complete) return false;
        i += length;
        // Decoding stops with success, so ill-formed bytes behind a U+0000 do not send the text to
        // the platform's conversion.
        if (code == 0) break;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here; its upper ten bits, 0x3D, give D83D and its lower ten,
            // 0x200, give DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xd800 + (code >> 10));
            out += static_cast<char16_t>(0xdc00 + (code & 0x3ff));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return true;
}

} // namespace

std::u16string utf16_of(const std::string& utf8) {
    std::u16string out;
    if (decode_well_formed(utf8, out)) return out;
    // Ill-formed text: the replacement of bad sequences is the platform's
    // (it differs between Windows and Wine), so ask the platform.
    out.clear();
    if (utf8.empty()) return out;
    const int size = static_cast<int>(utf8.size());
    // With flags 0 bad sequences are replaced instead of failing the call. The explicit size means
    // that no terminator is written and an embedded NUL is converted like other text, hence the
    // cut further down.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (length <= 0) return out;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    out.assign(wide.begin(), wide.end());
    const std::size_t nul = out.find(u'\0');
    if (nul != std::u16string::npos) out.resize(nul);
    return out;
}

std::string utf8_of(const std::u16string& utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = utf16[i];
        if (code >= 0xd800 && code <= 0xdbff && i + 1 < utf16.size()) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The second unit is taken as a
            // low surrogate without a test, which is why the input must be well formed.
            code = 0x10000 + ((code - 0xd800) << 10) + (utf16[i + 1] - 0xdc00);
            ++i;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    return out;
}

} // namespace zvfuzz
